// The library's reading of one PDF file, for the corpus comparison
// (compare.py): its page count, its images' sizes, and each page drawn
// into a PPM file, or the failure's text.
//
//   main   pdf_corpus_tool FILE DPI OUTDIR [MAXPAGES]: lines "pages N",
//          "images N", "image I WxH" or "image I failed: TEXT", "page P ok"
//          or "page P failed: TEXT"; page P (from 1) in OUTDIR/page-P.ppm
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::string OneLine(std::string Text) {
  for (char& c : Text)
    if (c == '\n' || c == '\r') c = ' ';
  return Text;
}

uint32_t Rgb(const TDIB& Image, int32_t X, int32_t Y) {
  const uint32_t v = uint32_t(Image.GetPixelValue(X, Y));
  if (Image.BitCount() <= 8) {
    const vcl::RGBQUAD q = Image.PaletteEntry(int32_t(v));
    return uint32_t(q.rgbRed) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbBlue) << 16;
  }
  return v & 0xFFFFFF;
}

bool WritePpm(const TDIB& Image, const std::string& Path) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  const int32_t w = int32_t(Image.Width()), h = int32_t(Image.Height());
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::string row(size_t(w) * 3, '\0');
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = Rgb(Image, x, y);
      row[size_t(x) * 3] = char(c & 0xFF);
      row[size_t(x) * 3 + 1] = char((c >> 8) & 0xFF);
      row[size_t(x) * 3 + 2] = char((c >> 16) & 0xFF);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE DPI OUTDIR [MAXPAGES]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1], out = argv[3];
  const int32_t dpi = std::atoi(argv[2]);
  const int32_t maxPages = argc > 4 ? std::atoi(argv[4]) : 1 << 30;
  int32_t pages = 0, images = 0;
  try {
    pages = TDIB::CountPagesFromFile(file, false);
    std::printf("pages %d\n", pages);
  } catch (const std::exception& e) {
    std::printf("pages failed: %s\n", OneLine(e.what()).c_str());
    return 0;
  }
  try {
    images = TDIB::CountPagesFromFile(file, true);
    std::printf("images %d\n", images);
  } catch (const std::exception& e) {
    std::printf("images failed: %s\n", OneLine(e.what()).c_str());
  }
  for (int32_t i = 0; i < images && i < maxPages; ++i) {
    try {
      TDIB image;
      image.LoadFromFile(file, i, 0);
      std::printf("image %d %ux%u\n", i + 1, image.Width(), image.Height());
    } catch (const std::exception& e) {
      std::printf("image %d failed: %s\n", i + 1, OneLine(e.what()).c_str());
    }
  }
  for (int32_t p = 0; p < pages && p < maxPages; ++p) {
    try {
      TDIB page;
      page.LoadFromFile(file, p, dpi);
      if (!WritePpm(page, out + "/page-" + std::to_string(p + 1) + ".ppm")) throw std::runtime_error("cannot write");
      std::printf("page %d ok\n", p + 1);
    } catch (const std::exception& e) {
      std::printf("page %d failed: %s\n", p + 1, OneLine(e.what()).c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
