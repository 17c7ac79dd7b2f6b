// Rectangle helpers and 3x3 kernels.
//
//   SameColumnBand, SameRowBand, RectsOverlapVert, RectsIntersect
//   RectsOverlapPercent, RectInRect, RectsUnion
//   CreateKernel, SetKernel3x3, FreeKernel
//   TDIB::ImageRect
//   CopyWithMask
#include <algorithm>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

bool InRange(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

// The seven tests of one axis; for well-formed ranges they say that the
// closed ranges [a0, a1] and [b0, b1] overlap.
bool RangesShare(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  return InRange(a1, b0, b1) || InRange(a0, b0, b1) || (a0 >= b0 && a1 <= b1) ||
         (a0 <= b0 && a1 >= b1) || InRange(b1, a0, a1) || InRange(b0, a0, a1) ||
         (b0 >= a0 && b1 <= a1);
}

int32_t InclusiveArea(const TRect& R) {
  int32_t w = CheckedAdd<int32_t>(CheckedSub<int32_t>(R.Right, R.Left), 1);
  int32_t h = CheckedAdd<int32_t>(CheckedSub<int32_t>(R.Bottom, R.Top), 1);
  return CheckedMul<int32_t>(w, h);
}

}  // namespace

// ---- Rectangle predicates and measures -------------------------------------

bool SameColumnBand(const TRect& A, const TRect& B) {
  return RangesShare(A.Left, A.Right, B.Left, B.Right);
}

bool SameRowBand(const TRect& A, const TRect& B) {
  return RangesShare(A.Top, A.Bottom, B.Top, B.Bottom);
}

bool RectsOverlapVert(const TRect& A, const TRect& B) {
  return InRange(A.Top, B.Top, B.Bottom) || InRange(A.Bottom, B.Top, B.Bottom) ||
         InRange(B.Top, A.Top, A.Bottom) || InRange(B.Bottom, A.Top, A.Bottom);
}

// The seven tests are symmetric in A and B, so the pass with the two
// rectangles exchanged gives the same answer and is not repeated.
bool RectsIntersect(const TRect& A, const TRect& B) {
  return SameRowBand(A, B) && SameColumnBand(A, B);
}

double RectsOverlapPercent(const TRect& A, const TRect& B) {
  TRect I;
  IntersectRect(I, A, B);
  if (IsZeroRect(I)) return 0;
  int64_t areaA = InclusiveArea(A);
  int64_t areaB = InclusiveArea(B);
  int64_t areaI = InclusiveArea(I);
  int64_t smaller = areaA < areaB ? areaA : areaB;
  return double(FDiv<Extended>(Extended(100 * areaI), Extended(smaller)));
}

bool RectInRect(const TRect& A, const TRect& B) {
  return A.Left <= A.Right && A.Top <= A.Bottom && A.Left >= B.Left && A.Right <= B.Right &&
         A.Top >= B.Top && A.Bottom <= B.Bottom;
}

void RectsUnion(const TRect& A, const TRect& B, TRect& R) {
  R = TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

// ---- 3x3 kernels -----------------------------------------------------------

namespace {

// Checks the storage too, so that a hand-filled kernel cannot be overrun.
void RequireThreeByThree(const TKernel& K) {
  if (K.Width < 3 || K.Height < 3 || K.Values.size() < 3) throw ERangeError();
  for (int x = 0; x < 3; ++x)
    if (K.Values[x].size() < 3) throw ERangeError();
}

// Columns 0..2, each as its rows 0..2, for the presets 1..6.
constexpr double KernelPresets[6][3][3] = {
    {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}},
    {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}},
    {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}},
    {{1, 0, -1}, {2, 0, -2}, {1, 0, -1}},
    {{1, 1, 1}, {0, 0, 0}, {-1, -1, -1}},
    {{-1, 0, 1}, {-1, 0, 1}, {-1, 0, 1}},
};

}  // namespace

void CreateKernel(TKernel& K, int32_t Width, int32_t Height, uint8_t KernelType) {
  if (Width < 0 || Height < 0) throw ERangeError();
  bool preset = KernelType >= 1 && KernelType <= 6;
  if (preset && (Width < 3 || Height < 3)) throw ERangeError();
  K.Width = Width;
  K.Height = Height;
  K.Values.assign(size_t(Width), std::vector<double>(size_t(Height), 0.0));
  if (!preset) return;
  const auto& p = KernelPresets[KernelType - 1];
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) K.Values[x][y] = p[x][y];
}

void SetKernel3x3(TKernel& K, double V00, double V01, double V02, double V10, double V11, double V12,
                  double V20, double V21, double V22) {
  RequireThreeByThree(K);
  K.Values[0][0] = V00;
  K.Values[0][1] = V01;
  K.Values[0][2] = V02;
  K.Values[1][0] = V10;
  K.Values[1][1] = V11;
  K.Values[1][2] = V12;
  K.Values[2][0] = V20;
  K.Values[2][1] = V21;
  K.Values[2][2] = V22;
}

void FreeKernel(TKernel& K) {
  K.Values.clear();
  K.Values.shrink_to_fit();
  K.Width = 0;
  K.Height = 0;
}

// ---- The image's rectangle ---------------------------------------------------

TRect TDIB::ImageRect() const {
  return TRect{0, 0, CheckedCast<int32_t>(CheckedSub<uint32_t>(Width(), 1)),
               CheckedCast<int32_t>(CheckedSub<uint32_t>(Height(), 1))};
}

// ---- Masked copy -----------------------------------------------------------

// Notes:
//  1. A 24-bit copy by colour stores the same three bytes as a copy by pixel
//     value, so every depth copies raw values, bound once per image.
//  2. The mask may be smaller than the copied area: pixels it does not cover
//     count as unset instead of being read past its rows.
std::unique_ptr<TDIB> CopyWithMask(const TDIB& Source, const TDIB* Mask, const TRect& Area) {
  auto result = std::make_unique<TDIB>();
  result->New(CheckedSub<int32_t>(Area.Right, Area.Left), CheckedSub<int32_t>(Area.Bottom, Area.Top),
              Source.PixelFormat(), Source.XResolution(), Source.YResolution());
  result->FillAll(255);
  const uint32_t w = std::min(Source.Width(), result->Width());
  const uint32_t h = std::min(Source.Height(), result->Height());
  if (w == 0 || h == 0) return result;
  const uint32_t white = Source.BitCount() == 24 ? 0xFFFFFFu : 255u;
  const bool hasMask = Mask != nullptr && !Mask->Empty() && Mask->Width() > 0;
  const uint32_t maskH = hasMask ? std::min(h, Mask->Height()) : 0;
  const uint32_t maskW = hasMask ? std::min(w, Mask->Width()) : 0;
  DispatchBitCount(Source.BitCount(), [&](auto px) {
    auto copyRows = [&](auto maskPx) {
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = Source.ScanLine(int32_t(y));
        uint8_t* dst = result->ScanLine(int32_t(y));
        const uint8_t* mrow = y < maskH ? Mask->ScanLine(int32_t(y)) : nullptr;
        const uint32_t mw = mrow ? maskW : 0;
        for (uint32_t x = 0; x < w; ++x) {
          const bool masked = x < mw && maskPx.Get(mrow, x) != 0;
          px.Set(dst, x, masked ? white : px.Get(src, x));
        }
      }
    };
    if (hasMask) DispatchBitCount(Mask->BitCount(), copyRows);
    else copyRows(PixelRow<8>{});
  });
  return result;
}

}  // namespace newvcl32
