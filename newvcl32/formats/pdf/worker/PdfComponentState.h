// The state of the worker's TPdfDocument, for the files that define its
// operations and the worker's.
//
//   TPdfDocument::TImpl   the qpdf document, its pages, the images found
//                         and the bookmarks, and the selections
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/pdf/worker/PdfDocument.h"
#include "formats/pdf/worker/PdfLimitChecks.h"

namespace newvcl32 {

struct TPdfDocument::TImpl {
  // The document: the one made for writing, or one the worker opened
  // (shared with it, which keeps it).
  std::shared_ptr<QPDF> Document;
  std::vector<QPDFObjectHandle> Pages;
  int32_t SelectedPage = 0;  // from 1; 0 for none

  struct TFoundImage {
    QPDFObjectHandle Image;
    int32_t PageNumber;  // the first page that uses it, from 1
  };
  std::vector<TFoundImage> Images;  // image ID = index + 1
  bool ImagesSearched = false;
  int32_t SelectedImage = 0;        // its ID; 0 for none

  bool OutlinesWalked = false;
  std::vector<QPDFObjectHandle> Outlines;     // bookmark ID = index + 1
  std::map<QPDFObjGen, int32_t> OutlineIDs;  // of the indirect ones
};

}  // namespace newvcl32
