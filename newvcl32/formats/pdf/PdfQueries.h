// The questions the PDF component asks its worker about a loaded document:
// the calling program parses no PDF; the worker, under its reading bounds
// (formats/pdf/PdfWorker.h), answers from the document it keeps, read by a
// TPdfDocument of its own (formats/pdf/worker/queries.cpp, in the worker only).
//
//   TQuery          what is asked, and what the answer holds
//   NewReader       the worker's document over the one it keeps
//   TReply          an answer in the worker: code, text, numbers, bytes
//   Answer          the worker's answer to one question
//   AnswerWrite     the worker's writing of a package of edits
//                   (formats/pdf/worker/worker_write.cpp, PdfEdits.h)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPDF;
class QPDFObjectHandle;

namespace newvcl32 {

class TPdfDocument;
namespace pdfquery {

// Each question carries the page and image it is about, so that any worker
// answers it the same. Values are the answer's numbers; bytes come in a
// memory file.
// (The page count comes with the opening, in its reply's Values[0].)
enum TQuery : uint32_t {
  qPage = 2,     // of Page: Values rotation, width and height as shown
  qFindImages,   // Values[0] the count; bytes: each image's page (int32)
  qImageFile,    // of Image: bytes the image file SaveImageToStream writes
  qImageBlock,   // of Image: Values[0] 1 and bytes the packed bitmap of
                 // SaveImageToBlock; for a coded picture 2 and bytes its
                 // file as qImageFile gives it, or 0 and none
  qImageFacts,   // of Image: Values ReverseImage(0), horizontal and
                 // vertical resolution
  qPlacement,    // of Image on Page: Values the result, drawn width, height
  qInformation,  // bytes: keys 1 to 6 and the metadata, each as a 32-bit
                 // length and its bytes; Values[0] the metadata's failure
                 // code, Text its text
  qAsRead,       // bytes: the document as read (PdfAsRead.h); Values[0] 1
                 // when qpdf had to repair it
  qOutlines,     // Values[0] the bookmarks' count N (TPdfDocument's walk),
                 // Values[1] the first one's ID; bytes: for each of the N,
                 // its first child's ID and its next one's (int32 each),
                 // its title as a 32-bit length and its bytes
};

// The worker's document over Document and its Pages, which must outlive it.
std::unique_ptr<TPdfDocument> NewReader(QPDF& Document, const std::vector<QPDFObjectHandle>& Pages);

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
void Answer(TPdfDocument& Reader, uint32_t Query, int32_t Page, int32_t Image, TReply& Reply);

// Writes the document the package of Size bytes describes (PdfEdits.h):
// the document as loaded, opened with Password, or a new one, with the
// edits replayed, written once; Written the written document, or
// Reply's Code and Text the failure the caller's component reports (409
// "the document needs repairing" for a document qpdf had to repair). What
// memory refuses raises std::bad_alloc.
// Opened, when given, is the document as loaded, already opened by the
// worker (its bounds checked, its pages listed) from bytes that Same tells
// whether they are the package's: it is edited and written in place of a
// second opening of the same bytes, and is not to be used after.
void AnswerWrite(const char* Package, size_t Size, const std::string& Password, TReply& Reply,
                 std::string& Written, QPDF* Opened = nullptr,
                 const std::function<bool(const char*, size_t)>& Same = nullptr);

}  // namespace pdfquery
}  // namespace newvcl32
