// The quality engine with default parameters on whatever image the format
// dispatch loads, as the program runs it after Open and "Process !". Images
// above a few megapixels are skipped so that an input is judged on what it
// exercises, not on how long a big page takes.
#include <cstdint>

#include "FuzzCommon.h"
#include "iqa/IQACore.h"

using namespace newvcl32;

namespace {
constexpr uint64_t kMaxPixels = 4u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::TMemoryStream in = fuzz::StreamOf(data, size);
  TDIB d;
  if (!fuzz::Guarded([&] { d.LoadFromStream(in); })) return 0;
  if (d.Width() == 0 || d.Height() == 0) return 0;
  if (uint64_t(d.Width()) * d.Height() > kMaxPixels) return 0;
  fuzz::Guarded([&] {
    iqa::TQC qc;
    qc.FParameters.ProcessBackAlso = 1;
    qc.Execute(d, &d, std::string());
  });
  return 0;
}
