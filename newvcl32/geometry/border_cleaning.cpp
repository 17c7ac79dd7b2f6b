// Border cleaning, auto-crop and paper auto-size.
//
//   TDIB::AutoCrop         crop to the page inside a black border
//   TDIB::BorderIsBlack    are most of the outermost pixels black
//   TDIB::AutoSize         crop to the best fitting allowed paper size
#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TRect TDIB::AutoCrop(float MaxWhitePercent, int32_t MaxHoles) {
  const TRect r = FindBlackBorder(MaxWhitePercent, MaxHoles);
  if (r.Left < r.Right && r.Top < r.Bottom) Crop(r);
  return r;
}

// The four outer lines are sampled, the corners twice: 2 x (Width + Height)
// samples, of which more than half must be black.
bool TDIB::BorderIsBlack() const {
  const int64_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const uint32_t black = uint32_t(GetBlackValue());
  int64_t n = 0;
  DispatchBitCount(BitCount(), [&](auto px) {
    const uint8_t* top = ScanLine(0);
    const uint8_t* bottom = ScanLine(int32_t(h - 1));
    for (uint32_t x = 0; x < uint32_t(w); ++x) n += int64_t(px.Get(bottom, x) == black) + int64_t(px.Get(top, x) == black);
    for (int32_t y = 0; y < int32_t(h); ++y) {
      const uint8_t* row = ScanLine(y);
      n += int64_t(px.Get(row, 0) == black) + int64_t(px.Get(row, uint32_t(w - 1)) == black);
    }
  });
  return n > w + h;
}

// Notes
//  1. A page without content (every line of FindWhiteBorder a margin line)
//     has no size to match: the image is left as it is.
//  2. The crop takes NW + 1 columns and NH + 1 rows of an uncapped paper
//     size, and the content is widened towards the top left.
//  3. Differences of area are 64-bit: a fitting format is never passed over
//     because its area difference is too large for 32 bits.
void TDIB::AutoSize(float BlackPercent, float MinBorderSize, const std::string& AllowedFormats,
                    float TolerancePercent) {
  TRect a = FindWhiteBorder(BlackPercent, 0);  // raises without rows or columns
  if (a.Left > a.Right || a.Top > a.Bottom) return;
  const int64_t w = Width(), h = Height();
  const int64_t bx = Round(Extended(XResolution()) * Extended(MinBorderSize));
  const int64_t by = Round(Extended(YResolution()) * Extended(MinBorderSize));
  a.Left = int32_t(std::max<int64_t>(a.Left - bx, 0));
  a.Top = int32_t(std::max<int64_t>(a.Top - by, 0));
  a.Right = int32_t(std::min<int64_t>(a.Right + bx, w - 1));
  a.Bottom = int32_t(std::min<int64_t>(a.Bottom + by, h - 1));
  if (a == ImageRect()) return;

  const int64_t aw = int64_t(a.Right) - a.Left + 1, ah = int64_t(a.Bottom) - a.Top + 1;
  const int64_t tolW = Round(Extended(aw) * Extended(TolerancePercent) / 100);
  const int64_t tolH = Round(Extended(ah) * Extended(TolerancePercent) / 100);
  if (AllowedFormats.empty()) {
    Crop(a);
    return;
  }

  const std::string allowed = Upper(AllowedFormats);
  const TPaperFormat* best = nullptr;
  bool turned = false;
  int64_t bestD = std::numeric_limits<int64_t>::max();
  auto fits = [](int64_t lo, int64_t v, int64_t hi) { return lo <= v && v <= hi; };
  for (const TPaperFormat& p : PaperFormats) {
    if (allowed.find(Upper(p.Name)) == std::string::npos) continue;
    const int64_t pw = Round(Extended(XResolution()) * Extended(p.Width));
    const int64_t ph = Round(Extended(YResolution()) * Extended(p.Height));
    const int64_t d = std::abs(pw * ph - aw * ah);
    if (fits(aw - tolW, pw, w + tolW) && fits(ah - tolH, ph, h + tolH)) {
      if (d <= bestD) {
        bestD = d;
        best = &p;
        turned = false;
      }
    } else if (fits(aw - tolW, ph, w + tolW) && fits(ah - tolH, pw, h + tolH)) {
      if (d <= bestD) {
        bestD = d;
        best = &p;
        turned = true;
      }
    }
  }
  if (!best) return;

  const int64_t pw = Round(Extended(XResolution()) * Extended(best->Width));
  const int64_t ph = Round(Extended(YResolution()) * Extended(best->Height));
  const int64_t nw = std::min(w, turned ? ph : pw), nh = std::min(h, turned ? pw : ph);
  const int64_t left = nw == w ? 0 : std::max<int64_t>(a.Left - std::abs((nw - aw) / 2), 0);
  const int64_t top = nh == h ? 0 : std::max<int64_t>(a.Top - std::abs((nh - ah) / 2), 0);
  const int64_t right = std::min(left + nw, w - 1), bottom = std::min(top + nh, h - 1);
  Crop(Rect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)));
}

}  // namespace newvcl32
