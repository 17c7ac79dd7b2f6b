// The PDF worker's budgets: legal documents of many small pages open, count
// and take an appended page; a document beyond a count is refused the same
// way every time, with the count named; a sparse file buys nothing with its
// hole; the memory caps the program gives its calls keep their sum.
//
//   WideTreePdf       a page tree naming one page Count times at its root
//   (the documents of many pages or objects and the sparse file are made
//   by pdf_budget_fixtures.h, which the bench of hostile files shares)
//   the tests
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "pdf_budget_fixtures.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;
using fixtures::ManyPagesPdf;
using fixtures::PlainPdf;
using fixtures::SparseInfoFile;
using fixtures::UnreferencedPdf;

namespace {

// ctest runs each test in a process of its own, several at once: the files
// of one must not be the files of another.
std::string Temp(const std::string& Name) {
  return testing::TempDir() + "pdf_budgets_" + std::to_string(getpid()) + "_" + Name;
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

// Legal documents of 150,000 pages (20 MB written plainly, 1.4 MB in
// object streams) were met: the counts admit them, with room for the page
// appended. What opening, counting and appending them costs is measured by
// the bench of hostile files; here a document of a tenth as many pages, in
// both spellings, goes the same way through every step (fewer under a
// sanitizer, which makes qpdf's work ten times as long).
constexpr uint64_t kLegalPages = 150000;
constexpr int kManyPages = kSanitizedBuild ? 3000 : 15000;

TEST(PdfBudgets, LegalDocumentsOfManyPagesOpenCountAndTakeAnAppendedPage) {
  // A page, its entry in the tree, the catalog, the tree, one shared
  // content stream, a stream of objects or of cross-references.
  EXPECT_GT(pdflimits::kMaxPageReferences, kLegalPages + 1);
  EXPECT_GT(pdflimits::kMaxObjects, kLegalPages + 1 + 5);
  EXPECT_GT(pdflimits::kMaxXRefEntries, kLegalPages + 1 + 5);
  for (bool streams : {true, false}) {
    SCOPED_TRACE(streams ? "object streams" : "plain");
    const std::string path = Temp(streams ? "many_os.pdf" : "many_plain.pdf");
    WriteWholeFile(path, ManyPagesPdf(kManyPages, streams));
    std::string error;
    EXPECT_EQ(PagesOf(path, error), kManyPages) << error;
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
