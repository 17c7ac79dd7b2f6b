// The PDF worker's budgets: legal documents of many small pages open, count
// and take an appended page; a document beyond a count is refused the same
// way every time, with the count named; a sparse file buys nothing with its
// hole; the memory caps the program gives its calls keep their sum.
//
//   ManyPagesPdf      N small pages sharing one content stream, written
//                     plainly or with object and cross-reference streams
//   WideTreePdf       a page tree naming one page Count times at its root
//   UnreferencedPdf   one page beside Count objects nothing names
//   SparseInfoFile    a small file grown to gigabytes by a hole, its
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
#include <cstring>
#include <string>
#include <utility>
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

// A page tree whose root names one page Count times.
std::string WideTreePdf(uint64_t Count) {
  std::string kids;
  kids.reserve(size_t(Count) * 6);
  for (uint64_t i = 0; i < Count; ++i) kids += "3 0 R ";
  return PlainPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Count " + std::to_string(Count) + " /Kids [" + kids + "] >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// One page beside Count objects nothing names, listed by a cross-reference
// stream whose rows say "in object stream 0" in one byte each (deflated):
// qpdf lists them all, reading none.
std::string UnreferencedPdf(uint64_t Count) {
  std::vector<size_t> offsets;
  std::string pdf = fixtures::OnePageObjects(offsets);
  const size_t xref = pdf.size();
  std::string rows = fixtures::XRefEntry(0, 0, 0xFFFF);
  for (size_t at : offsets) rows += fixtures::XRefEntry(1, uint32_t(at), 0);
  const size_t from = rows.size();
  rows += std::string(size_t(Count) * 7, '\0');
  for (size_t i = from; i < rows.size(); i += 7) rows[i] = 2;
  rows += fixtures::XRefEntry(1, uint32_t(xref), 0);
  const std::string data = fixtures::Deflate(rows);
  const uint64_t self = offsets.size() + 1 + Count;
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Counts just beyond an allowance: the document is refused by the count,
// named, the same way each time, whatever the machine; just within, it
// opens.
TEST(PdfBudgets, ADocumentBeyondACountIsRefusedByItEveryTime) {
  const std::string kCost = "PDF parsing error code: 401 (Could not open input file) ";
  struct TCountCase {
    std::string Name, Pdf, Message;
  };
  const std::vector<TCountCase> cases = {
      {"page-tree entries", WideTreePdf(pdflimits::kMaxPageReferences + 1),
       "The page tree holds more than " + std::to_string(pdflimits::kMaxPageReferences) + " entries"},
      {"objects", UnreferencedPdf(pdflimits::kMaxObjects),
       "The document has more than " + std::to_string(pdflimits::kMaxObjects) + " objects"},
  };
  for (const TCountCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int run = 0; run < 3; ++run) {
      TPdfComponent pdf;
      TMemoryStream s;
      s.WriteBuffer(c.Pdf.data(), int64_t(c.Pdf.size()));
      s.SetPosition(0);
      EXPECT_EQ(pdf.LoadFromStream(s, ""), 0);
      EXPECT_EQ(pdf.LastErrorCode(), pdflimits::kCostRefusal);
      EXPECT_EQ(pdf.LastRenderError(), c.Message);
    }
  }
  // Within the counts: a document of as many objects as may be (1.2
  // million unreferenced objects were met in a legal one), a wide tree.
  {
    const std::string most = UnreferencedPdf(pdflimits::kMaxObjects - 5);
    TPdfComponent pdf;
    TMemoryStream s;
    s.WriteBuffer(most.data(), int64_t(most.size()));
    s.SetPosition(0);
    EXPECT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  }
  const std::string within = WideTreePdf(10000);
  TPdfComponent pdf;
  TMemoryStream s;
  s.WriteBuffer(within.data(), int64_t(within.size()));
  s.SetPosition(0);
  EXPECT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  EXPECT_EQ(pdf.PageCount(), 10000);
}

// A file of about 2 GB of which some 300 KB lie on the disk: its /Info in
// an object stream of 256 MiB of integers (deflated), the hole between its
// objects and its cross-reference table read as white space. Its size buys
// no more than a small file's: it is refused for its values, as its small
// twin is.
std::string SparseInfoFile(const std::string& Path, uint64_t Size) {
  const uint64_t integers = uint64_t(128) << 20;
  const std::string data = fixtures::DeflateFrom([&, left = integers](unsigned char* To, size_t Room) mutable {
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
  std::string rows = fixtures::XRefEntry(0, 0, 0xFFFF);
  for (size_t at : offsets) rows += fixtures::XRefEntry(1, uint32_t(at), 0);
  rows += fixtures::XRefEntry(2, 4, 0) + fixtures::XRefEntry(1, uint32_t(xref), 0);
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

TEST(PdfBudgets, AFileGrownByAHoleBuysNothingWithIt) {
  const std::string path = Temp("sparse.pdf");
  const std::string twin = Temp("sparse_twin.pdf");
  ASSERT_FALSE(SparseInfoFile(path, uint64_t(2000) << 20).empty());
  ASSERT_FALSE(SparseInfoFile(twin, uint64_t(1) << 20).empty());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(8) << 20) << "the file is not sparse here";
  // The hole buys nothing: the file is refused for the values of its
  // object streams, its twin on the disk for their bytes already.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {path, "Object streams hold more than " + std::to_string(pdflimits::kMaxObjectStreamValues) + " values"},
      {twin, "Object streams decode to more than " + std::to_string(pdflimits::kMinObjectStreamBytes >> 20) + " MiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TFileStream file(c.first, fmOpenRead | fmShareDenyWrite);
    TPdfComponent pdf;
    EXPECT_EQ(pdf.LoadFromHeldFile(file, ""), 0);
    EXPECT_EQ(pdf.LastErrorCode(), pdflimits::kCostRefusal);
    EXPECT_EQ(pdf.LastRenderError().substr(0, c.second.size()), c.second) << pdf.LastRenderError();
  }
  if (!HasFailure()) {
    std::remove(path.c_str());
    std::remove(twin.c_str());
  }
}

// The caps the program gives each call: none grows without a ceiling with
// the file's size, and whatever calls follow one another on a document
// (each counted from the worker's size when the document was opened), one
// call with what it hands over stays within 1.5 GB.
TEST(PdfBudgets, TheCapsOfTheCallsKeepTheirSumWhateverTheFileSize) {
  if (!pdfrender::RenderMemoryLimited()) GTEST_SKIP() << "no memory cap under a sanitizer";
  constexpr uint64_t kPromise = uint64_t(1500) * 1000 * 1000;
  const uint64_t handedOver = 2 * 3 * uint64_t(PdfMaxRenderPixels);
  for (uint64_t size : {uint64_t(0), uint64_t(1) << 10, uint64_t(100) << 20, uint64_t(2000) << 20,
                        uint64_t(pdflimits::kMaxDocumentBytes)}) {
    SCOPED_TRACE(size);
    const pdfrender::TOpenBounds open = pdfrender::OpenBounds(size);
    const pdfrender::TReadBounds read = pdfrender::ReadBounds(size, false), image = pdfrender::ReadBounds(size, true),
                                 write = pdfrender::WriteBounds();
    EXPECT_EQ(open.MemoryBytes, pdflimits::kMaxOpenMemoryBytes);
    EXPECT_LE(open.Seconds, pdflimits::kOpenSeconds);
    EXPECT_LE(read.MemoryBytes, pdflimits::kReadImageMemoryBytes);
    EXPECT_LE(image.MemoryBytes, pdflimits::kReadImageMemoryBytes);
    EXPECT_LE(read.Seconds, pdflimits::kMaxReadSeconds);
    EXPECT_LE(image.Seconds, pdflimits::kMaxReadSeconds);
    // The worker and its document as opened (its share beyond
    // kOpenMemoryBytes taken from the call's cap), then the costliest
    // call: a question that decodes an image, or a drawing, with what each
    // hands over.
    const uint64_t kept = pdflimits::kWorkerProcessBytes + pdflimits::kOpenMemoryBytes;
    EXPECT_LE(kept + image.MemoryBytes + 2 * pdflimits::kMaxImageBytes, kPromise);
    EXPECT_LE(kept + pdfrender::RenderBounds().MemoryBytes + handedOver, kPromise);
    EXPECT_LE(pdflimits::kWorkerProcessBytes + open.MemoryBytes, kPromise);
    EXPECT_LE(pdflimits::kWorkerProcessBytes + write.MemoryBytes, kPromise);
  }
  EXPECT_LE(pdflimits::kBusyMemoryBytes + handedOver, kPromise);
}

}  // namespace
