// Small dense matrices (layout/XiteMatrix.h).
//
//   TXiteMatrix              construction, element access
//   transp, RealMult, Duplicate, SubMatrix, Mult, Norm2, RowConcat, IMinus
//   PseudoInv                Greville's column recursion
//
// Notes
//  1. The pseudo-inverse adds one column at a time: with B the first n-1
//     columns, Bp its pseudo-inverse and a the last column, the part of a
//     outside B's span, c = (I - B Bp) a, decides the new row. A squared norm
//     below 1e-7 counts as "a lies in the span".
//  2. Elements are reached one at a time through GetElement/SetElement and
//     products are the plain triple loop: at six columns this costs nothing,
//     and the summation order (k rising, each partial sum a double) is fixed.
#include "layout/XiteMatrix.h"

#include <cmath>

#include "platform/Exceptions.h"
#include "platform/Runtime.h"

namespace newvcl32 {

using vcl::CheckedAdd;
using vcl::CheckedMul;
using vcl::EIntOverflow;
using vcl::Exception;

namespace {
constexpr double kSpanEpsilon = 1e-7;
}  // namespace

TXiteMatrix::TXiteMatrix(int32_t rows, int32_t cols, const double* Elements) : FRows(rows), FCols(cols) {
  if (rows < 0 || cols < 0) throw EIntOverflow();
  int32_t count = CheckedMul(rows, cols);
  (void)CheckedMul(count, int32_t(sizeof(double)));
  FElems.assign(size_t(count), 0.0);
  if (Elements != nullptr)
    for (int32_t k = 0; k < count; ++k) FElems[size_t(k)] = Elements[k];
}

size_t TXiteMatrix::Index(int32_t i, int32_t j) const { return size_t(CheckedAdd(CheckedMul(i, FCols), j)); }

std::unique_ptr<TXiteMatrix> TXiteMatrix::transp() const {
  auto r = std::make_unique<TXiteMatrix>(FCols, FRows);
  for (int32_t i = 0; i < FRows; ++i)
    for (int32_t j = 0; j < FCols; ++j) r->SetElement(j, i, GetElement(i, j));
  return r;
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::RealMult(double C) const {
  auto r = std::make_unique<TXiteMatrix>(FRows, FCols);
  for (int32_t i = 0; i < FRows; ++i)
    for (int32_t j = 0; j < FCols; ++j) r->SetElement(i, j, GetElement(i, j) * C);
  return r;
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::Duplicate() const {
  return std::make_unique<TXiteMatrix>(FRows, FCols, FElems.data());
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::SubMatrix(int32_t i1, int32_t i2, int32_t j1, int32_t j2) const {
  if (i2 < i1 || j2 < j1) throw Exception("MSubMatrix: Wrong section");
  auto r = std::make_unique<TXiteMatrix>(vcl::CheckedSub(i2, i1), vcl::CheckedSub(j2, j1));
  for (int32_t i = i1; i < i2; ++i)
    for (int32_t j = j1; j < j2; ++j) r->SetElement(i - i1, j - j1, GetElement(i, j));
  return r;
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::Mult(const TXiteMatrix& B) const {
  if (FCols != B.FRows) throw Exception("MMult: Wrong dimensions");
  auto r = std::make_unique<TXiteMatrix>(FRows, B.FCols);
  for (int32_t i = 0; i < FRows; ++i)
    for (int32_t j = 0; j < B.FCols; ++j)
      for (int32_t k = 0; k < FCols; ++k)
        r->SetElement(i, j, GetElement(i, k) * B.GetElement(k, j) + r->GetElement(i, j));
  return r;
}

double TXiteMatrix::Norm2() const {
  if (FRows != 1 && FCols != 1) throw Exception("Norm2: Matrix not vector");
  double s = 0;
  for (double e : FElems) s += e * e;
  return s;
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::RowConcat(const TXiteMatrix& B) const {
  if (FCols != B.FCols) throw Exception("RowConcat: Wrong dimensions");
  auto r = std::make_unique<TXiteMatrix>(CheckedAdd(FRows, B.FRows), FCols);
  for (int32_t i = 0; i < FRows; ++i)
    for (int32_t j = 0; j < FCols; ++j) r->SetElement(i, j, GetElement(i, j));
  for (int32_t i = 0; i < B.FRows; ++i)
    for (int32_t j = 0; j < FCols; ++j) r->SetElement(FRows + i, j, B.GetElement(i, j));
  return r;
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::IMinus() const {
  auto r = std::make_unique<TXiteMatrix>(FRows, FCols);
  for (int32_t i = 0; i < FRows; ++i)
    for (int32_t j = 0; j < FCols; ++j) r->SetElement(i, j, (i == j ? 1.0 : 0.0) - GetElement(i, j));
  return r;
}

std::unique_ptr<TXiteMatrix> TXiteMatrix::PseudoInv() const {
  const int32_t m = FRows;
  const int32_t n = FCols;
  if (n == 1) {
    double s = 0;
    for (int32_t i = 0; i < m; ++i) s += GetElement(i, 0) * GetElement(i, 0);
    auto t = transp();
    if (std::fabs(s) < kSpanEpsilon) return t;
    return t->RealMult(1.0 / s);
  }
  auto B = SubMatrix(0, m, 0, n - 1);
  auto Bp = B->PseudoInv();
  auto a = SubMatrix(0, m, n - 1, n);
  auto c = B->Mult(*Bp)->IMinus()->Mult(*a);
  double s = c->Norm2();
  std::unique_ptr<TXiteMatrix> e;
  double f;
  if (std::fabs(s) < kSpanEpsilon) {
    e = Bp->transp()->Mult(*Bp)->Mult(*a);
    f = Bp->Mult(*a)->Norm2() + 1;
  } else {
    e = std::move(c);
    f = s;
  }
  auto b = e->RealMult(1.0 / f);
  auto bT = b->transp();
  auto T = Bp->Mult(*a->Mult(*bT)->IMinus());
  return T->RowConcat(*bT);
}

}  // namespace newvcl32
