// Saving an image as a whole file by name, for every writer.
//
//   kEmptyImageMessage  what a file save of an image without pixels says
//                       where its format has no message of its own
//   kSaveEmptyDIBMessage  the PNG and GIF writers' message for it
//   HasNoPixels         no image, or no rows or no columns
//   SaveWholeFile       the writer's stream output as the file's whole new
//                       content (platform/LockedFile.h, CommitWhole)
//
// Notes
//  1. The writer writes into the locked file's pending content, which lands
//     only once the writer has finished: a writer that raises, or a disk
//     that fills while the content lands, leaves the old file byte for byte
//     (and no file where there was none). The bytes are those the writer
//     gives a fresh file stream.
//  2. Callers refuse an image without pixels before calling, so that such a
//     save does not even wait for the file's lock.
#pragma once

#include <functional>
#include <string>

#include "DIBUnit.h"

namespace newvcl32 {

inline constexpr const char* kEmptyImageMessage = "The image is empty";
inline constexpr const char* kSaveEmptyDIBMessage = "Unable to save an empty DIB !";

inline bool HasNoPixels(const TDIB& Image) { return Image.Empty() || Image.Width() == 0 || Image.Height() == 0; }

void SaveWholeFile(const std::string& FileName, const std::function<void(vcl::TStream&)>& Write);

}  // namespace newvcl32
