// How the format dispatch reaches PDF input and output.
//
//   TPdfEntries            the dispatch's calls into the PDF code
//   newvcl32_pdf_entries   their table, defined beside the PDF readers
//   PdfEntries             the table, or "PDF support is not linked in"
//
// The PDF code asks the PDF worker program (formats/pdf/PdfWorker.h), which
// alone links qpdf, poppler, jbig2dec and lcms2. The dispatch refers to it
// only through a weak reference to this table, and the newvcl32_formats
// target makes every program it links into pull the table in. A program
// that links the formats archive by hand without it still links: the PDF
// members stay out and PDF data then raises instead.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/StringList.h"
#include "platform/Streams.h"

namespace newvcl32 {

class TDIB;

struct TPdfEntries {
  int32_t (*CountPages)(vcl::TStream& Stream);
  int32_t (*CountImages)(vcl::TStream& Stream);
  int32_t (*LoadPage)(vcl::TStream& Stream, TDIB& Image, int32_t Page, vcl::TStringList* PDFInfo, int32_t DPI,
                      bool AutoColorReduction);
  int32_t (*LoadImage)(vcl::TStream& Stream, TDIB& Image, int32_t Page, vcl::TStringList* PDFInfo);
  // SaveToFile's ".pdf": a page appended with the default quality and no
  // information, bookmark or PDF/A.
  void (*SaveFile)(const TDIB& Image, const std::string& FileName);
};

}  // namespace newvcl32

extern "C" __attribute__((weak)) const newvcl32::TPdfEntries newvcl32_pdf_entries;

namespace newvcl32 {

inline const TPdfEntries& PdfEntries() {
  if (&newvcl32_pdf_entries == nullptr) throw vcl::Exception("PDF support is not linked in");
  return newvcl32_pdf_entries;
}

}  // namespace newvcl32
