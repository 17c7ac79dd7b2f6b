// One reader under the fuzzer: the target is built once per format, the
// format picked by FUZZ_FORMAT (bmp, tiff, jpeg, png, gif, jpeg2000). When
// the data loads, every pixel is read and the image is written back in its
// own format to a memory stream.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"

using namespace newvcl32;

namespace {

#define FUZZ_BMP 1
#define FUZZ_TIFF 2
#define FUZZ_JPEG 3
#define FUZZ_PNG 4
#define FUZZ_GIF 5
#define FUZZ_JPEG2000 6

void Load(TDIB& d, vcl::TStream& in) {
#if FUZZ_FORMAT == FUZZ_BMP
  d.LoadBMPFromStream(in);
#elif FUZZ_FORMAT == FUZZ_TIFF
  // Every page, so that the directory walk of multi-page files is reached.
  const int32_t pages = TDIB::CountTIFFPagesFromStream(in);
  for (int32_t p = 0; p < pages && p < 8; ++p) {
    in.Seek(0, vcl::soBeginning);
    int32_t rows = 0;
    d.LoadTIFFFromStream(in, p, &rows, nullptr);
  }
#elif FUZZ_FORMAT == FUZZ_JPEG
  d.LoadJPEGFromStream(in);
#elif FUZZ_FORMAT == FUZZ_PNG
  d.LoadPNGFromStream(in);
#elif FUZZ_FORMAT == FUZZ_GIF
  d.LoadGIFFromStream(in);
#elif FUZZ_FORMAT == FUZZ_JPEG2000
  d.LoadJPEG2000FromStream(in);
#else
#error "FUZZ_FORMAT names no reader"
#endif
}

void SaveBack(TDIB& d, vcl::TStream& out) {
#if FUZZ_FORMAT == FUZZ_BMP
  d.SaveBMPToStream(out);
#elif FUZZ_FORMAT == FUZZ_TIFF
  d.SaveTIFFToStream(out, false, tcDefault, 0, std::string());
#elif FUZZ_FORMAT == FUZZ_JPEG
  d.SaveJPEGToStream(out, false, 75);
#elif FUZZ_FORMAT == FUZZ_PNG
  d.SavePNGToStream(out);
#elif FUZZ_FORMAT == FUZZ_GIF
  d.SaveGIFToStream(out);
#elif FUZZ_FORMAT == FUZZ_JPEG2000
  d.SaveJPEG2000ToStream(out, true, 100);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::TMemoryStream in = fuzz::StreamOf(data, size);
  TDIB d;
  if (!fuzz::Guarded([&] { Load(d, in); })) return 0;
  if (d.Width() == 0 || d.Height() == 0) return 0;
  volatile uint64_t sink = fuzz::TouchEveryPixel(d);
  (void)sink;
  vcl::TMemoryStream out;
  fuzz::Guarded([&] { SaveBack(d, out); });
  return 0;
}
