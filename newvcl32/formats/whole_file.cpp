// Saving an image as a whole file by name (see WholeFile.h).
//
//   SaveWholeFile   locked, written beside the file, renamed over it
#include "formats/WholeFile.h"

#include "platform/LockedFile.h"

namespace newvcl32 {

void SaveWholeFile(const std::string& FileName, const std::function<void(vcl::TStream&)>& Write) {
  vcl::TLockedFile file(FileName);
  file.SetSize(0);
  Write(file);
  file.CommitWhole();
}

}  // namespace newvcl32
