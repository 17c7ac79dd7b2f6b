// Small PDF files built in code, for the PDF tests.
//
//   BuildPdf      objects numbered from 1 in the order given (object 1 the
//                 catalog), with their cross-reference table and trailer
//   StreamObject  a stream object's text from its dictionary entries and data
//   TPdfPage, ImagePdf   pages that each draw one image
//   Shade         a pixel's colour whatever the image's format
//   ThreePagePdf  three empty pages of an inch
//   StreamOf, BytesOf  a memory stream holding bytes, and back
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "DIBUnit.h"

namespace fixtures {

inline std::string BuildPdf(const std::vector<std::string>& objects, const std::string& trailerExtra = "",
                            const std::string& version = "1.4") {
  std::string pdf = "%PDF-" + version + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline std::string StreamObject(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page of Width x Height points that draws its image over DrawWidth x
// DrawHeight points (the whole page when 0).
struct TPdfPage {
  double Width, Height;
  int Rotate;
  std::string ImageEntries;  // the image dictionary's entries but /Length
  std::string ImageData;
  double DrawWidth = 0, DrawHeight = 0;
};

// Objects: 1 catalog, 2 page tree, then page, content and image of each
// page; Extra objects follow (their numbers from 3 + 3 x pages on).
inline std::string ImagePdf(const std::vector<TPdfPage>& pages, const std::vector<std::string>& extra = {},
                            const std::string& catalogExtra = "", const std::string& trailerExtra = "") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>", ""};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const TPdfPage& p = pages[i];
    const size_t page = 3 + 3 * i;
    kids += std::to_string(page) + " 0 R ";
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", p.Width, p.Height);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Rotate " +
                      std::to_string(p.Rotate) + " /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(page + 2) + " 0 R >> >> >>");
    char draw[128];
    std::snprintf(draw, sizeof draw, "q %g 0 0 %g 0 0 cm /Im0 Do Q", p.DrawWidth > 0 ? p.DrawWidth : p.Width,
                  p.DrawHeight > 0 ? p.DrawHeight : p.Height);
    objects.push_back(StreamObject("", draw));
    objects.push_back(StreamObject("/Type /XObject /Subtype /Image " + p.ImageEntries, p.ImageData));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects.insert(objects.end(), extra.begin(), extra.end());
  return BuildPdf(objects, trailerExtra);
}

// Red, green and blue of a pixel (palette images through their palette).
inline uint32_t Shade(const newvcl32::TDIB& d, int32_t x, int32_t y) {
  const uint32_t v = uint32_t(d.GetPixelValue(x, y));
  if (d.BitCount() <= 8) {
    const vcl::RGBQUAD q = d.PaletteEntry(int32_t(v));
    return uint32_t(q.rgbRed) + uint32_t(q.rgbGreen) * 256 + uint32_t(q.rgbBlue) * 65536;
  }
  return v & 0xFFFFFF;
}

// Three empty pages of an inch.
inline std::string ThreePagePdf() {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>";
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                   page, page, page});
}

inline vcl::TMemoryStream StreamOf(const std::string& Bytes) {
  vcl::TMemoryStream s;
  s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  return s;
}

inline std::string BytesOf(vcl::TMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), size_t(Stream.Size()));
}

}  // namespace fixtures
