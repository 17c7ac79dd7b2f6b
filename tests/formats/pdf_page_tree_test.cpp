// The opening's walk of the page tree: its nodes and pages read from their
// object streams' data rather than parsed by qpdf with everything beside
// them, the page count known from it when qpdf would list the tree as it
// stands, and the same answers as qpdf's list of the pages (and the same
// refusals) for the trees it would not.
//
//   TObject, TreePdf    a PDF of given objects, some of them in an object
//                       stream, listed by a cross-reference stream
//   TreeObjects         a catalog, a tree of two levels and three pages
//   TOpened, Open       a document opened as the worker opens it: what the
//                       walk found, and qpdf's list of the pages after it
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "DIBUnit.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/worker/PdfLimitChecks.h"

using namespace newvcl32;

namespace {

struct TObject {
  int Number;
  std::string Body;
  bool Packed;  // in the object stream
};

std::string Entry(int Type, uint32_t A, uint32_t B) {
  std::string r(7, '\0');
  r[0] = char(Type);
  for (int i = 0; i < 4; ++i) r[size_t(1 + i)] = char((A >> (24 - 8 * i)) & 0xFF);
  r[5] = char((B >> 8) & 0xFF);
  r[6] = char(B & 0xFF);
  return r;
}

// Objects as given, the packed ones in one object stream (not compressed),
// listed by a cross-reference stream; object 1 is the catalog.
std::string TreePdf(const std::vector<TObject>& Objects) {
  int top = 1;
  for (const TObject& o : Objects) top = std::max(top, o.Number);
  const int stream = top + 1, self = top + 2;
  std::map<int, std::string> rows;
  std::string pdf = "%PDF-1.5\n", head, body;
  int index = 0;
  for (const TObject& o : Objects) {
    if (!o.Packed) continue;
    head += std::to_string(o.Number) + " " + std::to_string(body.size()) + " ";
    body += o.Body + "\n";
    rows[o.Number] = Entry(2, uint32_t(stream), uint32_t(index++));
  }
  for (const TObject& o : Objects) {
    if (o.Packed) continue;
    rows[o.Number] = Entry(1, uint32_t(pdf.size()), 0);
    pdf += std::to_string(o.Number) + " 0 obj\n" + o.Body + "\nendobj\n";
  }
  if (index > 0) {
    rows[stream] = Entry(1, uint32_t(pdf.size()), 0);
    const std::string data = head + body;
    pdf += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(index) + " /First " +
           std::to_string(head.size()) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
  }
  rows[self] = Entry(1, uint32_t(pdf.size()), 0);
  std::string table;
  for (int n = 0; n <= self; ++n) table += rows.count(n) ? rows[n] : Entry(0, 0, n == 0 ? 65535 : 0);
  const size_t xref = pdf.size();
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Catalog 1, root 2 (node 3, page 6), node 3 (pages 4 and 5); Changed
// replaces bodies by number (and adds objects), all but the catalog packed
// unless Packed is false.
std::vector<TObject> TreeObjects(const std::map<int, std::string>& Changed = {}, bool Packed = true) {
  std::map<int, std::string> bodies = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Count 3 /Kids [3 0 R 6 0 R] >>"},
      {3, "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [4 0 R 5 0 R] >>"},
      {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 100] >>"},
      {5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 100] /Annots [<< /Subtype /Text /Contents (a (b) \\) c) "
          "/Rect [0 0 1 1] >>] /ID <00ff 1a> >>"},
      {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /ProcSet [/PDF] >> >>"},
  };
  for (const auto& c : Changed) bodies[c.first] = c.second;
  std::vector<TObject> objects;
  for (const auto& b : bodies) objects.push_back({b.first, b.second, Packed && b.first != 1});
  return objects;
}

struct TOpened {
  std::string Refused;               // the bounds' refusal, or empty
  pdflimits::TPageTreeFacts Facts;
  bool Warned = false;               // qpdf warned before the list was made
  int64_t Listed = -1;               // qpdf's list of the pages, -2 when it failed
};

// Pdf opened as the worker opens it for its page count: then, when List,
// qpdf's list of the pages, which the count was before, made after it.
TOpened Open(const std::string& Pdf, bool List = true) {
  TOpened out;
  QPDF document;
  document.setSuppressWarnings(true);
  pdflimits::OpenCounted(document, pdflimits::MemorySource(Pdf.data(), Pdf.size()), "");
  try {
    pdflimits::CheckDocumentBounds(document, Pdf.size(), &out.Facts);
  } catch (const pdflimits::EPdfLimit& e) {
    out.Refused = e.what();
    return out;
  }
  out.Warned = document.anyWarnings();
  if (!List) return out;
  try {
    out.Listed = int64_t(document.getAllPages().size());
  } catch (const std::exception&) {
    out.Listed = -2;
  }
  return out;
}

}  // namespace

// Every tree is walked with its objects as qpdf makes them: a tree qpdf
// lists as it stands gives its count from the walk, read from the object
// stream's data without qpdf parsing a page; any other tree (a page or node
// without its /Type, a page twice, a loop, a direct or missing kid, a root
// that names a parent) leaves the count to qpdf's list, as before. /Count
// values play no part, whatever they say; an object written otherwise than
// plainly (a comment, a name spelt with #) is read by qpdf alone.
TEST(PdfPageTree, TheCountComesFromTheWalkOnlyWhenQpdfListsTheTreeAsItStands) {
  const struct {
    const char* Name;
    std::vector<TObject> Objects;
    bool Plain;        // the count known from the walk
    int64_t Listed;    // qpdf's list of the pages
    uint64_t ByQpdf;   // objects of the tree qpdf read
  } cases[] = {
      {"plain", TreeObjects(), true, 3, 0},
      {"wrong counts", TreeObjects({{2, "<< /Type /Pages /Count 99 /Kids [3 0 R 6 0 R] >>"},
                                    {3, "<< /Type /Pages /Parent 2 0 R /Count 0 /Kids [4 0 R 5 0 R] >>"}}),
       true, 3, 0},
      {"inherited box", TreeObjects({{3, "<< /Type /Pages /Parent 2 0 R /MediaBox [0 0 50 50] /Kids [4 0 R 5 0 R] >>"},
                                     {4, "<< /Type /Page /Parent 3 0 R >>"}}),
       true, 3, 0},
      {"not in object streams", TreeObjects({}, false), true, 3, 5},
      {"comment in a page", TreeObjects({{4, "<< /Type /Page % a note\n /Parent 3 0 R >>"}}), true, 3, 1},
      {"name spelt with #", TreeObjects({{5, "<< /Type /Pa#67e /Parent 3 0 R >>"}}), true, 3, 1},
      {"page without /Type", TreeObjects({{5, "<< /Parent 3 0 R /MediaBox [0 0 9 9] >>"}}), false, 3, 0},
      {"node without /Type", TreeObjects({{3, "<< /Parent 2 0 R /Kids [4 0 R 5 0 R] >>"}}), false, 3, 0},
      {"page twice", TreeObjects({{3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 4 0 R] >>"}}), false, 3, 0},
      {"loop", TreeObjects({{3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 2 0 R] >>"}}), false, -2, 0},
      {"direct kid", TreeObjects({{2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 9 9] >>] >>"}}),
       false, 3, 1},
      // qpdf lists what is not a dictionary as a page.
      {"missing kid", TreeObjects({{2, "<< /Type /Pages /Kids [3 0 R 9 0 R 6 0 R] >>"}}), false, 4, 1},
      {"kid not a dictionary", TreeObjects({{6, "42"}}), false, 3, 1},
      {"root naming a parent", TreeObjects({{2, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R 6 0 R] >>"}}), false,
       3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOpened opened = Open(TreePdf(c.Objects));
    ASSERT_EQ(opened.Refused, "");
    EXPECT_EQ(opened.Listed, c.Listed);
    EXPECT_EQ(opened.Facts.Pages, c.Plain ? c.Listed : -1);
    EXPECT_EQ(opened.Facts.ReadByQpdf, c.ByQpdf);
  }
}

// The count does not parse the pages' object stream: an object in it that
// qpdf would warn about (beside pages that read well) is not met, and the
// count is the one qpdf's list gives all the same.
TEST(PdfPageTree, TheCountDoesNotParseThePagesObjectStream) {
  const TOpened opened = Open(TreePdf(TreeObjects({{7, "<< /A ) /B ] >>"}})));
  ASSERT_EQ(opened.Refused, "");
  EXPECT_EQ(opened.Facts.Pages, 3);
  EXPECT_EQ(opened.Facts.ReadFromStreams, 5u);  // the nodes and pages
  EXPECT_EQ(opened.Facts.ReadByQpdf, 0u);
  EXPECT_FALSE(opened.Warned);
  EXPECT_EQ(opened.Listed, 3);
}

// The bounds hold on the tree read from the streams' data: entries
// (kMaxPageReferences open, one more refused), depth (kMaxPageTreeDepth
// levels) and pages named again (kMaxRepeatedPages), each on the smallest
// tree that reaches it.
TEST(PdfPageTree, TheBoundsHoldOnTheTreeReadFromTheStreams) {
  // Root 2 with Nodes nodes, each of Each entries naming node 3 (empty,
  // met once), the last one Extra more.
  auto wide = [](int Nodes, int Each, int Extra) {
    std::vector<TObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>", false},
                                    {3, "<< /Type /Pages /Kids [] >>", true}};
    std::string kids;
    for (int i = 0; i < Nodes; ++i) {
      kids += std::to_string(4 + i) + " 0 R ";
      std::string refs;
      for (int k = 0; k < Each + (i + 1 == Nodes ? Extra : 0); ++k) refs += "3 0 R ";
      objects.push_back({4 + i, "<< /Type /Pages /Parent 2 0 R /Kids [" + refs + "] >>", true});
    }
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] >>", true});
    return TreePdf(objects);
  };
  static_assert(pdflimits::kMaxPageReferences == 400 + 400 * 399, "the wide tree's shape");
  const std::string entries = "The page tree holds more than " + std::to_string(pdflimits::kMaxPageReferences) +
                              " entries";
  const TOpened widest = Open(wide(400, 399, 0), false);
  EXPECT_EQ(widest.Refused, "");
  EXPECT_EQ(widest.Facts.ReadByQpdf, 0u);
  EXPECT_EQ(Open(wide(400, 399, 1), false).Refused, entries);

  // A chain of Levels nodes above one page.
  auto deep = [](int Levels) {
    std::vector<TObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>", false}};
    for (int i = 0; i < Levels; ++i)
      objects.push_back({2 + i, "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] >>", true});
    objects.push_back({2 + Levels, "<< /Type /Page /MediaBox [0 0 9 9] >>", true});
    return TreePdf(objects);
  };
  const TOpened deepest = Open(deep(pdflimits::kMaxPageTreeDepth));
  EXPECT_EQ(deepest.Refused, "");
  EXPECT_EQ(deepest.Facts.Pages, 1);
  EXPECT_EQ(deepest.Facts.ReadByQpdf, 0u);
  EXPECT_EQ(Open(deep(pdflimits::kMaxPageTreeDepth + 1)).Refused,
            "The page tree is more than " + std::to_string(pdflimits::kMaxPageTreeDepth) + " levels deep");

  // Page 3 named Times times.
  auto repeated = [](uint64_t Times) {
    std::string kids;
    for (uint64_t i = 0; i < Times; ++i) kids += "3 0 R ";
    return TreePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>", false},
                    {2, "<< /Type /Pages /Kids [" + kids + "] >>", true},
                    {3, "<< /Type /Page /MediaBox [0 0 9 9] >>", true}});
  };
  const TOpened most = Open(repeated(pdflimits::kMaxRepeatedPages + 1), false);
  EXPECT_EQ(most.Refused, "");
  EXPECT_EQ(most.Facts.Pages, -1);
  EXPECT_EQ(Open(repeated(pdflimits::kMaxRepeatedPages + 2), false).Refused,
            "The page tree names pages more than " + std::to_string(pdflimits::kMaxRepeatedPages) + " times over");
}

// Through the worker: the count of a tree whose /Count values are wrong is
// its pages', and a page drawn after the count (the list of pages made then)
// is the page asked for.
TEST(PdfPageTree, APageDrawnAfterTheCountIsThePageAsked) {
  const std::string pdf = TreePdf(TreeObjects({{2, "<< /Type /Pages /Count 7 /Kids [3 0 R 6 0 R] >>"}}));
  TMemoryStream s;
  s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
  s.SetPosition(0);
  EXPECT_EQ(TDIB::CountPagesFromStream(s, false), 3);
  s.SetPosition(0);
  TDIB page;
  ASSERT_EQ(page.LoadFromStream(s, 2, 72, nullptr, false), 5);
  EXPECT_EQ(page.Width(), 300u);
  EXPECT_EQ(page.Height(), 100u);
}
