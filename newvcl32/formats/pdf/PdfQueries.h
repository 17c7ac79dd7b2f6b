// The questions the PDF component asks its worker about a loaded document:
// the calling program parses no PDF it loaded; the worker, under its
// reading bounds (formats/pdf/PdfWorker.h), answers from the document it
// keeps, read by a component of its own.
//
//   TQuery          what is asked, and what the answer holds
//   NewReader       the worker's component over the document it keeps
//   TReply          an answer in the worker: code, text, numbers, bytes
//   Answer          the worker's answer to one question
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/pdf/PdfComponent.h"

namespace newvcl32 {
namespace pdfquery {

// Each question carries the page and image it is about, so that any worker
// answers it the same. Values are the answer's numbers; bytes come in a
// memory file.
enum TQuery : uint32_t {
  qPages = 1,    // Values[0] the page count
  qPage,         // of Page: Values rotation, width and height as shown
  qFindImages,   // Values[0] the count; bytes: each image's page (int32)
  qImageFile,    // of Image: bytes the image file SaveImageToStream writes
  qImageBlock,   // of Image: Values[0] 1 and bytes the packed bitmap of
                 // SaveImageToBlock, 0 for a coded picture
  qImageFacts,   // of Image: Values ReverseImage(0), horizontal and
                 // vertical resolution
  qPlacement,    // of Image on Page: Values the result, drawn width, height
  qInformation,  // bytes: keys 1 to 6 and the metadata, each as a 32-bit
                 // length and its bytes; Values[0] the metadata's failure
                 // code, Text its text
  qAsRead,       // bytes: the document as read (PdfAsRead.h); Values[0] 1
                 // when qpdf had to repair it
};

// The worker's component over Document and its Pages, which must outlive it.
std::unique_ptr<TPdfComponent> NewReader(QPDF& Document, const std::vector<QPDFObjectHandle>& Pages);

struct TReply {
  int32_t Code = 0;
  std::string Text;
  double Values[4] = {};
  int Fd = -1;  // the bytes' memory file, -1 for none; the receiver closes it
  uint64_t Bytes = 0;
};

// Answers Query about Reader's document; Code 0 when answered, otherwise
// the failure the caller's component reports. What memory refuses raises
// std::bad_alloc.
void Answer(TPdfComponent& Reader, uint32_t Query, int32_t Page, int32_t Image, TReply& Reply);

}  // namespace pdfquery
}  // namespace newvcl32
