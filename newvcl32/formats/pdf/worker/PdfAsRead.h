// A document written back as qpdf read it, for a reader that must see
// exactly what qpdf saw: poppler draws these bytes
// (formats/pdf/worker/as_read.cpp).
//
//   WrittenAsRead   the document as qpdf read it, as one PDF file in memory
//   WrittenForPage  one page and what it uses, as the checks before drawing
//                   read it: what poppler draws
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
// Page of Document and what it draws by (its resources, forms, fonts,
// images, annotations and their appearances, the catalog's form and
// optional content; of its resource lists the entries its content names;
// no other page, page-tree node or catalog), nothing else, written as a document of one page, each
// stream as the checks before drawing read it: an image's data as stored
// with the filter chain its checks read, any other stream's as stored
// where qpdf and poppler read its filters alike, else decoded as poppler
// would, or empty where no generic filter undoes it; no key naming a
// filter the checks did not read. Its cost is the page's, not the
// document's. Raises what qpdf raises (std::exception).
// What it carries beyond the page is counted (its annotations, the levels
// of its form fields, the optional content's entries, its content parts as
// often as named; formats/pdf/PdfLimits.h): pdflimits::EPdfLimit, naming
// page PageNumber (from 1), beyond.
std::string WrittenForPage(QPDF& Document, QPDFObjectHandle Page, int PageNumber = 0);

}  // namespace pdfasread
}  // namespace newvcl32
