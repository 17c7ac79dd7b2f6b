// A document written back as qpdf read it, for a reader that must see
// exactly what qpdf saw: poppler draws these bytes, and an append starts
// from them (formats/pdf/worker/as_read.cpp).
//
//   WrittenAsRead   the document as qpdf read it, as one PDF file in memory
//   WrittenForDrawing        the same without its information, for poppler
#pragma once

#include <string>

#include <qpdf/QPDF.hh>

namespace newvcl32 {
namespace pdfasread {

// Every object of Document as qpdf read it (strings, numbers and names as
// its parser took them, each stream with the data qpdf found for it, still
// encoded as stored), written as a plain PDF file: no object streams, no
// encryption, no linearization, a fresh cross-reference table. Every object
// stream is parsed and every repair made while writing. Raises whatever
// qpdf raises when it cannot write the document (std::exception).
std::string WrittenAsRead(QPDF& Document);
// The same without the trailer's /Info, which no drawing reads, parsing
// only the objects the file written holds: what poppler draws.
std::string WrittenForDrawing(QPDF& Document);

}  // namespace pdfasread
}  // namespace newvcl32
