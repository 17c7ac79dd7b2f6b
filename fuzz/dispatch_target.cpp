// The format-detecting entry points under the fuzzer: the page count, then
// the first and the second page (or embedded image) by the first bytes.
#include <cstdint>

#include "FuzzCommon.h"

using namespace newvcl32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::TMemoryStream in = fuzz::StreamOf(data, size);
  fuzz::Guarded([&] { TDIB::CountPagesFromStream(in, false); });
  for (int32_t page = 0; page < 2; ++page) {
    in.Seek(0, vcl::soBeginning);
    TDIB d;
    if (!fuzz::Guarded([&] { d.LoadFromStream(in, page); })) continue;
    volatile uint64_t sink = fuzz::TouchEveryPixel(d);
    (void)sink;
  }
  return 0;
}
