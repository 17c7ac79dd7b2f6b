// The state of a TPdfComponent, for the files that define its operations.
//
//   TPdfComponent::TImpl   the qpdf document, the bytes it was read from,
//                          its pages, the images found and the bookmarks,
//                          and the selections
#pragma once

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
  std::unique_ptr<QPDF> Document;
  std::vector<QPDFObjectHandle> Pages;
  int32_t SelectedPage = 0;  // from 1; 0 for none

  struct TFoundImage {
    QPDFObjectHandle Image;
    int32_t PageNumber;  // the first page that uses it, from 1
  };
  std::vector<TFoundImage> Images;  // image ID = index + 1
  int32_t SelectedImage = 0;        // its ID; 0 for none

  std::vector<QPDFObjectHandle> Outlines;     // bookmark ID = index + 1
  std::map<QPDFObjGen, int32_t> OutlineIDs;  // of the indirect ones
};

}  // namespace newvcl32
