// Dense matrices of complex numbers, addressed (column, row) from 1.
//
//   TStringGrid   a minimal grid of text cells, the target of FillGridWithMatrix
//   TMatrix       sparse item storage (an empty entry reads 0 + 0i); shape
//                 edits; elimination, inversion, determinant, trace; products
//                 and item-wise arithmetic; fills, copies, flips, blocks;
//                 its own stream and file format (signature "MME")
//
// Errors: EMathError for mismatched or non-square shapes, EDivByZero for a
// zero divisor or pivot, ERangeError for a fill array of the wrong length,
// EListError for a row, column or item index outside the matrix, Exception
// for a stream that is not a matrix, EReadError for one that is cut short.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "support/MComplex.h"

namespace newvcl32 {

class TStringGrid {
public:
  int32_t ColCount() const { return FColCount; }
  int32_t RowCount() const { return FRowCount; }
  void SetColCount(int32_t n);
  void SetRowCount(int32_t n);
  // Columns and rows from 0; a cell outside the grid reads "" and takes no text.
  std::string Cells(int32_t col, int32_t row) const;
  void SetCells(int32_t col, int32_t row, const std::string& text);

private:
  void Resize(int32_t cols, int32_t rows);
  int32_t FColCount = 5;
  int32_t FRowCount = 5;
  std::vector<std::string> FCells = std::vector<std::string>(25);
};

class TMatrix {
public:
  TMatrix(int32_t x, int32_t y);  // x columns, y rows, every item 0 + 0i
  TMatrix(const TMatrix&) = delete;
  TMatrix& operator=(const TMatrix&) = delete;

  int32_t ColCount() const { return Acol; }
  int32_t RowCount() const { return Arow; }
  int32_t ErrorLog() const { return FErrorLog; }
  int32_t ReverseCount() const { return FReverseCount; }
  bool ReverseBit() const { return FReverseBit; }
  bool CheckPrecision() const { return FCheckPrecision; }
  // When set, a real part smaller than 1e-20 in magnitude is stored as 0.
  void SetCheckPrecision(bool v) { FCheckPrecision = v; }

  // Outside the matrix a read gives 0 + 0i and a write is ignored.
  Tcomplex getvalues(int32_t x, int32_t y) const;
  void setvalues(int32_t x, int32_t y, const Tcomplex& value);
  Tcomplex Items(int32_t x, int32_t y) const { return getvalues(x, y); }
  void SetItems(int32_t x, int32_t y, const Tcomplex& value) { setvalues(x, y, value); }

  void AddRow();
  void InsertRow(int32_t x);  // after row x; 0 makes a new first row
  void DeleteRow(int32_t x);
  void AddCOl();
  void InsertCol(int32_t x);  // after column x; 0 makes a new first column
  void DeleteCol(int32_t x);
  void Exchange(int32_t x, int32_t y, int32_t x2, int32_t y2);
  void ExchangeCols(int32_t x1, int32_t x2);
  void ExchangeRows(int32_t y1, int32_t y2);
  void Transposition();

  // Upper-triangular form by row operations, exchanging rows (or columns)
  // at a zero pivot; sets ErrorLog 12 and does nothing with fewer columns
  // than rows.
  void LowTriangulation();
  void HighTriangulation();
  // A singular matrix raises nothing: elimination stops at the first zero
  // pivot and the matrix keeps the right half of the augmented matrix.
  void InvertMatrix();
  Tcomplex Determinant() const;
  Tcomplex FootStep() const;  // trace
  double Norma() const;

  std::unique_ptr<TMatrix> MulMatrix(const TMatrix& M) const;  // Self x M
  void AddMatrix(const TMatrix& m);
  void SubMatrix(const TMatrix& m);
  void MulMatrixPerComplex(const Tcomplex& z);
  void DivMatrixPerComplex(const Tcomplex& z);
  void InvertSign();

  void FillMatrixWithValue(const Tcomplex& z);
  // 0 zero, 1 identity, 2 counting up from 1, 3 counting down to 1,
  // 4 random real integers, 5 random real and imaginary integers
  // (0 .. item count - 1 from the process-wide generator); others: nothing.
  void FillMatrix(int32_t mode);
  void FillMatrixFromArray(std::span<const Tcomplex> A);
  void FillMatrixFromArrayE(std::span<const double> A);

  // The entries keep their order and flow into the new shape row by row.
  void RecreateMatrix(int32_t x, int32_t y);
  void CopyFromMatrix(const TMatrix& z);
  void CopyRealFromMatrix(const TMatrix& z);
  void CopyImagineFromMatrix(const TMatrix& z);
  void FlipVertical();
  void FlipHorizontal();
  // The last item off the diagonal whose modulus exceeds that of item (1, 1),
  // with its column in x and row in y; when there is none x and y keep their
  // values and the result is 0 + 0i.
  Tcomplex MaxModuleNonDiagonalItem(int32_t& x, int32_t& y) const;
  void RotateMatrix(double Angle, int32_t mx, int32_t my);
  // Block of columns x..x1 and rows y..y1 into A (created when null).
  void TakeMatrixPart(int32_t x, int32_t y, int32_t x1, int32_t y1, std::unique_ptr<TMatrix>& A) const;
  void PlaceMatrixPart(const TMatrix& A, int32_t x, int32_t y);
  void FillGridWithMatrix(TStringGrid& Grid, int32_t x, int32_t y) const;

  void SaveToStream(vcl::TStream& AStream) const;
  void SaveToFile(const std::string& Name) const;
  void LoadFromStream(vcl::TStream& AStream);
  void LoadFromFile(const std::string& Name);

private:
  size_t Index(int32_t x, int32_t y) const { return size_t(y - 1) * size_t(Acol) + size_t(x - 1); }
  bool Inside(int32_t x, int32_t y) const { return x >= 1 && x <= Acol && y >= 1 && y <= Arow; }
  void CheckIndex(int32_t x, int32_t y) const;
  void CheckSameSize(const TMatrix& m) const;
  void SetEntry(size_t k, const Tcomplex& value);
  Tcomplex Entry(size_t k) const { return AItems[k] ? *AItems[k] : Tcomplex{}; }
  void ResizeFor(const TMatrix& z);

  int32_t Acol = 0;
  int32_t Arow = 0;
  std::vector<std::unique_ptr<Tcomplex>> AItems;
  int32_t FErrorLog = 0;
  int32_t FReverseCount = 0;
  bool FReverseBit = false;
  bool FCheckPrecision = false;
};

}  // namespace newvcl32
