// Border cleaning, auto-crop and paper auto-size.
//
//   TDIB::AutoCrop         crop to the page inside a black border
//   TDIB::CleanBorders     paint the outside of a rectangle with the background
//   TDIB::AutoCleanBorders paint the dark border near each edge with the background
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

// The outermost row and column of each side are painted also when Area
// reaches that edge.
void TDIB::CleanBorders(const TRect& Area) {
  const int64_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const uint32_t color = uint32_t(GetBackGroundColor());
  const int32_t lastX = int32_t(w - 1), lastY = int32_t(h - 1);
  FillRect(Rect(0, 0, lastX, int32_t(std::max<int64_t>(int64_t(Area.Top) - 1, 0))), color);
  FillRect(Rect(0, int32_t(std::min<int64_t>(int64_t(Area.Bottom) + 1, lastY)), lastX, lastY), color);
  FillRect(Rect(0, 0, int32_t(std::max<int64_t>(int64_t(Area.Left) - 1, 0)), lastY), color);
  FillRect(Rect(int32_t(std::min<int64_t>(int64_t(Area.Right) + 1, lastX)), 0, lastX, lastY), color);
}

// Notes
//  1. Each walk goes from an edge inwards up to the side's limit, painting
//     the pixels darker than T with the background and stepping over up to
//     MaxHoles lighter ones; its last painted pixel marks the boundary.
//  2. The row walks run after the column walks and see what they painted.
//  3. Unless the image is two-level, the boundary is softened afterwards.
void TDIB::AutoCleanBorders(double MaxBorderSize, int32_t MaxHoles) {
  const int64_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const int32_t background = GetBackGroundColor();
  const int64_t bandY = Round(Extended(YResolution()) * Extended(MaxBorderSize));
  const int64_t bandX = Round(Extended(XResolution()) * Extended(MaxBorderSize));
  const int64_t topLimit = bandY >= h ? h - 1 : bandY;
  const int64_t bottomLimit = std::max<int64_t>(h - bandY, 0);
  const int64_t leftLimit = bandX >= w ? w - 1 : bandX;
  const int64_t rightLimit = std::max<int64_t>(w - bandX, 0);
  if (MaxHoles < 0) MaxHoles = XResolution() / 25;
  const int32_t t = FPixelFormat == pf1bit ? 128 : OtsuThreshold(CalcHisto(0, 0, 0, 0, gcWeighed), 0);

  TPointList boundary;
  // One walk: pixels (x0 + k dx, y0 + k dy) for k = 0 .. n - 1.
  auto walk = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy, int64_t n) {
    int32_t holes = 0;
    bool cleaned = false;
    int32_t lastX = 0, lastY = 0;
    for (int64_t k = 0; k < n; ++k) {
      const int32_t x = int32_t(x0 + k * dx), y = int32_t(y0 + k * dy);
      if (GetPixelGray(x, y, gcWeighed) >= t) {
        if (holes >= MaxHoles) break;
        ++holes;
      } else {
        SetPixelValue(x, y, background);
        holes = 0;
        cleaned = true;
        lastX = x;
        lastY = y;
      }
    }
    if (cleaned) boundary.Add(lastX, lastY, true);
  };
  for (int32_t x = 0; x < int32_t(w); ++x) {
    walk(x, 0, 0, 1, topLimit);                                    // rows 0 .. topLimit - 1
    walk(x, int32_t(h - 1), 0, -1, h - 1 - bottomLimit);            // rows h - 1 .. bottomLimit + 1
  }
  for (int32_t y = 0; y < int32_t(h); ++y) {
    walk(0, y, 1, 0, leftLimit);
    walk(int32_t(w - 1), y, -1, 0, w - 1 - rightLimit);
  }
  if (FPixelFormat != pf1bit) SmoothPath(boundary, 2, 2);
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
