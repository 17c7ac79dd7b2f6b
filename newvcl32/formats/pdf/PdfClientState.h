// The state of a TPdfComponent, for the files that define its operations
// (formats/pdf/component.cpp, component_remote.cpp, component_edits.cpp).
//
//   TPdfComponent::TImpl   the bytes of a loaded document, what the worker
//                          answered about them, the edits made since, and
//                          the selections
//   ReadAnswer             bytes of an answer's memory file
//   CopyInPieces           an answer's bytes into a stream
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfEdits.h"
#include "formats/pdf/PdfWorker.h"
#include "platform/ReadLock.h"

namespace newvcl32 {

struct TPdfComponent::TImpl {
  // A loaded document as the worker receives it (its bytes, or the file
  // they are in); empty for a new one.
  bool Loaded = false;
  pdfrender::TSharedBytes Shared;
  std::string Password;  // the one it was opened with
  // A document read from its file where it lies keeps a descriptor of its
  // own that holds no lock between questions (platform/ReadLock.h, note
  // 7): each question takes the reader's lock for its length and goes on
  // only while the file is the one loaded.
  bool KnownFile = false;
  vcl::TFileIdentity Known;
  int64_t KnownChanged = 0;  // its change time then, in nanoseconds
  std::string FileName;
  // The pages of the document as loaded (a new one has one), and those
  // added since.
  int32_t PageTotal = 1;
  int32_t NewPages = 0;
  int32_t SelectedPage = 1;  // from 1; 0 for none

  // The images: those the worker found (Added 0), then those added here
  // (Added their number among them, from 1).
  struct TImage {
    int32_t PageNumber;  // the first page that uses it, from 1
    int32_t Added;
  };
  std::vector<TImage> Images;  // image ID = index + 1
  bool ImagesSearched = false;
  int32_t SelectedImage = 0;   // its ID; 0 for none
  // A coded picture's file, which came with the question for its block,
  // for the SaveImageToStream that follows; ImageFileOf its ID, 0 for none.
  int32_t ImageFileOf = 0;
  std::string ImageFile;

  // What the worker answered about a loaded document: it does not change,
  // so each question is asked once.
  std::map<int32_t, std::array<double, 3>> PageFacts;   // by page: rotation, width, height
  std::map<int32_t, std::array<double, 3>> ImageFacts;  // by image ID: reversed, resolutions
  bool InformationKnown = false;
  std::string Information[7];  // keys 1 to 6, then the metadata
  int32_t MetadataCode = 0;
  std::string MetadataText;
  // The worker went beyond its reading bounds on the document: every
  // reading and writing after it fails at once with this code and text.
  int32_t Refusal = 0;
  std::string RefusalText;

  // The edits since, and what they set.
  std::vector<pdfedits::TEdit> Edits;
  int32_t AddedImages = 0;
  std::map<int32_t, std::array<double, 2>> PageSizes;  // by page: width, height as written
  std::map<int32_t, std::string> InformationSet;       // by key
  bool MetadataSet = false;
  std::string Metadata;

  // The bookmarks: the document's (as the worker's walk numbers them),
  // then the new ones. ID = index + 1.
  struct TOutline {
    int32_t First = 0;  // its first child's ID, 0 for none
    int32_t Next = 0;   // its next sibling's ID, 0 for none
    std::string Title;
  };
  bool OutlinesKnown = false;
  int32_t FirstOutline = 0;
  std::vector<TOutline> Outlines;
};

// Bytes bytes of the worker's answer file Fd from At into To; raises when
// they are not all there.
void ReadAnswer(int Fd, uint64_t Bytes, char* To, uint64_t At = 0);

// Bytes bytes of the worker's file, read through Read in pieces of at most
// 4 MiB into Stream: a file cut short, or a stream that takes no more,
// leaves a stream written at its end as it was.
void CopyInPieces(uint64_t Bytes, TStream& Stream, const std::function<void(uint64_t, char*, size_t)>& Read);

}  // namespace newvcl32
