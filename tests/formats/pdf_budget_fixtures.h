// Legal and hostile PDFs of many objects, for the tests and the bench of
// the PDF worker's budgets (formats/pdf/PdfLimits.h).
//
//   PlainPdf          objects in order from 1 under a classic table
//   WithObjectStreams a document written again by qpdf with object streams
//   ManyPagesPdf      N small pages sharing one content stream, written
//                     plainly or with object and cross-reference streams
//   UnreferencedPdf   one page beside Count objects nothing names
//   SparseInfoFile    a small file grown to gigabytes by a hole, its
//                     information in an object stream of integers
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdf_hostile_fixtures.h"

namespace fixtures {

// Objects in order from 1, a classic cross-reference table, the catalog 1.
inline std::string PlainPdf(const std::vector<std::string>& Objects) { return BuildPdf(Objects, "", "1.5"); }

// Written again by qpdf with object streams (and a cross-reference stream),
// every object kept.
inline std::string WithObjectStreams(const std::string& Pdf) {
  QPDF pdf;
  pdf.processMemoryFile("plain", Pdf.data(), Pdf.size());
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setObjectStreamMode(qpdf_o_generate);
  w.setCompressStreams(true);
  w.setPreserveUnreferencedObjects(true);
  w.write();
  std::shared_ptr<Buffer> out(w.getBufferSharedPointer());
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

inline std::string ManyPagesPdf(int Pages, bool ObjectStreams) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Length 12 >>\nstream\n0 0 5 5 re f\nendstream"};
  std::string kids;
  kids.reserve(size_t(Pages) * 9);
  for (int i = 0; i < Pages; ++i) {
    kids += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R /Resources << >> >>");
  }
  objects[1] = "<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>";
  const std::string plain = PlainPdf(objects);
  return ObjectStreams ? WithObjectStreams(plain) : plain;
}

// One page beside Count objects nothing names, listed by a cross-reference
// stream whose rows say "in object stream 0" in one byte each (deflated):
// qpdf lists them all, reading none.
inline std::string UnreferencedPdf(uint64_t Count) {
  std::vector<size_t> offsets;
  std::string pdf = OnePageObjects(offsets);
  const size_t xref = pdf.size();
  std::string rows = XRefEntry(0, 0, 0xFFFF);
  for (size_t at : offsets) rows += XRefEntry(1, uint32_t(at), 0);
  const size_t from = rows.size();
  rows += std::string(size_t(Count) * 7, '\0');
  for (size_t i = from; i < rows.size(); i += 7) rows[i] = 2;
  rows += XRefEntry(1, uint32_t(xref), 0);
  const std::string data = Deflate(rows);
  const uint64_t self = offsets.size() + 1 + Count;
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A file of about 2 GB of which some 300 KB lie on the disk: its /Info in
// an object stream of 256 MiB of integers (deflated), the hole between its
// objects and its cross-reference table read as white space. Its size buys
// no more than a small file's: it is refused for its values, as its small
// twin is.
inline std::string SparseInfoFile(const std::string& Path, uint64_t Size) {
  const uint64_t integers = uint64_t(128) << 20;
  const std::string data = DeflateFrom([&, left = integers](unsigned char* To, size_t Room) mutable {
    static const std::string head = "5 0 [";
    size_t n = 0;
    if (left == integers) {
      std::memcpy(To, head.data(), head.size());
      n = head.size();
    }
    while (n + 2 <= Room && left > 0) {
      To[n++] = '1';
      To[n++] = ' ';
      --left;
    }
    return n;
  });
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " + std::to_string(data.size()) +
          " >>\nstream\n" + data + "\nendstream"};
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // The cross-reference stream at the end, beyond the hole.
  const uint64_t xref = Size - 1024;
  std::string rows = XRefEntry(0, 0, 0xFFFF);
  for (size_t at : offsets) rows += XRefEntry(1, uint32_t(at), 0);
  rows += XRefEntry(2, 4, 0) + XRefEntry(1, uint32_t(xref), 0);
  std::string tail = "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Info 5 0 R /Length " +
                     std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
                     std::to_string(xref) + "\n%%EOF\n";
  const int fd = ::open(Path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return std::string();
  bool ok = ::pwrite(fd, pdf.data(), pdf.size(), 0) == ssize_t(pdf.size()) && ::ftruncate(fd, off_t(Size)) == 0 &&
            ::pwrite(fd, tail.data(), tail.size(), off_t(xref)) == ssize_t(tail.size()) &&
            ::ftruncate(fd, off_t(xref + tail.size())) == 0;
  ::close(fd);
  return ok ? pdf : std::string();
}

}  // namespace fixtures
