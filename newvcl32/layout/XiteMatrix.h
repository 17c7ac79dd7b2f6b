// A small dense matrix of doubles: just what a least-squares fit of a few
// polynomial coefficients needs.
//
//   TXiteMatrix   rows x cols doubles in row-major order, with transpose,
//                 products, sub-matrix, identity minus, squared norm, row
//                 concatenation and the Moore-Penrose pseudo-inverse
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace newvcl32 {

// Every operation that yields a matrix hands a new one to the caller; the
// receiver and the operands are never changed. Element (i, j) lies at
// i x FCols + j. Sizes are meant to stay tiny (a handful of columns).
class TXiteMatrix {
public:
  // Copies the first rows x cols doubles of Elements (row-major), or zeros
  // when Elements is null. A negative size or a byte count that does not fit
  // raises EIntOverflow.
  TXiteMatrix(int32_t rows, int32_t cols, const double* Elements = nullptr);

  std::unique_ptr<TXiteMatrix> PseudoInv() const;
  // No range check: callers stay inside 0..FRows-1 x 0..FCols-1.
  double GetElement(int32_t i, int32_t j) const { return FElems[Index(i, j)]; }
  void SetElement(int32_t i, int32_t j, double V) { FElems[Index(i, j)] = V; }
  std::unique_ptr<TXiteMatrix> transp() const;
  std::unique_ptr<TXiteMatrix> RealMult(double C) const;
  std::unique_ptr<TXiteMatrix> Duplicate() const;
  // Rows i1..i2-1, columns j1..j2-1 (upper bounds exclusive).
  std::unique_ptr<TXiteMatrix> SubMatrix(int32_t i1, int32_t i2, int32_t j1, int32_t j2) const;
  std::unique_ptr<TXiteMatrix> Mult(const TXiteMatrix& B) const;
  // Sum of squares of a row or column vector (no square root).
  double Norm2() const;
  std::unique_ptr<TXiteMatrix> RowConcat(const TXiteMatrix& B) const;
  // 1 - a on the diagonal, -a elsewhere; also for a matrix that is not square.
  std::unique_ptr<TXiteMatrix> IMinus() const;

  int32_t FRows = 0;
  int32_t FCols = 0;
  std::vector<double> FElems;

private:
  size_t Index(int32_t i, int32_t j) const;
};

}  // namespace newvcl32
