// The state of a TPdfComponent, for the files that define its operations.
//
//   TPdfComponent::TImpl   the qpdf document, the bytes it was read from,
//                          its pages, the images found and the bookmarks,
//                          and the selections; of a document loaded in the
//                          calling program, what the worker answered
//   ReadAnswer             bytes of an answer's memory file
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfWorker.h"

namespace newvcl32 {

struct TPdfComponent::TImpl {
  // The bytes of a loaded document; qpdf and poppler read them in place, so
  // they live as long as the document.
  std::string Data;
  std::string Password;  // the one it was opened with
  // Data as the worker receives it, made on the first request.
  pdfrender::TSharedBytes Shared;
  // The document read here: the one the component makes for writing, the
  // worker's own, or a loaded one as the worker wrote it (AsRead) for an
  // append. A document only loaded has none: the worker reads it
  // (formats/pdf/component_remote.cpp).
  std::shared_ptr<QPDF> Document;
  std::string AsRead;
  std::vector<QPDFObjectHandle> Pages;
  int32_t SelectedPage = 0;  // from 1; 0 for none

  struct TFoundImage {
    QPDFObjectHandle Image;  // none for an image only the worker reads
    int32_t PageNumber;      // the first page that uses it, from 1
  };
  std::vector<TFoundImage> Images;  // image ID = index + 1
  bool ImagesSearched = false;
  int32_t SelectedImage = 0;        // its ID; 0 for none

  std::vector<QPDFObjectHandle> Outlines;     // bookmark ID = index + 1
  std::map<QPDFObjGen, int32_t> OutlineIDs;  // of the indirect ones

  // What the worker answered about a loaded document: it does not change,
  // so each question is asked once.
  int32_t PageTotal = 0;
  std::map<int32_t, std::array<double, 3>> PageFacts;   // by page: rotation, width, height
  std::map<int32_t, std::array<double, 3>> ImageFacts;  // by image ID: reversed, resolutions
  bool InformationKnown = false;
  std::string Information[7];  // keys 1 to 6, then the metadata
  int32_t MetadataCode = 0;
  std::string MetadataText;
  // The worker went beyond its reading bounds on the document: every
  // reading after it fails at once with this code and text.
  int32_t Refusal = 0;
  std::string RefusalText;
};

// Bytes bytes of the worker's answer file Fd from At into To; raises when
// they are not all there.
void ReadAnswer(int Fd, uint64_t Bytes, char* To, uint64_t At = 0);

}  // namespace newvcl32
