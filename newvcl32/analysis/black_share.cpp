// Black share and page tests.
//
//   CountBlackPixels             black pixels of an inclusive rectangle (1, 8, 24 bits)
//   CountBlackPixelsPercentage   their share of the rectangle, in percent
//   IsBlank, IsBlack             page tests: enough white (dark) and no large
//                                dark (white) element
//
// Notes
//  1. Black follows the row profile's rule: the black value on 1-bit images,
//     the dark half of the levels on 8-bit images, (R + G + B) div 3 up to 127
//     on 24-bit images. Other formats have no such profile and are refused.
//  2. The page tests' margins are asymmetric: Right = Width - mx and
//     Bottom = Height - my, one pixel narrower than the left and top ones.
#include <algorithm>
#include <memory>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr const char* kBlackFormats = "This operation requires 1, 8 or 24 bit per pixel bitmap !";

// The rectangle a page test looks at.
TRect PageTestRect(const TDIB& dib, int32_t skipEdgePixel) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();  // Width - 1, Height - 1 of nothing
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  if (skipEdgePixel == 0) return TRect{0, 0, w - 1, h - 1};
  int32_t mx = skipEdgePixel, my = skipEdgePixel;
  if (skipEdgePixel < 0) {
    mx = int32_t(Round(Extended(w) * -Extended(skipEdgePixel) / 100));
    my = int32_t(Round(Extended(h) * -Extended(skipEdgePixel) / 100));
  }
  mx = std::min(mx, w / 3);
  my = std::min(my, h / 3);
  return TRect{mx, my, std::min(w - mx, w - 1), std::min(h - my, h - 1)};
}

// The shared page test. `dark` selects IsBlack: the levels up to Otsu's
// threshold are counted, and white elements are looked for.
bool PageTest(const TDIB& dib, float percent, int32_t maxElement, int32_t skipEdgePixel, bool dark) {
  const TRect r = PageTestRect(dib, skipEdgePixel);
  const THistoValues histo = dib.CalcHisto(r.Left, r.Top, r.Right, r.Bottom, gcWeighed);
  const int32_t t = OtsuThreshold(histo, 0);
  int64_t count = 0;
  for (int32_t i = 0; i < 256; ++i)
    if ((i <= t) == dark) count += histo[size_t(i)];
  const int64_t area = int64_t(r.Right - r.Left + 1) * int64_t(r.Bottom - r.Top + 1);
  if (count < Round(Extended(area) * Extended(percent) / 100)) return false;
  if (maxElement <= 0) return true;

  std::unique_ptr<TDIB> binarised;
  const TDIB* work = &dib;
  if (dib.PixelFormat() != pf1bit) {
    binarised = dib.Duplicate();
    binarised->Threshold(uint8_t(t), true, 0, 255);
    work = binarised.get();
  }
  TBlobList elements;
  work->SegmentBlobRect(r, maxElement, maxElement, 0, 0, &elements, dark ? work->GetWhiteValue() : work->GetBlackValue());
  return elements.Count() == 0;
}

}  // namespace

int32_t TDIB::CountBlackPixels(TRect TheRect) const {
  if (PixelFormat() != pf1bit && PixelFormat() != pf8bit && PixelFormat() != pf24bit)
    throw Exception(kBlackFormats);
  const PIntArray profile = CreateXHistBlack(TheRect, true);
  const int64_t rows = int64_t(TheRect.Bottom) - TheRect.Top + 1;
  if (rows <= 0) return 0;
  if (!profile) throw Exception(kBlackFormats);
  int32_t total = 0;
  for (int64_t i = 0; i < rows; ++i) total = CheckedAdd(total, profile[size_t(i)]);
  return total;
}

double TDIB::CountBlackPixelsPercentage(TRect TheRect) const {
  const int32_t black = CountBlackPixels(TheRect);
  const int32_t area = CheckedMul(CheckedAdd(CheckedSub(TheRect.Right, TheRect.Left), 1),
                                  CheckedAdd(CheckedSub(TheRect.Bottom, TheRect.Top), 1));
  return double(FDiv(Extended(black), Extended(area)) * 100);
}

bool TDIB::IsBlank(float PercentualeMinimaBianco, int32_t MaxSizeBlackElement, int32_t SkipEdgePixel) const {
  return PageTest(*this, PercentualeMinimaBianco, MaxSizeBlackElement, SkipEdgePixel, false);
}

bool TDIB::IsBlack(float PercentualeMinimaNero, int32_t MaxSizeWhiteElement, int32_t SkipEdgePixel) const {
  return PageTest(*this, PercentualeMinimaNero, MaxSizeWhiteElement, SkipEdgePixel, true);
}

}  // namespace newvcl32
