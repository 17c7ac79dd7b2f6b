// What opening a PDF costs is decided by counts, whatever the file holds:
// the bytes qpdf reads token by token or line by line (a run of white space
// that costs nothing to store, inside a dictionary, before an object, at a
// section, in a file whose table is rebuilt), and the keys of a
// cross-reference section it would read through a reference.
//
//   SparsePdf        a one-page PDF with a hole of zero bytes somewhere, in
//                    a memory file
//   OpenWith         a document opened as the worker opens it, an allowance given
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWrite.h"
#include "formats/pdf/worker/PdfCountedSource.h"
#include "formats/pdf/worker/PdfFileSource.h"
#include "formats/pdf/worker/PdfLimitChecks.h"
#include "formats/pdf_budget_fixtures.h"
#include "formats/pdf_fixtures.h"
#include "formats/pdf_hostile_fixtures.h"
#include "formats/pdf_opening_fixtures.h"

using namespace newvcl32;

namespace {

const uint64_t kMiB = uint64_t(1) << 20;

// A one-page PDF with Hole zero bytes at Where in a memory file: its
// descriptor and size.
int SparsePdf(fixtures::THoleAt Where, uint64_t Hole, uint64_t& Size) {
  const int fd = ::memfd_create("sparse pdf", MFD_CLOEXEC);
  if (fd < 0) return -1;
  Size = fixtures::SparsePdf(fd, Where, Hole);
  if (Size == 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The document opened as the worker opens it (its sections counted, qpdf's
// reading, the document's bounds, the list of pages), with Allowance bytes
// read token by token: the number of pages, or the refusal's text.
std::string OpenWith(std::shared_ptr<InputSource> Source, uint64_t Size, uint64_t Allowance,
                     uint64_t* Counted = nullptr) {
  QPDF document;
  document.setSuppressWarnings(true);
  std::string outcome;
  auto counted = std::make_shared<pdflimits::TCountedSource>(Source, Allowance);
  try {
    pdflimits::OpenCounted(document, counted, "");
    pdflimits::CheckDocumentBounds(document, Size);
    outcome = std::to_string(document.getAllPages().size()) + " pages";
  } catch (const pdflimits::EPdfLimit& e) {
    outcome = e.what();
  } catch (const std::exception& e) {
    outcome = std::string("failed: ") + e.what();
  }
  if (Counted) *Counted = counted->Counted();
  return outcome;
}

std::string Refusal(uint64_t Allowance) {
  return "The document's structure holds more than " + std::to_string(Allowance >> 20) +
         " MiB of tokens, white space and lines read byte by byte, counted as they are read";
}

}  // namespace

// A run of white space qpdf would pass byte by byte is counted as it is
// passed, wherever it lies: beyond the allowance the document is refused by
// the count (the same count each time), within it the document reads.
TEST(PdfOpeningCosts, WhiteSpaceReadByteByByteIsCounted) {
  const struct {
    const char* Name;
    fixtures::THoleAt Where;
  } cases[] = {
      {"in the catalog's dictionary", fixtures::haCatalog},
      {"in a page's dictionary", fixtures::haPage},
      {"before an object", fixtures::haBeforeObject},
      {"before the cross-reference section", fixtures::haBeforeSection},
      {"at a line's start in a file whose table is rebuilt", fixtures::haRebuiltLineStart},
      {"in a comment of a file whose table is rebuilt", fixtures::haRebuiltInComment},
  };
  const uint64_t hole = 6 * kMiB;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint64_t size = 0;
    const int fd = SparsePdf(c.Where, hole, size);
    ASSERT_GE(fd, 0);
    uint64_t first = 0, again = 0;
    EXPECT_EQ(OpenWith(std::make_shared<pdfrender::TFileSource>(fd, size), size, 4 * kMiB, &first), Refusal(4 * kMiB));
    EXPECT_EQ(OpenWith(std::make_shared<pdfrender::TFileSource>(fd, size), size, 4 * kMiB, &again), Refusal(4 * kMiB));
    EXPECT_EQ(first, again);
    uint64_t counted = 0;
    EXPECT_EQ(OpenWith(std::make_shared<pdfrender::TFileSource>(fd, size), size, 64 * kMiB, &counted), "1 pages");
    EXPECT_GE(counted, hole);
    ::close(fd);
  }
  // The same document without the hole costs a few KB.
  uint64_t size = 0, counted = 0;
  const int fd = SparsePdf(fixtures::haCatalog, 6, size);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OpenWith(std::make_shared<pdfrender::TFileSource>(fd, size), size, 4 * kMiB, &counted), "1 pages");
  EXPECT_LT(counted, 8192u);
  ::close(fd);
}

// Each key of a cross-reference section qpdf reads while it reads the
// sections, through the part of its table read so far, is refused when the
// file gives it through a reference; given directly, the document opens.
TEST(PdfOpeningCosts, KeysOfSectionsGivenByReferenceAreRefused) {
  const std::string plain = "/Type /XRef /Size 6 /W [1 4 2] /Index [0 6] /Root 1 0 R /Length $L";
  const struct {
    const char* Key;
    std::string Held, Keys;
  } cases[] = {
      {"/W", "[1 4 2]", "/Type /XRef /Size 6 /W 4 0 R /Root 1 0 R /Length $L"},
      {"/W", "4", "/Type /XRef /Size 6 /W [1 4 0 R 2] /Root 1 0 R /Length $L"},
      {"/Index", "[0 6]", "/Type /XRef /Size 6 /W [1 4 2] /Index 4 0 R /Root 1 0 R /Length $L"},
      {"/Index", "6", "/Type /XRef /Size 6 /W [1 4 2] /Index [0 4 0 R] /Root 1 0 R /Length $L"},
      {"/Size", "6", "/Type /XRef /Size 4 0 R /W [1 4 2] /Root 1 0 R /Length $L"},
      {"/Type", "/XRef", "/Type 4 0 R /Size 6 /W [1 4 2] /Root 1 0 R /Length $L"},
      // Six rows of seven bytes.
      {"/Length", "42", "/Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length 4 0 R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    const std::string pdf = fixtures::XRefStreamPdf(c.Held, c.Keys);
    EXPECT_EQ(OpenWith(pdflimits::MemorySource(pdf.data(), pdf.size()), pdf.size(), pdflimits::kMaxTokenBytes),
              std::string("The document's cross-reference sections name their ") + c.Key + " indirectly");
  }
  const std::string pdf = fixtures::XRefStreamPdf("0", plain);
  EXPECT_EQ(OpenWith(pdflimits::MemorySource(pdf.data(), pdf.size()), pdf.size(), pdflimits::kMaxTokenBytes),
            "1 pages");
  // A classic trailer's /Size, read with the first section.
  std::vector<size_t> offsets;
  const std::string objects = fixtures::OnePageObjects(offsets);
  for (const std::string& size : {std::string("4"), std::string("4 0 R")}) {
    std::string classic = fixtures::WithSectionChain(objects + "4 0 obj\n4\nendobj\n", offsets, 4, 0, "");
    classic.replace(classic.find("/Size 4"), 7, "/Size " + size);
    EXPECT_EQ(OpenWith(pdflimits::MemorySource(classic.data(), classic.size()), classic.size(),
                       pdflimits::kMaxTokenBytes),
              size == "4" ? "1 pages" : "The document's cross-reference sections name their /Size indirectly");
  }
}

// Object streams cost qpdf their reading whatever they hold: a document
// whose table lists more than the count of them is refused by the count
// before any is read; pages in object streams of their own within it open.
TEST(PdfOpeningCosts, ObjectStreamsAreCountedBeforeAnyIsRead) {
  const int beyond = int(pdflimits::kMaxObjectStreams) + 1;
  std::string pdf = fixtures::PagesInObjectStreamsPdf(beyond);
  uint64_t counted = 0;
  EXPECT_EQ(OpenWith(pdflimits::MemorySource(pdf.data(), pdf.size()), pdf.size(), pdflimits::kMaxTokenBytes, &counted),
            "The document's objects lie in more than " + std::to_string(pdflimits::kMaxObjectStreams) +
                " object streams");
  // Refused before the pages were read: the table and a few objects.
  EXPECT_LT(counted, uint64_t(64) << 10);
  pdf = fixtures::PagesInObjectStreamsPdf(1000);
  EXPECT_EQ(OpenWith(pdflimits::MemorySource(pdf.data(), pdf.size()), pdf.size(), pdflimits::kMaxTokenBytes),
            "1000 pages");
}

// A page appended to a document whose objects lay in object streams is
// written with its objects in object streams again, not a file many times
// the size; a document without them stays without.
TEST(PdfOpeningCosts, AnAppendKeepsObjectStreams) {
  auto page = fixtures::Blank(100, 100, pf1bit, 100);
  for (const bool objectStreams : {true, false}) {
    SCOPED_TRACE(objectStreams);
    const std::string original = fixtures::ManyPagesPdf(2000, objectStreams);
    vcl::TMemoryStream s = fixtures::StreamOf(original);
    SaveDIBToPdfStream(s, *page, true, nullptr, 80, "", false);
    const std::string appended = fixtures::BytesOf(s);
    EXPECT_EQ(appended.find("/ObjStm") != std::string::npos, objectStreams);
    if (objectStreams) {
      EXPECT_LT(appended.size(), original.size() * 2);
    }
    vcl::TMemoryStream again = fixtures::StreamOf(appended);
    EXPECT_EQ(TDIB::CountPagesFromStream(again, false), 2001);
  }
}

// The count is the structure's: the data of a stream, read again each time
// it is used, is not in it, so that calls on a document kept open never add
// up to a refusal.
TEST(PdfOpeningCosts, StreamDataReadAgainIsNotCounted) {
  const std::string pdf = fixtures::ManyPagesPdf(1, false);
  auto counted = std::make_shared<pdflimits::TCountedSource>(pdflimits::MemorySource(pdf.data(), pdf.size()), kMiB);
  QPDF document;
  document.setSuppressWarnings(true);
  pdflimits::OpenCounted(document, counted, "");
  pdflimits::CheckDocumentBounds(document, pdf.size());
  QPDFObjectHandle page = document.getAllPages().at(0);
  QPDFObjectHandle contents = page.getKey("/Contents");
  uint64_t first = 0;
  // 12 bytes a time, 1.2 MB in all; the first reading may parse what
  // follows the data (its end) once.
  for (int i = 0; i < 100000; ++i) {
    if (i == 1) first = counted->Counted();
    std::string data;
    Pl_String into("contents", nullptr, data);
    contents.pipeStreamData(&into, 0, qpdf_dl_none);
    ASSERT_EQ(data, "0 0 5 5 re f");
  }
  EXPECT_EQ(counted->Counted(), first);
}

namespace {

// One step of a walk through an input: what it gave, then where it stands.
std::string Step(InputSource& In, uint32_t Op, qpdf_offset_t Value, size_t Want) {
  std::string got;
  try {
    switch (Op) {
      case 0: In.seek(Value, SEEK_SET); break;
      case 1: In.seek(Value, SEEK_CUR); break;
      case 2: {
        got.resize(Want);
        got.resize(In.read(got.data(), Want));
        break;
      }
      case 3: got = "eol " + std::to_string(In.findAndSkipNextEOL()); break;
      default: In.unreadCh('x'); break;
    }
  } catch (const std::exception&) {
    got = "failed";
  }
  return got + " at " + std::to_string(In.tell()) + " last " + std::to_string(In.getLastOffset());
}

}  // namespace

// Counting changes nothing of what qpdf reads: every seek, read, search for
// an end of line and character put back gives the same bytes and offsets as
// the source counted, over lines short and long and runs of line ends.
TEST(PdfOpeningCosts, ACountedSourceReadsAsItsSource) {
  std::string bytes(300000, 'x');
  uint32_t seed = 5;
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t r = seed >> 24;
    if ((i / 70000) % 3 == 2) bytes[i] = char('a' + r % 26);  // no line end for long stretches
    else bytes[i] = r < 30 ? '\r' : r < 60 ? '\n' : char(r);
  }
  auto plain = pdflimits::MemorySource(bytes.data(), bytes.size());
  pdflimits::TCountedSource counted(pdflimits::MemorySource(bytes.data(), bytes.size()), uint64_t(1) << 40);
  auto next = [&](uint32_t Below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % Below;
  };
  const int64_t n = int64_t(bytes.size());
  for (int step = 0; step < 20000; ++step) {
    const uint32_t op = next(5);
    qpdf_offset_t value = op == 0 ? qpdf_offset_t(next(uint32_t(n + 4))) : qpdf_offset_t(next(400)) - 200;
    const size_t want = next(4) == 0 ? next(3000) : 128;
    const std::string a = Step(*plain, op, value, want), b = Step(counted, op, value, want);
    ASSERT_TRUE(a == b) << "step " << step << ", op " << op << ": " << a.substr(a.rfind(" at ")) << " and "
                        << b.substr(b.rfind(" at "));
  }
}
