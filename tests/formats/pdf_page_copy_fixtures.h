// Small PDF files for the tests of a page's drawing from its one-page copy.
//
//   OnePage        a page of 200 x 200 points: its content, resources and
//                  objects of its own (numbered from 5)
//   TWarned, WarnedPages   pages poppler warns about and draws whole, each
//                  with its clean twin
//   DroppingPages  pages on which poppler leaves something out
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

}  // namespace fixtures
