// Shared steps of the local binarisations (threshold_local.cpp,
// threshold_deviation.cpp): the conversion to 8-bit gray, the global level
// that decides where the local test says nothing, and the size checks.
#pragma once

#include <algorithm>
#include <memory>

#include "DIBUnit.h"

namespace newvcl32::local_threshold {

inline constexpr const char* kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";
inline constexpr const char* kBadArea = "Bad AreaW or AreaH value";

// Any format but pf8bit becomes 8-bit gray in place.
inline void MakeGray8(TDIB& dib) {
  if (dib.PixelFormat() == pf8bit) return;
  dib.SetPixelFormat(pf8bit);
  dib.ConvertToGrayScale();
  if (dib.PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
}

// The pixel loops count to Width - 1 and Height - 1 with overflow checking.
inline void RequireRowsAndColumns(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

// Otsu's level of the whole image's weighed gray histogram.
inline int32_t AutoLevel(const TDIB& dib) { return OtsuThreshold(dib.CalcHisto(0, 0, 0, 0, gcWeighed), 0); }

// Brightness capped at 255; negative: the automatic level, else 255 - Brightness.
inline int32_t GlobalLevel(const TDIB& dib, int32_t Brightness) {
  Brightness = std::min(Brightness, 255);
  return Brightness < 0 ? AutoLevel(dib) : 255 - Brightness;
}

inline THistoValues StrongDeltaHisto(const TDIB& dib) {
  THistoValues h{};
  dib.CalcDeltaHistoStrong(h);
  return h;
}

// A new 8-bit image of the size and resolution of `like`.
inline std::unique_ptr<TDIB> NewGray8Like(const TDIB& like) {
  auto d = std::make_unique<TDIB>();
  d->New(int32_t(like.Width()), int32_t(like.Height()), pf8bit, like.XResolution(), like.YResolution());
  return d;
}

}  // namespace newvcl32::local_threshold
