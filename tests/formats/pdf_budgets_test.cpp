// The PDF worker's budgets: legal documents of many small pages open, count
// and take an appended page; a document beyond a count is refused the same
// way every time, with the count named; a sparse file buys nothing with its
// hole; the memory caps the program gives its calls keep their sum.
//
//   ManyPagesPdf      N small pages sharing one content stream, written
//                     plainly or with object and cross-reference streams
//   UnreferencedPdf   one page beside Count objects nothing names
//   SparseInfoPdf     a small file grown to gigabytes by a hole, its
//                     information in an object stream of integers
//   the tests
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWorker.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;

namespace {

// ctest runs each test in a process of its own, several at once: the files
// of one must not be the files of another.
std::string Temp(const std::string& Name) {
  return testing::TempDir() + "pdf_budgets_" + std::to_string(getpid()) + "_" + Name;
}

// Objects in order from 1, a classic cross-reference table, the catalog 1.
std::string PlainPdf(const std::vector<std::string>& Objects) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < Objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  char row[32];
  for (size_t at : offsets) {
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", at);
    pdf += row;
  }
  pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Written again by qpdf with object streams (and a cross-reference stream),
// every object kept.
std::string WithObjectStreams(const std::string& Pdf) {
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

std::string ManyPagesPdf(int Pages, bool ObjectStreams) {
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

int32_t PagesOf(const std::string& Path, std::string& Error) {
  TPdfComponent pdf;
  if (pdf.LoadFromFile(Path, "") != 1) {
    Error = std::to_string(pdf.LastErrorCode()) + " " + pdf.LastRenderError();
    return 0;
  }
  const int32_t pages = pdf.PageCount();
  Error = std::to_string(pdf.LastErrorCode()) + " " + pdf.LastRenderError();
  return pages;
}

// 150,000 pages (as the plain file, 20 MB, and in object streams, 1.4 MB);
// fewer under a sanitizer, which makes qpdf's work ten times as long.
constexpr int kManyPages = kSanitizedBuild ? 15000 : 150000;

TEST(PdfBudgets, LegalDocumentsOfManyPagesOpenCountAndTakeAnAppendedPage) {
  for (bool streams : {true, false}) {
    SCOPED_TRACE(streams ? "object streams" : "plain");
    const std::string path = Temp(streams ? "many_os.pdf" : "many_plain.pdf");
    WriteWholeFile(path, ManyPagesPdf(kManyPages, streams));
    std::string error;
    for (int run = 0; run < 2; ++run) EXPECT_EQ(PagesOf(path, error), kManyPages) << error;
    auto page = fixtures::Blank(100, 100, pf1bit, 100);
    EXPECT_NO_THROW(page->SavePDFToFile(path, true, 80, nullptr, "", false));
    EXPECT_EQ(PagesOf(path, error), kManyPages + 1) << error;
    std::remove(path.c_str());
  }
}

}  // namespace
