// Edge images and Hough accumulators.
//
//   TDIB::Sobel                  gradient magnitude, direction byte and
//                                pseudo level of an 8-bit image
//   TDIB::IsEdge                 is a 1-bit pixel on the border of its region
//   TDIB::HoughtTransform        line accumulator (theta x rho, 16-bit cells)
//   TDIB::HoughtTransformCircle  circle-centre accumulator (16-bit cells)
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Entry k = floor(atan(k / 256) x 128 / pi): the angle of slope k/256 in
// 1/256 of a turn, truncated.
constexpr uint8_t ArcTanTable[257] = {
    0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  3,  3,
    4,  4,  4,  4,  4,  4,  5,  5,  5,  5,  5,  5,  6,  6,  6,  6,  6,  6,  6,  7,  7,  7,  7,  7,  7,  8,
    8,  8,  8,  8,  8,  8,  9,  9,  9,  9,  9,  9,  9,  10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11,
    12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15,
    15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 18, 19,
    19, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 21, 21, 22, 22,
    22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 25,
    25, 25, 25, 25, 25, 25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 27, 27, 27, 27, 27, 27, 27, 27,
    27, 27, 27, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 30,
    30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 32};

// Direction of (Gx, Gy) in 1/256 of a turn from +Gx towards +Gy (y down),
// by octant so that every table index stays within 0..256.
uint8_t GradientDirection(int32_t gx, int32_t gy) {
  if (gx > 0 && gy >= 0) {
    if (gy < gx) return ArcTanTable[gy * 256 / gx];
    return uint8_t(63 - ArcTanTable[gx * 256 / gy]);
  }
  if (gx <= 0 && gy > 0) {
    if (-gx > gy) return uint8_t(127 - ArcTanTable[gy * 256 / -gx]);
    return uint8_t(64 + ArcTanTable[-gx * 256 / gy]);
  }
  if (gx < 0 && gy <= 0) {
    if (-gy < -gx) return uint8_t(128 + ArcTanTable[-gy * 256 / -gx]);
    return uint8_t(191 - ArcTanTable[-gx * 256 / -gy]);
  }
  if (gx >= 0 && gy < 0) {
    if (-gy < gx) return uint8_t(255 - ArcTanTable[-gy * 256 / gx]);
    return uint8_t(192 + ArcTanTable[gx * 256 / -gy]);
  }
  return 0;  // Gx = Gy = 0
}

// The magnitude min(|Gx| + |Gy|, 255) of one row from the rows above and
// below it, edge columns repeated. Inner columns go eight at a time in 16-bit
// lanes (|Gx| + |Gy| <= 4080); packing saturates at 255.
void MagnitudeRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint32_t w, uint8_t* mags) {
  auto magnitude = [&](uint32_t x) {
    const uint32_t l = x == 0 ? 0 : x - 1, r = x + 1 < w ? x + 1 : w - 1;
    auto vs = [&](uint32_t i) { return int32_t(up[i]) + 2 * mid[i] + down[i]; };
    auto vd = [&](uint32_t i) { return int32_t(down[i]) - up[i]; };
    const int32_t gx = vs(r) - vs(l), gy = vd(l) + 2 * vd(x) + vd(r);
    return uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
  };
  mags[0] = magnitude(0);
  uint32_t x = 1;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* row, uint32_t at) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at)), zero);
  };
  auto abs16 = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
  for (; x + 8 < w; x += 8) {
    const __m128i uL = load(up, x - 1), u = load(up, x), uR = load(up, x + 1);
    const __m128i mL = load(mid, x - 1), mR = load(mid, x + 1);
    const __m128i dL = load(down, x - 1), d = load(down, x), dR = load(down, x + 1);
    const __m128i vsL = _mm_add_epi16(_mm_add_epi16(uL, dL), _mm_add_epi16(mL, mL));
    const __m128i vsR = _mm_add_epi16(_mm_add_epi16(uR, dR), _mm_add_epi16(mR, mR));
    const __m128i vd = _mm_sub_epi16(d, u);
    const __m128i gx = _mm_sub_epi16(vsR, vsL);
    const __m128i gy = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(dL, uL), _mm_sub_epi16(dR, uR)), _mm_add_epi16(vd, vd));
    const __m128i m = _mm_add_epi16(abs16(gx), abs16(gy));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mags + x), _mm_packus_epi16(m, m));
  }
#endif
  for (; x < w; ++x) mags[x] = magnitude(x);
}

void CheckSobelTarget(const TDIB* target, const TDIB& source) {
  if (target == nullptr) return;
  if (target->PixelFormat() != pf8bit || target->Width() < source.Width() || target->Height() < source.Height())
    throw Exception("Sobel requires 8 bits per pixel output images at least as large as the source !");
}

// The cosine and sine of a whole degree as the library's tables hold them:
// formed in extended precision and stored as double.
double CosDeg(int32_t degrees) {
  return double(std::cos(Extended(degrees) * std::numbers::pi_v<Extended> / 180));
}
double SinDeg(int32_t degrees) {
  return double(std::sin(Extended(degrees) * std::numbers::pi_v<Extended> / 180));
}

}  // namespace

// Sobel
//   Source: pf8bit (else "Sobel requires 8 bits per pixel !"), at least 2
//   columns and 1 row (else EIntOverflow).
//   Magnitude, Angle, Pseudo: optional pf8bit images at least as large as
//   the source; each receives its byte at the pixel's own place.
//   Notes:
//   1. Rows and columns beyond the image read the nearest edge row or column.
//   2. The source rows are copied into a ring of three before any output row
//      is written, so an output may be the source itself.
//   3. Pseudo receives floor(sqrt(magnitude) / 2), a coarse level 0..7.
void TDIB::Sobel(TDIB* Magnitude, TDIB* Angle, TDIB* Pseudo) const {
  if (PixelFormat() != pf8bit) throw Exception("Sobel requires 8 bits per pixel !");
  const uint32_t w = Width(), h = Height();
  if (w < 2 || h == 0) throw EIntOverflow();
  CheckSobelTarget(Magnitude, *this);
  CheckSobelTarget(Angle, *this);
  CheckSobelTarget(Pseudo, *this);

  uint8_t pseudoTable[256];
  for (int i = 0; i < 256; ++i) pseudoTable[i] = uint8_t(int(std::sqrt(double(i))) / 2);

  // ring[k] holds source row y - 1 + k (clamped) while row y is computed.
  std::vector<uint8_t> ringData(size_t(w) * 3);
  uint8_t* ring[3] = {ringData.data(), ringData.data() + w, ringData.data() + 2 * size_t(w)};
  std::memcpy(ring[0], ScanLine(0), w);
  std::memcpy(ring[1], ScanLine(0), w);
  std::memcpy(ring[2], ScanLine(h > 1 ? 1 : 0), w);

  // Per column: the vertically weighted sum (for Gx) and the lower minus
  // upper difference (for Gy); Gx and Gy then combine three columns. The
  // edge columns repeat themselves, so the sums carry one padding column on
  // each side and the inner loops need no clamping. Without Angle only the
  // magnitude is needed, and MagnitudeRow forms it straight from the rows.
  std::vector<int32_t> vsum(size_t(w) + 2), vdiff(size_t(w) + 2), gxs(w), gys(w);
  std::vector<uint8_t> mags(w);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* up = ring[0];
    const uint8_t* mid = ring[1];
    const uint8_t* down = ring[2];
    if (Angle == nullptr) {
      MagnitudeRow(up, mid, down, w, mags.data());
    } else {
      int32_t* vs = vsum.data() + 1;
      int32_t* vd = vdiff.data() + 1;
      for (uint32_t x = 0; x < w; ++x) {
        vs[x] = up[x] + 2 * mid[x] + down[x];
        vd[x] = down[x] - up[x];
      }
      vs[-1] = vs[0];
      vd[-1] = vd[0];
      vs[w] = vs[w - 1];
      vd[w] = vd[w - 1];
      for (uint32_t x = 0; x < w; ++x) {
        const int32_t gx = vs[x + 1] - vs[int32_t(x) - 1];
        const int32_t gy = vd[int32_t(x) - 1] + 2 * vd[x] + vd[x + 1];
        gxs[x] = gx;
        gys[x] = gy;
        mags[x] = uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
      }
    }
    if (Magnitude) std::memcpy(Magnitude->ScanLine(int32_t(y)), mags.data(), w);
    if (Angle) {
      uint8_t* aRow = Angle->ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x) aRow[x] = GradientDirection(gxs[x], gys[x]);
    }
    if (Pseudo) {
      uint8_t* pRow = Pseudo->ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x) pRow[x] = pseudoTable[mags[x]];
    }
    // Advance the ring: the row below the next one enters at the bottom.
    std::rotate(ring, ring + 1, ring + 3);
    const uint32_t next = std::min(y + 2, h - 1);
    std::memcpy(ring[2], ScanLine(int32_t(next)), w);
  }
}

// IsEdge
//   A 1-bit image (the bits are read whatever the depth); X, Y inside the
//   image, else ERangeError. True on the image border or where a direct
//   neighbour's bit differs.
bool TDIB::IsEdge(int32_t X, int32_t Y) const {
  const int64_t w = Width(), h = Height();
  if (X < 0 || Y < 0 || X >= w || Y >= h) throw ERangeError();
  if (X == 0 || Y == 0 || X == w - 1 || Y == h - 1) return true;
  using P = PixelRow<1>;
  const uint8_t* row = ScanLine(Y);
  const uint32_t p = P::Get(row, uint32_t(X));
  return P::Get(row, uint32_t(X + 1)) != p || P::Get(row, uint32_t(X - 1)) != p ||
         P::Get(ScanLine(Y + 1), uint32_t(X)) != p || P::Get(ScanLine(Y - 1), uint32_t(X)) != p;
}

// HoughtTransform
//   A 1-bit image with at least one row and column (else EIntOverflow); its
//   pixels equal to GetBlackValue vote. Every whole angle StartAngle..
//   EndAngle votes, reduced into 0..179 (a range wider than 180 degrees votes
//   a theta more than once; StartAngle > EndAngle votes nothing).
//   Returns a new pf16bit image of 180 x (2D + 1), D = Trunc(sqrt(W^2 + H^2)
//   + 0.5); the line x cos(theta) + y sin(theta) = rho is counted in column
//   theta, row rho + D + 1. Cells wrap at 65536.
std::unique_ptr<TDIB> TDIB::HoughtTransform(int32_t StartAngle, int32_t EndAngle) const {
  const uint32_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const int32_t wi = CheckedCast<int32_t>(w), hi = CheckedCast<int32_t>(h);
  const int32_t sq = CheckedAdd(CheckedMul(wi, wi), CheckedMul(hi, hi));
  const int32_t d = int32_t(Trunc(std::sqrt(Extended(sq)) + 0.5L));
  const int32_t rows = 2 * d + 1;

  std::vector<int32_t> thetas;
  for (int64_t a = StartAngle; a <= EndAngle; ++a) {
    int64_t t = a % 180;
    if (t < 0) t += 180;
    thetas.push_back(int32_t(t));
  }
  const size_t nA = thetas.size();

  // The products are tabled per distinct theta (at most 180 of them), so a
  // range that repeats angles costs no more table than one half turn.
  // slot[k] is the table column of the k-th angle tried.
  std::vector<int32_t> column(180, -1), slot(nA), distinct;
  for (size_t k = 0; k < nA; ++k) {
    int32_t& c = column[size_t(thetas[k])];
    if (c < 0) {
      c = int32_t(distinct.size());
      distinct.push_back(thetas[k]);
    }
    slot[k] = c;
  }
  const size_t nT = distinct.size();

  // xcos[x * nT + j] = x cos(theta_j); ysin likewise: a vote is one addition.
  const uint32_t dim = std::max(w, h);
  std::vector<double> xcos(size_t(dim) * nT), ysin(size_t(dim) * nT);
  for (size_t j = 0; j < nT; ++j) {
    const double c = CosDeg(distinct[j]), s = SinDeg(distinct[j]);
    for (uint32_t i = 0; i < dim; ++i) {
      xcos[i * nT + j] = double(Extended(i) * c);
      ysin[i * nT + j] = double(Extended(i) * s);
    }
  }

  // Cells as [row][theta], the layout of the result's rows.
  std::vector<uint16_t> acc(size_t(rows) * 180, 0);
  const uint32_t black = uint32_t(GetBlackValue()) & 1u;
  const int32_t offset = d + 1;
  for (uint32_t y = 0; y < h && nA > 0; ++y) {
    const uint8_t* row = ScanLine(int32_t(y));
    const double* ys = &ysin[size_t(y) * nT];
    for (uint32_t x = 0; x < w; ++x) {
      if (PixelRow<1>::Get(row, x) != black) continue;
      const double* xc = &xcos[size_t(x) * nT];
      for (size_t k = 0; k < nA; ++k) {
        const size_t j = size_t(slot[k]);
        const Extended v = Extended(xc[j]) + ys[j];
        const int64_t rho = v >= 0 ? Trunc(v + 0.5L) : Trunc(v - 0.5L);
        ++acc[size_t(rho + offset) * 180 + size_t(thetas[k])];
      }
    }
  }

  auto result = std::make_unique<TDIB>();
  result->New(180, rows, pf16bit, 0, 0);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* dst = result->ScanLine(r);
    const uint16_t* src = &acc[size_t(r) * 180];
    for (uint32_t t = 0; t < 180; ++t) PixelRow<16>::Set(dst, t, src[t]);
  }
  return result;
}

// HoughtTransformCircle
//   Any depth; points equal to GetBlackValue count. Radii MinRadius..
//   MaxRadius; centres within the limits, a negative Left/Top meaning 0 and a
//   negative Right/Bottom the last column/row.
//   Returns a new pf16bit image of the source's size and resolution; cell
//   (cx, cy) counts the black points met on the circles centred there, each
//   point once per circle even where rounding repeats it. Cells wrap.
//   Notes:
//   1. Right and Bottom are also clamped to the image, so a centre limit
//      beyond the image never addresses a cell outside the accumulator.
std::unique_ptr<TDIB> TDIB::HoughtTransformCircle(int32_t MinRadius, int32_t MaxRadius, int32_t CenterLimitLeft,
                                                  int32_t CenterLimitTop, int32_t CenterLimitRight,
                                                  int32_t CenterLimitBottom) const {
  const int32_t w = CheckedCast<int32_t>(Width()), h = CheckedCast<int32_t>(Height());
  auto result = std::make_unique<TDIB>();
  result->New(w, h, pf16bit, XResolution(), YResolution());
  if (w == 0 || h == 0) return result;

  if (CenterLimitLeft < 0) CenterLimitLeft = 0;
  if (CenterLimitTop < 0) CenterLimitTop = 0;
  if (CenterLimitRight < 0 || CenterLimitRight > w - 1) CenterLimitRight = w - 1;
  if (CenterLimitBottom < 0 || CenterLimitBottom > h - 1) CenterLimitBottom = h - 1;

  double cosTable[360], sinTable[360];
  for (int32_t i = 0; i < 360; ++i) {
    cosTable[i] = CosDeg(i);
    sinTable[i] = SinDeg(i);
  }

  const uint32_t black = uint32_t(GetBlackValue());
  std::vector<uint16_t> acc(size_t(w) * size_t(h), 0);
  DispatchBitCount(BitCount(), [&](auto px) {
    int32_t dx[360], dy[360];
    for (int64_t r = MinRadius; r <= MaxRadius; ++r) {
      for (int32_t i = 0; i < 360; ++i) {
        dx[i] = int32_t(Round(Extended(r) * cosTable[i]));
        dy[i] = int32_t(Round(Extended(r) * sinTable[i]));
      }
      for (int32_t cy = CenterLimitTop; cy <= CenterLimitBottom; ++cy) {
        for (int32_t cx = CenterLimitLeft; cx <= CenterLimitRight; ++cx) {
          int64_t prevX = int64_t(cx) + dx[359], prevY = int64_t(cy) + dy[359];
          uint16_t votes = 0;
          for (int32_t i = 0; i < 360; ++i) {
            const int64_t x = int64_t(cx) + dx[i], y = int64_t(cy) + dy[i];
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            if (x == prevX && y == prevY) continue;
            if (px.Get(ScanLine(int32_t(y)), uint32_t(x)) == black) ++votes;
            prevX = x;
            prevY = y;
          }
          uint16_t& cell = acc[size_t(cy) * size_t(w) + size_t(cx)];
          cell = uint16_t(cell + votes);
        }
      }
    }
  });

  for (int32_t y = 0; y < h; ++y) {
    uint8_t* dst = result->ScanLine(y);
    const uint16_t* src = &acc[size_t(y) * size_t(w)];
    for (int32_t x = 0; x < w; ++x) PixelRow<16>::Set(dst, uint32_t(x), src[x]);
  }
  return result;
}

}  // namespace newvcl32
