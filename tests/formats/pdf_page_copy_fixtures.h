// Small PDF files for the tests of a page's drawing from its one-page copy.
//
//   OnePage        a page of 200 x 200 points: its content, resources and
//                  objects of its own (numbered from 5)
//   TWarned, WarnedPages   pages poppler warns about and draws whole, each
//                  with its clean twin
//   DroppingPages  pages on which poppler leaves something out
//   TPageSpec, Pages   a document of pages of 200 x 200 points, each with its
//                  content, resources and entries, objects of its own after
//   TNamed, NamedPages   documents whose pages draw by what stands under
//                  names other keys use to lead away, and by links,
//                  outlines and optional content
//   SharedResourcesPdf  pages sharing one inherited resource list that names
//                  every page's image
//   FormPdf        two pages with a widget each of one field Levels deep
//   AnnotatedPdf, OptionalContentPdf, RepeatedContentPdf   a page with
//                  Count annotations, optional content of Count entries,
//                  one content stream named Count times
#pragma once

#include <string>
#include <vector>

#include "pdf_fixtures.h"

namespace fixtures {

// Objects 1 catalog, 2 page tree, 3 page, 4 content, then Extra from 5.
inline std::string OnePage(const std::string& Content, const std::string& Resources = "",
                           const std::vector<std::string>& Extra = {}, const std::string& PageExtra = "") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                                      " /Resources << " +
                                          Resources + " >> " + PageExtra + " >>",
                                      StreamObject("", Content)};
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(objects);
}

struct TWarned {
  std::string Name, Pdf, Twin;  // Twin "": none draws alike, poppler's drawing of Pdf is the reference
};

// The drawing every warned page shares: a blue square.
inline const std::string& Square() {
  static const std::string square = "0 0 1 rg 20 20 100 100 re f";
  return square;
}

// A Type 3 font of one glyph, "a", a filled square; Glyph is its procedure.
inline std::string Type3Font(const std::string& Bbox, const std::string& Glyph) {
  return "<< /Type /Font /Subtype /Type3 /FontBBox [" + Bbox +
         "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding "
         "/Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << >> >>";
}

inline std::vector<TWarned> WarnedPages() {
  const std::string& square = Square();
  const std::string clean = OnePage(square);
  auto after = [&](const std::string& Name, const std::string& Tail, const std::string& Resources = "",
                   const std::vector<std::string>& Extra = {}) {
    return TWarned{Name, OnePage(square + "\n" + Tail, Resources, Extra), clean};
  };
  const std::string helvetica = "/Font << /F1 5 0 R >>";
  const std::string text = "BT /F1 40 Tf 20 140 Td (Ab) Tj ET " + square;
  return {
      after("a Q too many", "Q"),
      after("an unknown operator", "foo"),
      after("too few operands", "5 d"),
      after("an operand of the wrong type", "(x) w"),
      after("a stray )", ")"),
      after("a stray ]", "]"),
      after("a stray >>", ">>"),
      after("an undefined graphics state", "/GS9 gs"),
      after("an undefined XObject", "/X9 Do"),
      after("an undefined colour space", "/CS9 cs"),
      after("an unknown font tag", "BT /F9 12 Tf ET"),
      after("a stray character in a hex string", "/Span << /ActualText <41x42> >> BDC EMC"),
      {"a broken ICC profile with its alternate",
       OnePage("/CS0 cs 0 0 1 sc 20 20 100 100 re f", "/ColorSpace << /CS0 [/ICCBased 5 0 R] >>",
               {StreamObject("/N 3 /Alternate /DeviceRGB", "this is no ICC profile")}),
       clean},
      {"an annotation without /Rect",
       OnePage(square, "", {"<< /Type /Annot /Subtype /Square /C [1 0 0] >>"}, "/Annots [5 0 R]"), clean},
      {"a ToUnicode CMap with one bad entry",
       OnePage(text, helvetica,
               {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                StreamObject("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                 "1 begincodespacerange <00> <FF> endcodespacerange "
                                 "2 beginbfchar <41> <0041> <42> 0042 endbfchar endcmap end end")}),
       OnePage(text, helvetica, {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})},
      {"a font's weight no weight",
       OnePage(text, helvetica,
               {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>",
                "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] "
                "/ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 /FontWeight 450 >>"}),
       OnePage(text, helvetica,
               {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>",
                "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] "
                "/ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 >>"})},
      {"a Type 3 glyph's bounding box bad",
       OnePage("BT /F1 50 Tf 20 20 Td (a) Tj ET", "/Font << /F1 5 0 R >>",
               {Type3Font("0 0 100 100", ""), StreamObject("", "1000 0 0 0 800 800 d1 0 0 800 800 re f")}),
       // Drawn without the glyph cache: no twin draws it alike.
       ""},
  };
}

inline std::vector<TWarned> DroppingPages() {
  const std::string draw = "q 100 0 0 100 50 50 cm /Im0 Do Q";
  const std::string image = "/XObject << /Im0 5 0 R >>";
  auto withImage = [&](const std::string& Name, const std::string& Entries, const std::string& Data) {
    return TWarned{Name,
                   OnePage(draw, image,
                           {StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 " + Entries, Data)}),
                   ""};
  };
  return {
      withImage("JPEG data that is no JPEG", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                "this is no JPEG"),
      withImage("JPEG 2000 data that is none", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                std::string(64, '\0')),
      {"a Type 3 font without its glyphs",
       OnePage("BT /F1 50 Tf 20 20 Td (a) Tj ET", "/Font << /F1 5 0 R >>",
               {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
                ">>"}),
       ""},
  };
}

struct TPageSpec {
  std::string Content, Resources, Entries;
};

// Objects 1 catalog (with CatalogExtra), 2 page tree, then page and content
// of each page (3, 4, 5, 6, ...), then Extra: its first is object
// 3 + 2 x pages.
inline std::string Pages(const std::vector<TPageSpec>& Specs, const std::vector<std::string>& Extra = {},
                         const std::string& CatalogExtra = "") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>", ""};
  std::string kids;
  for (size_t i = 0; i < Specs.size(); ++i) {
    const std::string page = std::to_string(3 + 2 * i), content = std::to_string(4 + 2 * i);
    kids += page + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + content +
                      " 0 R /Resources << " + Specs[i].Resources + " >> " + Specs[i].Entries + " >>");
    objects.push_back(StreamObject("", Specs[i].Content));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Specs.size()) + " >>";
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(objects);
}

struct TNamed {
  std::string Name, Pdf;
};

// A red 2 x 2 image.
inline std::string RedImage() {
  return StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                      std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12));
}

inline std::vector<TNamed> NamedPages() {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  const std::string square = "0 0 1 rg 20 20 40 40 re f";
  const std::string form = StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "0 1 0 rg 100 100 50 50 re f");
  // Two pages each: the first draws by the names, the second plainly.
  const TPageSpec plain{square, "", ""};
  return {
      {"fonts named /A, /P, /First and /Parent",
       Pages({{"BT /A 30 Tf 10 150 Td (Ab) Tj /P 30 Tf 0 -40 Td (Pq) Tj /First 30 Tf 0 -40 Td (Fi) Tj "
               "/Parent 30 Tf 0 -40 Td (Pa) Tj ET",
               "/Font << /A 7 0 R /P 8 0 R /First 7 0 R /Parent 8 0 R >>", ""},
              plain},
             {helvetica, courier})},
      {"Type 3 glyph procedures named /A and /P",
       Pages({{"BT /T3 40 Tf 20 60 Td (AB) Tj ET", "/Font << /T3 7 0 R >>", ""}, plain},
             {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
              "/CharProcs << /A 8 0 R /P 9 0 R >> /Encoding << /Type /Encoding /Differences [65 /A /P] >> "
              "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Resources << >> >>",
              StreamObject("", "1000 0 0 0 800 800 d1 0 0 800 800 re f"),
              StreamObject("", "1000 0 0 0 800 800 d1 0 0 800 400 re f")})},
      {"XObjects named /A, /Dest and /Last",
       Pages({{"q 50 0 0 50 10 10 cm /A Do Q /Dest Do q 30 0 0 30 150 20 cm /Last Do Q",
               "/XObject << /A 7 0 R /Dest 8 0 R /Last 7 0 R >>", ""},
              plain},
             {RedImage(), form})},
      {"graphics states named /Next and /Prev",
       Pages({{"/Next gs 0 0 1 rg 20 20 100 100 re f /Prev gs 1 0 0 rg 80 80 100 100 re f",
               "/ExtGState << /Next 7 0 R /Prev << /ca 0.25 >> >>", ""},
              plain},
             {"<< /Type /ExtGState /ca 0.5 >>"})},
      {"optional content named /P, hidden",
       Pages({{"/OC /P BDC 1 0 0 rg 0 0 200 200 re f EMC " + square, "/Properties << /P 7 0 R >>", ""}, plain},
             {"<< /Type /OCG /Name (hidden) >>"},
             "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>")},
      {"optional content named /A, shown",
       Pages({{"/OC /A BDC 1 0 0 rg 100 100 80 80 re f EMC " + square, "/Properties << /A 7 0 R >>", ""}, plain},
             {"<< /Type /OCG /Name (shown) >>"}, "/OCProperties << /OCGs [7 0 R] /D << /ON [7 0 R] >> >>")},
      {"an XObject hidden by optional content named /Parent",
       Pages({{"/Im Do " + square, "/XObject << /Im 7 0 R >>", ""}, plain},
             {StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /OC 8 0 R",
                           "1 0 0 rg 0 0 200 200 re f"),
              "<< /Type /OCG /Name (off) >>"},
             "/OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] >> >>")},
      {"links to another page, by /Dest and by /A",
       Pages({{square, "",
               "/Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 90 90] /Border [0 0 3] /C [1 0 0] "
               "/Dest [5 0 R /XYZ 0 0 0] >> << /Type /Annot /Subtype /Link /Rect [110 110 190 190] "
               "/Border [0 0 3] /C [0 1 0] /A << /S /GoTo /D [5 0 R /Fit] >> >>]"},
              {square, "", "/Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 90 90] /Dest [3 0 R /Fit] >>]"}})},
      {"outlines to both pages",
       Pages({plain, plain},
             {"<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
              "<< /Title (one) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /Fit] >>",
              "<< /Title (two) /Parent 7 0 R /Prev 8 0 R /Dest [5 0 R /Fit] >>"},
             "/Outlines 7 0 R")},
      {"an annotation's appearance named by /P's page",
       Pages({{square, "",
               "/Annots [<< /Type /Annot /Subtype /Square /Rect [100 100 180 180] /P 3 0 R /AP << /N 7 0 R >> >>]"},
              plain},
             {StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Resources << /XObject << /P 8 0 R >> >>",
                           "q 80 0 0 80 0 0 cm /P Do Q"),
              RedImage()})},
  };
}

// Pages pages sharing one inherited resource list that names one red image
// per page; page i draws image /Im<i>.
inline std::string SharedResourcesPdf(int Count) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids, named;
  for (int i = 0; i < Count; ++i) {
    kids += std::to_string(3 + 2 * i) + " 0 R ";
    named += "/Im" + std::to_string(i) + " " + std::to_string(3 + 2 * Count + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    objects.push_back(StreamObject("", "q 100 0 0 100 50 50 cm /Im" + std::to_string(i) + " Do Q"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Count) +
               " /MediaBox [0 0 200 200] /Resources << /XObject << " + named + ">> >> >>";
  for (int i = 0; i < Count; ++i) objects.push_back(RedImage());
  return BuildPdf(objects);
}

// Two pages, each with a widget (object 7 on page 1, 8 on page 2, both
// appearing as a red box, object 10) of one field tree Levels deep
// (objects 11 up, the top the form's field); page 2's widget named
// (secondwidget).
inline std::string FormPdf(int Levels) {
  std::vector<std::string> extra = {
      "<< /Type /Annot /Subtype /Widget /Rect [20 20 120 60] /P 3 0 R /Parent 11 0 R /AP << /N 10 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Rect [20 100 120 140] /P 5 0 R /Parent 11 0 R /T (secondwidget) "
      "/AP << /N 10 0 R >> >>",
      "null", StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "1 0 0 rg 0 0 100 40 re f")};
  for (int k = 0; k < Levels; ++k) {
    std::string field = "<< /T (l" + std::to_string(k) + ") /FT /Tx /Kids [" +
                        (k == 0 ? std::string("7 0 R 8 0 R") : std::to_string(11 + k - 1) + " 0 R") + "]";
    if (k + 1 < Levels) field += " /Parent " + std::to_string(11 + k + 1) + " 0 R";
    extra.push_back(field + " >>");
  }
  const std::string square = "0 0 1 rg 150 150 30 30 re f";
  return Pages({{square, "", "/Annots [7 0 R]"}, {square, "", "/Annots [8 0 R]"}}, extra,
               "/AcroForm << /Fields [" + std::to_string(11 + Levels - 1) + " 0 R] >>");
}

// A page with Count square annotations, each appearing as a red box.
inline std::string AnnotatedPdf(int Count) {
  std::vector<std::string> extra = {
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f")};
  std::string annots;
  for (int i = 0; i < Count; ++i) {
    const int x = (i % 20) * 10, y = (i / 20 % 20) * 10;
    annots += std::to_string(6 + i) + " 0 R ";
    extra.push_back("<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(x + 10) + " " + std::to_string(y + 10) + "] /AP << /N 5 0 R >> >>");
  }
  return Pages({{"0 0 1 rg 150 150 30 30 re f", "", "/Annots [" + annots + "]"}}, extra);
}

// A page and one layer listed Count times in the order of the document's
// optional content.
inline std::string OptionalContentPdf(int Count) {
  std::string order;
  for (int i = 0; i < Count; ++i) order += "5 0 R ";
  return Pages({{"0 0 1 rg 150 150 30 30 re f", "", ""}}, {"<< /Type /OCG /Name (layer) >>"},
               "/OCProperties << /OCGs [5 0 R] /D << /Order [" + order + "] >> >>");
}

// A page whose content names one stream of Bytes bytes Count times.
inline std::string RepeatedContentPdf(int Count, size_t Bytes) {
  std::string parts;
  for (int i = 0; i < Count; ++i) parts += "5 0 R ";
  std::string content = "0 0 1 rg 150 150 30 30 re f\n";
  content += std::string(Bytes > content.size() ? Bytes - content.size() : 0, ' ');
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + parts + "] >>", "null",
                   StreamObject("", content)});
}

}  // namespace fixtures
