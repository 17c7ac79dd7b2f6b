// Small PDF files that ask a reader for far more work than their size:
// each one a few hundred bytes to a few hundred KB.
//
//   DeflateZeros         Count zero bytes deflated once or twice, made
//                        without holding them
//   ExpandingImagePdf    a short image whose samples widen on decoding
//   ObjectStreamBombPdf  the page tree inside an object stream of zeros
//   RepeatedPagePdf      a page tree naming one page Count times
//   PredictorColumnsPdf  a 4 x 4 image whose predictor claims 2^31 - 1 columns
//   MetadataBombPdf      an XMP stream of zeros
//   Jbig2GlobalsBombPdf  a JBIG2 image whose global segments are zeros
//   HugeImagePdf         a page drawing an image of Side x Side pixels
//   HugeCcittPdf         the same with CCITT data
//   ContentBombPdf       a page whose content decodes to Count zero bytes
//   DeflateAroundZeros   a text between runs of zero bytes, deflated twice
//   PlacedImagePdf       a page drawing an image without a resolution of its
//                        own, the drawing among megabytes of zeros
//   HiddenStreamBombPdf  a page keeping (not drawing) a stream of zeros
//   Repeated             Count bytes of Text over and over, deflated twice
//                        without holding them
//   DrawingBombPdf       a page whose content repeats drawing operators (with
//                        the resources and objects they use) to Count bytes
//   DrawingBombs         such pages: fills, clips, a shading, a tiling
//                        pattern, a Type3 glyph, all within the checks
//   XRefEntry            one row of a cross-reference stream, /W [1 4 2]
//   XRefStreamBombPdf    one page whose cross-reference stream goes on with
//                        zero bytes (free objects) after its true rows
//   WithSectionChain     a classic section, then more that list nothing
//   ClassicChainPdf      one page, then classic sections that list nothing
//   HybridXRefPdf        one page listed by a classic section, followed by
//                        sections each naming one cross-reference stream of
//                        zeros again through /XRefStm
//   EncryptInObjectStreamPdf  an encryption dictionary inside an object
//                        stream of zeros
//   FlateBeforeDctPdf    a 10 x 10 DCT image whose data, before the DCT
//                        decoder, is zeros deflated twice
//   kSwallowingFilters, SwallowedWhiteSpace  a chain whose last filter
//                        (hexadecimal digits) swallows the white space two
//                        Flate stages make, and its data
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_fixtures.h"

namespace fixtures {

// Deflates the output of Source (called with a buffer until it gives 0 bytes).
template <class F>
std::string DeflateFrom(F&& Source) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string out;
  std::vector<unsigned char> in(1 << 20), buffer(1 << 16);
  for (;;) {
    const size_t got = Source(in.data(), in.size());
    z.next_in = in.data();
    z.avail_in = uInt(got);
    const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

inline std::string Deflate(const std::string& Data) {
  size_t at = 0;
  return DeflateFrom([&](unsigned char* b, size_t n) {
    const size_t k = std::min(n, Data.size() - at);
    std::memcpy(b, Data.data() + at, k);
    at += k;
    return k;
  });
}

// Count zero bytes deflated Times (1 or 2) times.
inline std::string DeflateZeros(uint64_t Count, int Times) {
  uint64_t left = Count;
  std::string once = DeflateFrom([&](unsigned char* b, size_t n) {
    const size_t k = size_t(std::min<uint64_t>(n, left));
    std::memset(b, 0, k);
    left -= k;
    return k;
  });
  return Times == 1 ? once : Deflate(once);
}

inline std::string FlateFilter(int Times) {
  return Times == 1 ? "/Filter /FlateDecode" : "/Filter [/FlateDecode /FlateDecode]";
}

// One page of Width x Height points drawing /Im0 over it; Image is the image
// object's text.
inline std::string OneImagePdf(const std::string& Image, double Width = 612, double Height = 792,
                               const std::vector<std::string>& Extra = {}) {
  char draw[96];
  std::snprintf(draw, sizeof draw, "q %g 0 0 %g 0 0 cm /Im0 Do Q", Width, Height);
  char box[64];
  std::snprintf(box, sizeof box, "[0 0 %g %g]", Width, Height);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
          " /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
      StreamObject("", draw), Image};
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(objects);
}

// Bpc bits per component in Space, Width x Height, its Flate data empty.
inline std::string ExpandingImagePdf(int Bpc, const std::string& Space, int64_t Width, int64_t Height) {
  return OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(Width) + " /Height " +
                                      std::to_string(Height) + " /ColorSpace " + Space + " /BitsPerComponent " +
                                      std::to_string(Bpc) + " /Filter /FlateDecode",
                                  Deflate(std::string())));
}

// Objects 1 to 3 (catalog, page, content) stored plainly; the page tree
// (object 6) inside object stream 4, which declares Objects objects and
// holds Zeros zero bytes deflated twice; object 5 the cross-reference stream.
inline std::string ObjectStreamBombPdf(uint64_t Zeros, int64_t Objects = 100000000) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 6 0 R >>");
  add("<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
  add(StreamObject("", "0 0 m"));
  add(StreamObject("/Type /ObjStm /N " + std::to_string(Objects) + " /First 20 " + FlateFilter(2),
                   DeflateZeros(Zeros, 2)));
  offsets.push_back(pdf.size());
  std::string table;
  auto entry = [&](int type, uint32_t field2, uint16_t field3) {
    table += char(type);
    for (int s = 24; s >= 0; s -= 8) table += char((field2 >> s) & 255);
    table += char(field3 >> 8);
    table += char(field3 & 255);
  };
  entry(0, 0, 65535);
  for (size_t i = 0; i < 5; ++i) entry(1, uint32_t(offsets[i]), 0);
  entry(2, 4, 0);
  pdf += "5 0 obj\n" +
         StreamObject("/Type /XRef /Size 7 /W [1 4 2] /Index [0 7] /Root 1 0 R", table) + "\nendobj\n";
  pdf += "startxref\n" + std::to_string(offsets[4]) + "\n%%EOF\n";
  return pdf;
}

// A page tree whose one node names page 3 Count times.
inline std::string RepeatedPagePdf(int64_t Count) {
  std::string kids;
  kids.reserve(size_t(Count) * 6);
  for (int64_t i = 0; i < Count; ++i) kids += "3 0 R ";
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Count) + " >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
}

inline std::string PredictorColumnsPdf() {
  return OneImagePdf(StreamObject(
      "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2147483647 >>",
      Deflate(std::string(20, '\0'))));
}

inline std::string MetadataBombPdf(uint64_t Zeros) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                   StreamObject("/Type /Metadata /Subtype /XML " + FlateFilter(2), DeflateZeros(Zeros, 2))});
}

inline std::string Jbig2GlobalsBombPdf(uint64_t Zeros) {
  return OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>",
                                  std::string(16, '\0')),
                     612, 792, {StreamObject(FlateFilter(2), DeflateZeros(Zeros, 2))});
}

inline std::string HugeImagePdf(int64_t Side) {
  return ExpandingImagePdf(8, "/DeviceGray", Side, Side);
}

inline std::string HugeCcittPdf(int64_t Side) {
  const std::string side = std::to_string(Side);
  return OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
                                      " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                                      "/DecodeParms << /K -1 /Columns " + side + " /Rows " + side + " >>",
                                  std::string(64, '\0')));
}

inline std::string ContentBombPdf(uint64_t Zeros) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                   StreamObject(FlateFilter(2), DeflateZeros(Zeros, 2))});
}

// Text after Before zero bytes and before After zero bytes, deflated twice,
// made without holding the zeros.
inline std::string DeflateAroundZeros(uint64_t Before, const std::string& Text, uint64_t After) {
  const uint64_t total = Before + Text.size() + After;
  uint64_t at = 0;
  const std::string once = DeflateFrom([&](unsigned char* b, size_t n) {
    const size_t k = size_t(std::min<uint64_t>(n, total - at));
    std::memset(b, 0, k);
    for (size_t i = 0; i < Text.size(); ++i)
      if (Before + i >= at && Before + i < at + k) b[Before + i - at] = uint8_t(Text[i]);
    at += k;
    return k;
  });
  return Deflate(once);
}

// Count bytes of Text repeated, deflated twice.
inline std::string Repeated(const std::string& Text, uint64_t Count) {
  uint64_t left = Count, at = 0;
  const std::string once = DeflateFrom([&](unsigned char* b, size_t n) {
    const size_t k = size_t(std::min<uint64_t>(n, left));
    for (size_t i = 0; i < k; ++i) b[i] = static_cast<unsigned char>(Text[(at + i) % Text.size()]);
    at += k;
    left -= k;
    return k;
  });
  return Deflate(once);
}

// A page of 612 x 792 points drawing a 100 x 50 gray image, whose data
// states no resolution, at 200 x 100 points: 36 dpi as drawn. The drawing
// comes after Before zero bytes (in a content part of their own when
// SeparatePart) and before After zero bytes.
inline std::string PlacedImagePdf(uint64_t Before, uint64_t After, bool SeparatePart) {
  const std::string draw = "q 200 0 0 100 0 0 cm /Im0 Do Q\n";
  std::string samples(5000, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i % 7 * 30);
  const std::string filter = FlateFilter(2);
  return BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::string(SeparatePart ? "[4 0 R 6 0 R]" : "4 0 R") + " /Resources << /XObject << /Im0 5 0 R >> >> >>",
       SeparatePart ? StreamObject(filter, DeflateAroundZeros(Before, "", 0))
                    : StreamObject(filter, DeflateAroundZeros(Before, draw, After)),
       StreamObject("/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Filter /FlateDecode",
                    Deflate(samples)),
       SeparatePart ? StreamObject(filter, DeflateAroundZeros(0, draw, After)) : "null"});
}

// A page that draws nothing, keeping in its /PieceInfo a stream of Count
// zero bytes deflated twice: neither rendering nor extraction reaches it.
inline std::string HiddenStreamBombPdf(uint64_t Count) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /PieceInfo << /Kept << /Private 4 0 R >> "
                   ">> >>",
                   StreamObject(FlateFilter(2), DeflateZeros(Count, 2))});
}

// One page of 612 x 792 points whose content is Operators repeated to Count
// bytes, with Resources (a dictionary's entries) and objects 5 on.
inline std::string DrawingBombPdf(const std::string& Operators, uint64_t Count, const std::string& Resources = "",
                                  const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + Resources + " >> >>",
      StreamObject(FlateFilter(2), Repeated(Operators, Count))};
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(objects);
}

struct TDrawingBomb {
  std::string Name, Pdf;
};

// Pages of a few KB that pass every check before drawing (their content,
// fonts, patterns and shadings are well within the bounds) yet keep poppler
// drawing for hours: the work grows with the pixels each operator covers,
// not with the bytes it takes.
inline std::vector<TDrawingBomb> DrawingBombs(uint64_t Count = uint64_t(100) << 20) {
  const std::string fill = "0 0 612 792 re f\n";
  // A shading whose colour is a PostScript function, evaluated for every
  // pixel each time the page is shaded.
  const std::string shading =
      "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 612 0 792] /Function 6 0 R >>";
  const std::string function = StreamObject(
      "/FunctionType 4 /Domain [0 612 0 792] /Range [0 1 0 1 0 1]",
      "{ 2 copy mul sin abs 3 1 roll 2 copy add cos abs 3 1 roll sub sin abs }");
  // A tiling pattern whose cell is a hundredth of a point: the page holds
  // billions of cells.
  const std::string pattern = StreamObject(
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] /XStep 0.01 /YStep 0.01 "
      "/Resources << >>",
      "0 0 0.005 0.005 re f");
  // A Type3 glyph that fills the page a thousand times, not cached (d0).
  std::string glyph = "1000 0 d0\n";
  for (int i = 0; i < 1000; ++i) glyph += "0 0 612 792 re f\n";
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 612 792] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
      "/Widths [0] /Resources << >> >>";
  return {
      {"full-page fills", DrawingBombPdf(fill, Count)},
      {"clips", DrawingBombPdf("0 0 612 792 re W n 0 0 612 792 re f\n", Count)},
      {"shading", DrawingBombPdf("/Sh0 sh\n", Count, "/Shading << /Sh0 5 0 R >>", {shading, function})},
      {"tiling pattern", DrawingBombPdf("/Pattern cs /P0 scn 0 0 612 792 re f\n", Count,
                                        "/Pattern << /P0 5 0 R >>", {pattern})},
      {"Type3 glyph", DrawingBombPdf("BT /F0 1000 Tf 0 0 Td (aaaaaaaaaaaaaaaa) Tj ET\n", Count,
                                     "/Font << /F0 5 0 R >>", {font, StreamObject("", glyph)})},
  };
}

inline std::string XRefEntry(int Type, uint32_t Field2, uint16_t Field3) {
  std::string row(1, char(Type));
  for (int s = 24; s >= 0; s -= 8) row += char((Field2 >> s) & 255);
  return row + char(Field3 >> 8) + char(Field3 & 255);
}

// A PDF 1.5 header and objects 1 to 3 (catalog, page tree, one page), with
// each object's offset in Offsets; the cross-reference is left to the caller.
inline std::string OnePageObjects(std::vector<size_t>& Offsets) {
  std::string pdf = "%PDF-1.5\n";
  for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}) {
    Offsets.push_back(pdf.size());
    pdf += std::to_string(Offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  return pdf;
}

// Catalog, page tree and page (objects 1 to 3), and object 4 the
// cross-reference stream: its rows for objects 0 to 4, then Zeros zero
// bytes (rows of free objects, all listed by /Size), deflated twice.
// Entries, when given, stand in the stream's dictionary instead.
inline std::string XRefStreamBombPdf(uint64_t Zeros, const std::string& Entries = "") {
  std::vector<size_t> offsets;
  std::string pdf = OnePageObjects(offsets);
  const size_t xref = pdf.size();
  std::string rows = XRefEntry(0, 0, 65535);
  for (size_t offset : offsets) rows += XRefEntry(1, uint32_t(offset), 0);
  rows += XRefEntry(1, uint32_t(xref), 0);
  uint64_t left = Zeros;
  size_t at = 0;
  const std::string once = DeflateFrom([&](unsigned char* b, size_t n) {
    size_t k = std::min(n, rows.size() - at);
    std::memcpy(b, rows.data() + at, k);
    at += k;
    const size_t z = size_t(std::min<uint64_t>(n - k, left));
    std::memset(b + k, 0, z);
    left -= z;
    return k + z;
  });
  const std::string size = std::to_string(5 + Zeros / 7);
  pdf += "4 0 obj\n" +
         StreamObject(Entries.empty() ? "/Type /XRef /Root 1 0 R /Size " + size + " /W [1 4 2] " + FlateFilter(2)
                                      : Entries,
                      Deflate(once)) +
         "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Pdf ends with objects 1 to 3 at Offsets, then a classic section listing
// them, then Sections more classic sections listing nothing, each with
// Keys and naming the section before through /Prev (the last through
// LastPrev when given).
inline std::string WithSectionChain(std::string Pdf, const std::vector<size_t>& Offsets, int Size, int Sections,
                                    const std::string& Keys, const std::string& LastPrev = "") {
  size_t previous = Pdf.size();
  Pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : Offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    Pdf += entry;
  }
  const std::string trailer = "trailer\n<< /Size " + std::to_string(Size) + " /Root 1 0 R";
  Pdf += trailer + " >>\n";
  for (int i = 0; i < Sections; ++i) {
    const size_t here = Pdf.size();
    const std::string prev = i + 1 == Sections && !LastPrev.empty() ? LastPrev : std::to_string(previous);
    Pdf += "xref\n0 0\n" + trailer + Keys + " /Prev " + prev + " >>\n";
    previous = here;
  }
  return Pdf + "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
}

// Objects 1 to 3 as above in a classic section, object 4 a
// cross-reference stream of Zeros zero bytes (deflated once), then Sections
// more classic sections, each naming object 4 through /XRefStm and the
// section before through /Prev.
// Count is the entries the stream's /Index declares (by default all its
// rows), Keys more of its dictionary.
inline std::string HybridXRefPdf(int Sections, uint64_t Zeros, int64_t Count = -1, const std::string& Keys = "") {
  std::vector<size_t> offsets;
  std::string pdf = OnePageObjects(offsets);
  const size_t stream = pdf.size();
  pdf += "4 0 obj\n" +
         StreamObject("/Type /XRef /Size 5 /W [1 4 2] /Index [4 " +
                          std::to_string(Count < 0 ? int64_t(Zeros / 7) : Count) + "] /Filter /FlateDecode" + Keys,
                      DeflateZeros(Zeros, 1)) +
         "\nendobj\n";
  return WithSectionChain(pdf, offsets, 5, Sections, " /XRefStm " + std::to_string(stream));
}

// Objects 1 to 3 in a classic section, then Sections more classic sections
// listing nothing, each naming the one before through /Prev (the last
// through LastPrev when given).
inline std::string ClassicChainPdf(int Sections, const std::string& LastPrev = "") {
  std::vector<size_t> offsets;
  std::string pdf = OnePageObjects(offsets);
  return WithSectionChain(pdf, offsets, 4, Sections, "", LastPrev);
}

// Page tree and page (objects 2 and 3) stored plainly; the encryption
// dictionary (object 1) first in object stream 4, which goes on with Zeros
// zero bytes, deflated twice; object 5 the cross-reference stream.
inline std::string EncryptInObjectStreamPdf(uint64_t Zeros) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& Number, const std::string& Body) {
    offsets.push_back(pdf.size());
    pdf += Number + " 0 obj\n" + Body + "\nendobj\n";
  };
  add("2", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("3", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  add("4", StreamObject("/Type /ObjStm /N 1 /First 4 " + FlateFilter(2),
                        DeflateAroundZeros(0, "1 0 << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>", Zeros)));
  const size_t xref = pdf.size();
  const std::string rows = XRefEntry(0, 0, 65535) + XRefEntry(2, 4, 0) + XRefEntry(1, uint32_t(offsets[0]), 0) +
                           XRefEntry(1, uint32_t(offsets[1]), 0) + XRefEntry(1, uint32_t(offsets[2]), 0) +
                           XRefEntry(1, uint32_t(xref), 0);
  pdf += "5 0 obj\n" +
         StreamObject("/Type /XRef /Size 6 /W [1 4 2] /Root 2 0 R /Encrypt 1 0 R /ID [<00> <00>]", rows) +
         "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A 10 x 10 gray image behind [/FlateDecode /FlateDecode /DCTDecode]: what
// reaches the DCT decoder is Zeros zero bytes.
inline std::string FlateBeforeDctPdf(uint64_t Zeros) {
  return OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 /Filter [/FlateDecode /FlateDecode /DCTDecode]",
                                  DeflateZeros(Zeros, 2)));
}

// A chain whose last stage gives nothing for the white space the two before
// it inflate to.
inline const std::string kSwallowingFilters = "/Filter [/FlateDecode /FlateDecode /ASCIIHexDecode]";

// Data for kSwallowingFilters: Hex (hexadecimal digits) after MiB mebibytes
// of white space, deflated twice. The white space is deflated a MiB at a
// time, each ended by a full flush, so that every MiB codes to the same
// bytes, made once: gigabytes of it cost the test milliseconds.
inline std::string SwallowedWhiteSpace(uint64_t MiB, const std::string& Hex = std::string()) {
  const std::vector<unsigned char> spaces(size_t(1) << 20, ' ');
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  auto code = [&](const unsigned char* In, size_t Size, int Flush) {
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    z.next_in = const_cast<unsigned char*>(In);
    z.avail_in = uInt(Size);
    int rc;
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      rc = deflate(&z, Flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (Flush == Z_FINISH && rc != Z_STREAM_END));
    return out;
  };
  std::string once = code(spaces.data(), spaces.size(), Z_FULL_FLUSH);
  const std::string again = code(spaces.data(), spaces.size(), Z_FULL_FLUSH);
  once.reserve(once.size() + again.size() * size_t(MiB) + Hex.size() + 64);
  for (uint64_t i = 1; i < MiB; ++i) once += again;
  std::string end = code(reinterpret_cast<const unsigned char*>(Hex.data()), Hex.size(), Z_FINISH);
  deflateEnd(&z);
  // The check value is of every byte coded, not of the two MiB the
  // compressor saw.
  const uLong mib = adler32(1, spaces.data(), uInt(spaces.size()));
  uLong check = mib;
  for (uint64_t i = 1; i < MiB; ++i) check = adler32_combine(check, mib, z_off_t(spaces.size()));
  check = adler32_combine(check, adler32(1, reinterpret_cast<const Bytef*>(Hex.data()), uInt(Hex.size())),
                          z_off_t(Hex.size()));
  end.resize(end.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) end += char((check >> shift) & 0xFF);
  return Deflate(once + end);
}

}  // namespace fixtures
