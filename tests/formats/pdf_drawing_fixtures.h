// Small PDF files whose drawing asks for far more than their checks could
// see or than their picture needs: each a few hundred bytes to a few KB.
//
//   GluedHeightPdf       an image whose /Height has a byte glued to its number
//   GluedInlineHeightPdf the same for an inline image
//   MissingEndstreamPdf  a content stream of zeros whose endstream is missing
//   NestedFormsPdf       12 levels of forms each drawing the next 16 times,
//                        reached from the page, an annotation's appearance, a
//                        tiling pattern's cell, a Type3 glyph or a soft mask
//   SavedStatesPdf       Count q without Q
//   NestedGroupsPdf      Levels transparency groups nested on a large page
//   EmptyJpeg2000Pdf     a JPEG 2000 image declaring Side x Side x 3 samples
//                        with no data, on a page of 200 x 200 points
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_hostile_fixtures.h"

namespace fixtures {

// A page of 612 x 792 points drawing a gray image of 30000 pixels by a
// million, its /Height spelled "1000000" with Glued after it (nothing for
// the well-formed spelling). Its data is a few KB of deflated zeros.
inline std::string GluedHeightPdf(const std::string& Glued) {
  return OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width 30000 /Height 1000000" + Glued +
                                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                  DeflateZeros(uint64_t(1) << 20, 1)));
}

// A page drawing an inline gray image of 30000 pixels by a million, its /H
// spelled "1000000" with Glued after it, its data 16 zero bytes.
inline std::string GluedInlineHeightPdf(const std::string& Glued) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                   StreamObject("", "q 612 0 0 792 0 0 cm BI /W 30000 /H 1000000" + Glued + " /BPC 8 /CS /G ID " +
                                        std::string(16, '\0') + " EI Q")});
}

// One page whose content, the last object, is Zeros zero bytes deflated
// twice; when Missing, its endstream and endobj are missing, its /Length
// still right: a reader that trusts the length reads the whole data, one
// that looks for the stream's end finds none and reads none.
inline std::string MissingEndstreamPdf(uint64_t Zeros, bool Missing) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      StreamObject(FlateFilter(2), DeflateZeros(Zeros, 2))};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    std::string object = std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    if (Missing && i == 3) object.resize(object.size() - std::string("\nendstream\nendobj\n").size());
    pdf += object;
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// Where the nested forms are drawn from.
enum class TReach { Page, Annotation, PatternCell, Glyph, SoftMask };

// Forms /F1 ... /F<Levels>, each drawing the next Times times (the last one
// a small fill), drawn once from where Reach says. Objects: 1 catalog, 2
// pages, 3 page, 4 content, 5 what the page uses to reach /F1, 6 on the
// forms.
inline std::string NestedFormsPdf(TReach Reach, int Levels = 12, int Times = 16) {
  auto form = [&](int Level) { return std::to_string(5 + Level) + " 0 R"; };
  std::string forms;  // the XObject resources naming them all
  for (int level = 1; level <= Levels; ++level) forms += "/F" + std::to_string(level) + " " + form(level) + " ";
  const std::string resources = "/XObject << " + forms + ">>";
  std::string pageResources = resources, content = "q /F1 Do Q", annots, used;
  switch (Reach) {
    case TReach::Page: used = "null"; break;
    case TReach::Annotation:
      content = "";
      annots = " /Annots [5 0 R]";
      used = "<< /Type /Annot /Subtype /Square /Rect [0 0 612 792] /AP << /N " + form(1) + " >> >>";
      break;
    case TReach::PatternCell:
      content = "/Pattern cs /P0 scn 0 0 612 792 re f";
      pageResources += " /Pattern << /P0 5 0 R >>";
      used = StreamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] "
                          "/XStep 612 /YStep 792 /Resources << " + resources + " >>",
                          "/F1 Do");
      break;
    case TReach::Glyph:
      content = "BT /T0 1 Tf 0 0 Td (a) Tj ET";
      pageResources += " /Font << /T0 5 0 R >>";
      used = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a " + form(Levels + 1) + " >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
             "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << " + resources + " >> >>";
      break;
    case TReach::SoftMask:
      content = "/M0 gs 0 0 612 792 re f";
      pageResources += " /ExtGState << /M0 5 0 R >>";
      used = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " + form(1) + " >> >>";
      break;
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + pageResources +
          " >>" + annots + " >>",
      StreamObject("", content), used};
  for (int level = 1; level <= Levels; ++level) {
    std::string draws = "0 0 1 1 re f";
    if (level < Levels) {
      draws.clear();
      for (int i = 0; i < Times; ++i) draws += "/F" + std::to_string(level + 1) + " Do ";
    }
    // A soft mask's group is a transparency group.
    const std::string group =
        Reach == TReach::SoftMask && level == 1 ? " /Group << /Type /Group /S /Transparency /CS /DeviceGray >>" : "";
    objects.push_back(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792]" + group + " /Resources << " +
                                       resources + " >>",
                                   draws));
  }
  // The glyph's procedure draws the first form.
  if (Reach == TReach::Glyph) objects.push_back(StreamObject("", "1000 0 d0 /F1 Do"));
  return BuildPdf(objects);
}

// One page whose content is Count q without Q (then a fill), deflated twice.
inline std::string SavedStatesPdf(uint64_t Count) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                   StreamObject(FlateFilter(2), Repeated("q\n", Count * 2))});
}

// A page of Side x Side points whose content draws Levels transparency
// groups, each the next's caller, the innermost a half-transparent fill.
inline std::string NestedGroupsPdf(int Levels, double Side) {
  const std::string side = std::to_string(int64_t(Side));
  std::string forms;
  for (int level = 1; level <= Levels; ++level)
    forms += "/G" + std::to_string(level) + " " + std::to_string(4 + level) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
          "] /Contents 4 0 R /Resources << /XObject << " + forms + ">> >> >>",
      StreamObject("", "/G1 Do")};
  for (int level = 1; level <= Levels; ++level) {
    const std::string draws = level < Levels ? "/G" + std::to_string(level + 1) + " Do"
                                             : "/A0 gs 0.5 g 0 0 " + side + " " + side + " re f";
    objects.push_back(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 " + side + " " + side +
                                       "] /Group << /Type /Group /S /Transparency /I true /K true >> /Resources << "
                                       "/XObject << " + forms + ">> /ExtGState << /A0 << /ca 0.5 /BM /Multiply >> >> >>",
                                   draws));
  }
  return BuildPdf(objects);
}

// A JPEG 2000 codestream's main header declaring Side x Side pixels of 3
// 8-bit components (one tile, no decomposition levels: no smaller
// resolution to decode instead), the tile's one part with every packet
// empty, and its end.
inline std::string EmptyJpeg2000(uint32_t Side) {
  std::string j;
  auto u16 = [&](uint32_t v) {
    j += char(v >> 8);
    j += char(v & 255);
  };
  auto u32 = [&](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  u16(0xFF4F);  // SOC
  u16(0xFF51);  // SIZ
  u16(38 + 3 * 3);
  u16(0);
  u32(Side), u32(Side), u32(0), u32(0), u32(Side), u32(Side), u32(0), u32(0);
  u16(3);
  for (int c = 0; c < 3; ++c) j += "\x07\x01\x01";
  u16(0xFF52);  // COD
  u16(12);
  j += '\0';                  // Scod
  j += '\0', u16(1), j += '\1';  // progression, layers, colour transform
  j += std::string("\0\x04\x04", 3);  // no decomposition levels, code-block 64 x 64
  j += '\0', j += '\1';       // style, reversible 5-3
  u16(0xFF5C);  // QCD, no quantization: a byte for the one subband
  u16(3 + 1);
  j += char(0x40);
  j += char(0x48);
  // SOT: tile 0, its part 0 of 1; after SOD its 3 packets (a layer, a
  // resolution, 3 components), each empty: one zero byte.
  u16(0xFF90);
  u16(10);
  u16(0);
  u32(14 + 3);
  j += '\0', j += '\1';
  u16(0xFF93);  // SOD
  j += std::string(3, '\0');
  u16(0xFFD9);  // EOC
  return j;
}

inline std::string EmptyJpeg2000Pdf(uint32_t Side) {
  return OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(Side) + " /Height " +
                                      std::to_string(Side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                      "/Filter /JPXDecode",
                                  EmptyJpeg2000(Side)),
                     200, 200);
}

}  // namespace fixtures
