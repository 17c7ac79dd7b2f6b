// PDF output: one image page per call, as a new document or appended,
// written through the PDF component (formats/pdf/PdfComponent.h).
//
//   kPdfProducer            the Producer field of every PDF written here
//   PdfCreator              the Creator field: the program's product name and version
//   TPdfBookmarkLevel       one level of a bookmark path, its title and style
//   ParsePdfBookmarkPath    "A|B{bold,italic,r,g,b}" into its levels
//   FormatPdfNumber         a number as PDF writes it ("." always, no exponent)
//   RaisePdfError           the "PDF parsing error code: ..." failure
//   pdfErrOpenOutput        the code of every failure to write the output file
//   PdfOutputFailure        the detail of such a failure: the file and the system's reason
//   SaveDIBToPdfStream      the page written into (or appended to) a stream
//   SaveDIBToPdfFile        the same on a file, locked and replaced once complete
//
// PDF/A output is PDF/A-2b: XMP identification (part 2, conformance B) with
// the information fields mirrored, an sRGB output intent, a document ID and
// no encryption. A document that can be opened only by repairing it is not
// appended to (error 409).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/pdf/PdfComponent.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace newvcl32 {

class TDIB;

using namespace vcl;

extern const char* const kPdfProducer;  // "Vantrel PDF Input/Output Library"

// The program's product name, a blank and its product version.
std::string PdfCreator();

struct TPdfBookmarkLevel {
  std::string Title;
  bool Bold = false;
  bool Italic = false;
  double Red = 0;
  double Green = 0;
  double Blue = 0;
};

// Levels from the top down. An empty level (two "|" in a row, a trailing
// "|") ends the path. Colours are read with "." whatever the locale; a value
// that does not parse counts as 0, values are kept within 0 to 1.
std::vector<TPdfBookmarkLevel> ParsePdfBookmarkPath(const std::string& Path);

// Fixed notation, at most four decimals, trailing zeros dropped.
std::string FormatPdfNumber(double Value);

// Raises "PDF parsing error code: " Code " (" text ") " Detail, as
// CheckPdfResult does for a component's failure.
[[noreturn]] void RaisePdfError(int32_t Code, const std::string& Detail = std::string());

constexpr int32_t pdfErrOpenOutput = 403;

// FileName, ": " and the system's reason for the failure (its message when
// it carries no reason), e.g. "out/a.pdf: Permission denied".
std::string PdfOutputFailure(const std::string& FileName, const std::exception& Failure);

// Appends when Append is set and the stream is not empty: the whole stream
// is the document, which is rewritten from position 0 and cut to its new
// length. Otherwise a new document is written at the stream's position. A
// failure leaves the stream as it was. PDFInfo: the information lines of a
// new document (Author, Title, Subject, Keywords, Creator, Producer, XMP
// packet), nullptr for none.
void SaveDIBToPdfStream(TStream& Stream, const TDIB& Image, bool Append, const TStrings* PDFInfo,
                        int32_t JPEGQFactor, const std::string& PDFBookmark, bool PDFA);
// Appends when Append is set and the file exists and is not empty. The file
// is locked from the read to the last write and changed only once the whole
// document exists; a failure leaves it as it was. A file or a folder without
// write permission is refused. Every failure to open or write the file
// raises code 403 with PdfOutputFailure's detail.
void SaveDIBToPdfFile(const std::string& FileName, const TDIB& Image, bool Append, const TStrings* PDFInfo,
                      int32_t JPEGQFactor, const std::string& PDFBookmark, bool PDFA);

}  // namespace newvcl32
