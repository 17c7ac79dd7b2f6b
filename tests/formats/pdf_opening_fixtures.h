// PDF files whose opening costs what a count decides, for the tests and the
// hostile files' bench.
//
//   THoleAt, SparsePdf      a one-page PDF with a hole of zero bytes
//                           somewhere, written to a file descriptor
//   PagesInObjectStreamsPdf N pages, each in an object stream of its own
//   XRefStreamPdf           one page and a cross-reference stream of the
//                           keys given
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf_hostile_fixtures.h"

namespace fixtures {

// Where the hole of SparsePdf lies.
enum THoleAt { haCatalog, haPage, haBeforeObject, haBeforeSection, haRebuiltLineStart, haRebuiltInComment };

// A one-page PDF (catalog, page tree, page), Hole zero bytes at Where,
// written to Fd (a hole by ftruncate: nothing stored); the file is sound
// but for the hole, and for its table in the two cases whose table qpdf
// rebuilds. Its size, or 0 when it could not be written.
inline uint64_t SparsePdf(int Fd, THoleAt Where, uint64_t Hole) {
  const std::string mark = "#HOLE#";
  std::string text = "%PDF-1.4\n";
  std::vector<size_t> at;
  const bool rebuilt = Where == haRebuiltLineStart || Where == haRebuiltInComment;
  auto object = [&](const std::string& Body, bool HoleBefore) {
    if (HoleBefore) text += mark;
    at.push_back(text.size() - (HoleBefore ? mark.size() : 0));
    text += std::to_string(at.size()) + " 0 obj\n" + Body + "\nendobj\n";
  };
  object(std::string("<< /Type /Catalog ") + (Where == haCatalog ? mark : "") + " /Pages 2 0 R >>", false);
  if (Where == haRebuiltLineStart) text += mark;
  if (Where == haRebuiltInComment) text += "% a comment" + mark + "\n";
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", false);
  object(std::string("<< /Type /Page /Parent 2 0 R ") + (Where == haPage ? mark : "") + " /MediaBox [0 0 612 792] >>",
         Where == haBeforeObject);
  size_t hole = text.find(mark);
  const uint64_t shift = Hole - mark.size();
  auto real = [&](size_t Offset) { return hole != std::string::npos && Offset > hole ? Offset + shift : Offset; };
  if (Where == haBeforeSection) text += mark;
  const size_t section = text.size() - (Where == haBeforeSection ? mark.size() : 0);
  text += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : at) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(real(offset)));
    text += entry;
  }
  text += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
          (rebuilt ? std::string("5") : std::to_string(real(section))) + "\n%%EOF\n";
  hole = text.find(mark);
  const std::string after = text.substr(hole + mark.size());
  if (::write(Fd, text.data(), hole) != ssize_t(hole) || ::ftruncate(Fd, off_t(hole + Hole)) != 0 ||
      ::pwrite(Fd, after.data(), after.size(), off_t(hole + Hole)) != ssize_t(after.size()))
    return 0;
  return hole + Hole + after.size();
}

// Pages small pages sharing one content stream, each page in an object
// stream of its own (uncompressed), listed by a cross-reference stream: a
// document within every count whose opening reads one object stream a page.
inline std::string PagesInObjectStreamsPdf(int Pages) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<std::string> rows(size_t(4 + 2 * Pages) + 1);
  rows[0] = XRefEntry(0, 0, 65535);
  auto plain = [&](int Number, const std::string& Body) {
    rows[size_t(Number)] = XRefEntry(1, uint32_t(pdf.size()), 0);
    pdf += std::to_string(Number) + " 0 obj\n" + Body + "\nendobj\n";
  };
  std::string kids;
  kids.reserve(size_t(Pages) * 10);
  for (int i = 0; i < Pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  plain(1, "<< /Type /Catalog /Pages 2 0 R >>");
  plain(2, "<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>");
  plain(3, "<< /Length 12 >>\nstream\n0 0 5 5 re f\nendstream");
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R /Resources << >> >>";
  for (int i = 0; i < Pages; ++i) {
    const int number = 4 + 2 * i, stream = number + 1;
    const std::string head = std::to_string(number) + " 0 ";
    rows[size_t(number)] = XRefEntry(2, uint32_t(stream), 0);
    plain(stream, "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Length " +
                      std::to_string(head.size() + page.size()) + " >>\nstream\n" + head + page + "\nendstream");
  }
  const int self = 4 + 2 * Pages;
  rows[size_t(self)] = XRefEntry(1, uint32_t(pdf.size()), 0);
  std::string data;
  for (const std::string& r : rows) data += r;
  const size_t xref = pdf.size();
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Objects 1 to 3 (catalog, page tree, page), object 4 holding Held, object
// 5 the cross-reference stream, uncompressed, whose dictionary is Keys
// ($L, when there, its data's length).
inline std::string XRefStreamPdf(const std::string& Held, const std::string& Keys) {
  std::vector<size_t> offsets;
  std::string pdf = OnePageObjects(offsets);
  offsets.push_back(pdf.size());
  pdf += "4 0 obj\n" + Held + "\nendobj\n";
  const size_t xref = pdf.size();
  std::string rows = XRefEntry(0, 0, 65535);
  for (size_t offset : offsets) rows += XRefEntry(1, uint32_t(offset), 0);
  rows += XRefEntry(1, uint32_t(xref), 0);
  std::string keys = Keys;
  if (keys.find("$L") != std::string::npos) keys.replace(keys.find("$L"), 2, std::to_string(rows.size()));
  pdf += "5 0 obj\n<< " + keys + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

}  // namespace fixtures
