// Smoothing by local least-squares polynomial fits, rows first, then columns.
//
//   TDIB::PolyFilter   in place, any depth
//
// Notes
//  1. The fit of a window of L samples with n = degree + 1 coefficients is
//     the product of a projection matrix P = inverse(Vt V) Vt (V the n x L
//     design matrix of the powers of 1 .. L) with the samples. P depends only
//     on (n, L), so it is built once per pair with TMatrix and kept for the
//     rest of the run in a process-wide cache; lookups take a lock, and a
//     cached matrix is never changed or freed, so it is read without one.
//  2. Each line (a row, then a column of the row-filtered image) is read
//     into a buffer before any of its pixels is written, so every window
//     sees the values from before the pass, as a duplicate would give.
//  3. The coefficients are accumulated in sample order as TMatrix::MulMatrix
//     would (only the real parts, the rest being zero), and evaluated by
//     Horner's rule at the centre sample with a double after every step.
//  4. With more coefficients than samples the system has no single solution;
//     every polynomial of that degree through the samples gives the sample
//     itself at the centre, so such a pass leaves the pixels unchanged.
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "DIBUnit.h"
#include "support/MMatrix.h"

namespace newvcl32 {

using namespace vcl;

namespace {

std::unique_ptr<TMatrix> BuildProjection(int32_t n, int32_t L) {
  TMatrix V(n, L);
  V.FillMatrixWithValue(ComplexCreate(0, 0));
  for (int32_t r = 1; r <= L; ++r) {
    double power = 1;  // exact up to 2^53, where 32-bit integer powers would wrap
    for (int32_t k = 1; k <= n; ++k) {
      V.setvalues(k, r, ComplexCreate(power, 0));
      power *= r;
    }
  }
  TMatrix Vt(n, L);
  Vt.CopyFromMatrix(V);
  Vt.Transposition();
  auto G = Vt.MulMatrix(V);
  G->InvertMatrix();
  return G->MulMatrix(Vt);
}

// The real parts of the projection items, row after row (n rows of L).
// The imaginary parts are zero: every input of the projection is real.
std::vector<double> Projection(int32_t n, int32_t L) {
  static std::mutex lock;
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TMatrix>> cache;
  const TMatrix* P;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto& entry = cache[{n, L}];
    if (!entry) entry = BuildProjection(n, L);
    P = entry.get();
  }
  std::vector<double> items;
  items.reserve(size_t(n) * size_t(L));
  for (int32_t k = 1; k <= n; ++k)
    for (int32_t t = 1; t <= L; ++t) items.push_back(P->getvalues(t, k).r);
  return items;
}

class LineFit {
public:
  LineFit(int32_t n, int32_t L) : n_(n), L_(L), centre_(L / 2 + 1), P_(Projection(n, L)), a_(size_t(n)) {}

  // The smoothed values of one line, rounded and clamped to 0..255.
  void Run(const std::vector<double>& line, std::vector<int32_t>& out) {
    const size_t size = line.size();
    // The line with its end values repeated, so that window t of pixel p is
    // padded[p + t - 1].
    const size_t before = size_t(centre_ - 1), after = size_t(L_ - centre_);
    padded_.assign(before, line.front());
    padded_.insert(padded_.end(), line.begin(), line.end());
    padded_.insert(padded_.end(), after, line.back());
    out.resize(size);
    for (size_t p = 0; p < size; ++p) {
      const double* window = &padded_[p];
      for (int32_t k = 0; k < n_; ++k) {
        const double* row = &P_[size_t(k) * size_t(L_)];
        // The real part of the complex product sum; with real operands it
        // is this sum of real products, rounded the same way.
        double sum = 0;
        for (int32_t t = 0; t < L_; ++t) sum = sum + double(Extended(row[t]) * window[t]);
        a_[size_t(k)] = sum;
      }
      double v = a_[size_t(n_ - 1)];
      for (int32_t k = n_ - 2; k >= 0; --k) v = double(Extended(a_[size_t(k)]) + Extended(centre_) * v);
      const int64_t value = Round(v);
      out[p] = int32_t(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
  }

private:
  int32_t n_, L_, centre_;
  std::vector<double> P_;
  std::vector<double> a_;
  std::vector<double> padded_;
};

}  // namespace

void TDIB::PolyFilter(int32_t W, int32_t H, int32_t Exponent) {
  const int32_t n = CheckedAdd<int32_t>(Exponent, 1);
  if (W < 1 || H < 1 || Exponent < 0) throw ERangeError();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (w <= 0 || h <= 0) throw EIntOverflow();

  std::vector<double> line;
  std::vector<int32_t> out;
  if (n <= W) {
    LineFit fit(n, W);
    line.resize(size_t(w));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) line[size_t(x)] = GetPixelValue(x, y);
      fit.Run(line, out);
      for (int32_t x = 0; x < w; ++x) SetPixelValue(x, y, out[size_t(x)]);
    }
  }
  if (n <= H) {
    LineFit fit(n, H);
    line.resize(size_t(h));
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t y = 0; y < h; ++y) line[size_t(y)] = GetPixelValue(x, y);
      fit.Run(line, out);
      for (int32_t y = 0; y < h; ++y) SetPixelValue(x, y, out[size_t(y)]);
    }
  }
}

}  // namespace newvcl32
