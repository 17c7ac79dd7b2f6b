// Dense complex matrices.
//
//   TStringGrid              cells, column and row counts
//   TMatrix::TMatrix, getvalues, setvalues
//   TMatrix::AddRow, InsertRow, DeleteRow, AddCOl, InsertCol, DeleteCol
//   TMatrix::Exchange, ExchangeCols, ExchangeRows, Transposition
//   TMatrix::LowTriangulation, HighTriangulation, InvertMatrix
//   TMatrix::Determinant, FootStep, Norma
//   TMatrix::MulMatrix, AddMatrix, SubMatrix, MulMatrixPerComplex,
//            DivMatrixPerComplex, InvertSign
//   TMatrix::FillMatrixWithValue, FillMatrix, FillMatrixFromArray(E)
//   TMatrix::RecreateMatrix, CopyFromMatrix, CopyRealFromMatrix,
//            CopyImagineFromMatrix, FlipVertical, FlipHorizontal
//   TMatrix::MaxModuleNonDiagonalItem, RotateMatrix
//   TMatrix::TakeMatrixPart, PlaceMatrixPart, FillGridWithMatrix
//   TMatrix::SaveToStream, SaveToFile, LoadFromStream, LoadFromFile
//
// Notes
//  1. Storage is sparse per entry: 0 + 0i is kept as an empty entry, so the
//     entries' order (row after row) is all the shape edits have to keep.
//  2. Stream layout, little-endian: length byte 3, "MME", word 0x2552, word
//     0x0101, column count, row count (signed 32-bit), then 16 bytes per item
//     (real, imaginary as IEEE doubles) row after row.
#include "support/MMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/LockedFile.h"
#include "platform/Random.h"
#include "platform/Runtime.h"

namespace newvcl32 {

using namespace vcl;

namespace {

constexpr uint8_t kSignature[4] = {3, 'M', 'M', 'E'};
constexpr uint16_t kHeaderWord = 0x2552;
constexpr uint16_t kVersionWord = 0x0101;
constexpr int64_t kHeaderSize = 16;
constexpr int64_t kItemSize = 16;

[[noreturn]] void IndexError(int32_t index) {
  throw EListError(Format("List index out of bounds (%d)", index));
}

int32_t ItemCount(int32_t x, int32_t y) {
  // Signs are checked before multiplying, because two negative counts have a positive product.
  // Some callers discard the result and use only the checks.
  if (x < 0) throw EListError(Format("List capacity out of bounds (%d)", x));
  if (y < 0) throw EListError(Format("List capacity out of bounds (%d)", y));
  return CheckedMul<int32_t>(x, y);
}

}  // namespace

// ---- TStringGrid ----------------------------------------------------------

void TStringGrid::Resize(int32_t cols, int32_t rows) {
  if (cols < 0 || rows < 0) throw EListError(Format("Grid index out of range (%d)", cols < 0 ? cols : rows));
  // Built aside, so a failed allocation leaves the grid as it was. Offsets depend on the column
  // count, so each cell that fits both shapes is moved to its new place; the others are dropped or
  // start empty.
  std::vector<std::string> cells(size_t(ItemCount(cols, rows)));
  for (int32_t r = 0; r < std::min(rows, FRowCount); ++r)
    for (int32_t c = 0; c < std::min(cols, FColCount); ++c)
      cells[size_t(r) * size_t(cols) + size_t(c)] = std::move(FCells[size_t(r) * size_t(FColCount) + size_t(c)]);
  FCells = std::move(cells);
  FColCount = cols;
  FRowCount = rows;
}

void TStringGrid::SetColCount(int32_t n) { Resize(n, FRowCount); }
void TStringGrid::SetRowCount(int32_t n) { Resize(FColCount, n); }

std::string TStringGrid::Cells(int32_t col, int32_t row) const {
  if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount) return {};
  return FCells[size_t(row) * size_t(FColCount) + size_t(col)];
}

void TStringGrid::SetCells(int32_t col, int32_t row, const std::string& text) {
  if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount) return;
  FCells[size_t(row) * size_t(FColCount) + size_t(col)] = text;
}

// ---- Items and shape -------------------------------------------------------

TMatrix::TMatrix(int32_t x, int32_t y) : AItems(size_t(ItemCount(x, y))) {
  Acol = x;
  Arow = y;
}

// Indexes start at 1, column first, then row. Exchange raises on a bad index through this check,
// while getvalues reads zero and setvalues does nothing.
void TMatrix::CheckIndex(int32_t x, int32_t y) const {
  if (x < 1 || x > Acol) IndexError(x);
  if (y < 1 || y > Arow) IndexError(y);
}

void TMatrix::CheckSameSize(const TMatrix& m) const {
  if (m.Acol != Acol || m.Arow != Arow) throw EMathError("Appliyng Matrix Not Same Size");
}

void TMatrix::SetEntry(size_t k, const Tcomplex& value) {
  // The copy matters: value may refer to the entry that reset is about to free. With
  // FCheckPrecision a real part smaller than 1e-20 in size counts as 0, so a rounding residue can
  // leave the entry empty.
  Tcomplex v = value;
  if (FCheckPrecision && std::fabs(v.r) < 1e-20) v.r = 0;
  if (ComplexIsZero(v))
    AItems[k].reset();
  else if (AItems[k])
    *AItems[k] = v;
  else
    AItems[k] = std::make_unique<Tcomplex>(v);
}

Tcomplex TMatrix::getvalues(int32_t x, int32_t y) const {
  return Inside(x, y) ? Entry(Index(x, y)) : Tcomplex{};
}

void TMatrix::setvalues(int32_t x, int32_t y, const Tcomplex& value) {
  if (Inside(x, y)) SetEntry(Index(x, y), value);
}

void TMatrix::AddRow() { InsertRow(Arow); }

// x is the number of rows that stay above the new one: 0 puts it first, Arow last. Other values
// are ignored, whereas InsertCol raises.
void TMatrix::InsertRow(int32_t x) {
  if (x < 0 || x > Arow) return;
  const int32_t rows = CheckedAdd<int32_t>(Arow, 1);
  // Called for its checks alone, before anything has changed.
  ItemCount(Acol, rows);
  std::vector<std::unique_ptr<Tcomplex>> row(static_cast<size_t>(Acol));
  AItems.insert(AItems.begin() + int64_t(x) * Acol, std::make_move_iterator(row.begin()),
                std::make_move_iterator(row.end()));
  Arow = rows;
}

void TMatrix::DeleteRow(int32_t x) {
  if (x < 1 || x > Arow) return;
  const auto first = AItems.begin() + int64_t(x - 1) * Acol;
  AItems.erase(first, first + Acol);
  --Arow;
}

void TMatrix::AddCOl() { InsertCol(Acol); }

void TMatrix::InsertCol(int32_t x) {
  if (x < 0 || x > Acol) IndexError(x);
  const int32_t cols = CheckedAdd<int32_t>(Acol, 1);
  ItemCount(cols, Arow);
  std::vector<std::unique_ptr<Tcomplex>> items(size_t(cols) * size_t(Arow));
  // Columns before x keep their place and the others shift one to the right, leaving slot x empty,
  // which reads as zero. With two columns and x = 1, old columns 0 and 1 go to 0 and 2.
  for (int32_t r = 0; r < Arow; ++r)
    for (int32_t c = 0; c < Acol; ++c)
      items[size_t(r) * size_t(cols) + size_t(c < x ? c : c + 1)] = std::move(AItems[size_t(r) * size_t(Acol) + size_t(c)]);
  AItems = std::move(items);
  Acol = cols;
}

void TMatrix::DeleteCol(int32_t x) {
  if (x < 1 || x > Acol) IndexError(x);
  // Rows are handled from the last up, since an erase shifts only what follows it; going down, the
  // offsets worked out with the old Acol would miss. Acol changes only after the loop.
  for (int32_t r = Arow; r >= 1; --r) AItems.erase(AItems.begin() + int64_t(r - 1) * Acol + (x - 1));
  --Acol;
}

void TMatrix::Exchange(int32_t x, int32_t y, int32_t x2, int32_t y2) {
  CheckIndex(x, y);
  CheckIndex(x2, y2);
  std::swap(AItems[Index(x, y)], AItems[Index(x2, y2)]);
}

void TMatrix::ExchangeCols(int32_t x1, int32_t x2) {
  if (x1 < 1 || x1 > Acol) IndexError(x1);
  if (x2 < 1 || x2 > Acol) IndexError(x2);
  for (int32_t r = 1; r <= Arow; ++r) std::swap(AItems[Index(x1, r)], AItems[Index(x2, r)]);
}

void TMatrix::ExchangeRows(int32_t y1, int32_t y2) {
  if (y1 < 1 || y1 > Arow) IndexError(y1);
  if (y2 < 1 || y2 > Arow) IndexError(y2);
  for (int32_t c = 1; c <= Acol; ++c) std::swap(AItems[Index(c, y1)], AItems[Index(c, y2)]);
}

void TMatrix::Transposition() {
  // A single row or column has the same entry order either way, so swapping the counts is enough.
  // Otherwise, with 2 rows and 3 columns, row 0 column 2 moves from offset 2 to 2 x 2 + 0 = 4.
  if (Acol > 1 && Arow > 1) {
    std::vector<std::unique_ptr<Tcomplex>> items(AItems.size());
    for (int32_t r = 0; r < Arow; ++r)
      for (int32_t c = 0; c < Acol; ++c)
        items[size_t(c) * size_t(Arow) + size_t(r)] = std::move(AItems[size_t(r) * size_t(Acol) + size_t(c)]);
    AItems = std::move(items);
  }
  std::swap(Acol, Arow);
}

// ---- Elimination -------------------------------------------------------------

void TMatrix::LowTriangulation() {
  // Needs at least as many columns as rows; otherwise FErrorLog is set and the items are left
  // unchanged. With enough columns, column i + 1 also exists for the exchange below.
  if (Acol < Arow) {
    FErrorLog = 12;
    return;
  }
  FReverseCount = 0;
  FReverseBit = false;
  for (int32_t i = 1; i <= Arow - 1; ++i) {
    // A zero pivot is replaced from the first lower row with a nonzero item in column i, or
    // failing that by exchanging columns i and i + 1.
    if (ComplexIsZero(getvalues(i, i))) {
      int32_t k = i + 1;
      while (k <= Arow && ComplexIsZero(getvalues(i, k))) ++k;
      if (k <= Arow)
        ExchangeRows(i, k);
      else
        ExchangeCols(i, i + 1);
      // Exchanging two rows or two columns flips the determinant's sign, which Determinant puts
      // right from FReverseBit.
      ++FReverseCount;
      FReverseBit = !FReverseBit;
    }
    const Tcomplex pivot = getvalues(i, i);
    for (int32_t r = i + 1; r <= Arow; ++r) {
      // f is taken before the loop because its first step clears the item it came from; columns
      // before i are already zero. Rows (2, 1) and (4, 5) give f = -2 and a second row (0, 3), so
      // the determinant is 2 x 3 = 6.
      const Tcomplex f = ComplexDiv(ComplexNeg(getvalues(i, r)), pivot);
      for (int32_t e = i; e <= Acol; ++e)
        setvalues(e, r, ComplexAdd(getvalues(e, r), ComplexMul(getvalues(e, i), f)));
    }
  }
}

void TMatrix::HighTriangulation() {
  // Goes from the last row up. In a square matrix that LowTriangulation has treated, row p then
  // holds only its diagonal item when it is used, so it can't refill columns already cleared. A
  // zero diagonal item makes ComplexDiv raise.
  for (int32_t p = Arow; p >= 2; --p)
    for (int32_t n = p - 1; n >= 1; --n) {
      const Tcomplex f = ComplexDiv(ComplexNeg(getvalues(p, n)), getvalues(p, p));
      for (int32_t c = Acol; c >= 1; --c)
        setvalues(c, n, ComplexAdd(getvalues(c, n), ComplexMul(getvalues(c, p), f)));
    }
}

void TMatrix::InvertMatrix() {
  if (Acol != Arow) throw EMathError("Matrix Not Square.");
  const int32_t n = Arow;
  const int32_t m = CheckedMul<int32_t>(n, 2);
  ItemCount(m, n);
  // The identity goes to the right of the matrix; the row steps that reduce the left half turn the
  // right half into the inverse. A 1 by 1 matrix 4 becomes (4 | 1), and 1 / 4 = 0.25 is what
  // remains once the left half is cut off.
  for (int32_t q = 1; q <= n; ++q) AddCOl();
  for (int32_t q = 1; q <= n; ++q) setvalues(n + q, q, ComplexCreate(1, 0));

  bool singular = false;
  for (int32_t q = 1; q <= n; ++q) {
    Tcomplex pivot = getvalues(q, q);
    int32_t p = q;
    for (int32_t i = q + 1; i <= n; ++i) {
      const Tcomplex v = getvalues(q, i);
      if (std::fabs(v.r) > std::fabs(pivot.r)) {
        pivot = v;
        p = i;
      }
    }
    // With no pivot the back substitution is skipped, but the left half is still cut off at the
    // end, so the matrix is n by n again.
    if (ComplexIsZero(pivot)) {
      singular = true;
      break;
    }
    if (p != q)
      for (int32_t c = q; c <= m; ++c) std::swap(AItems[Index(c, q)], AItems[Index(c, p)]);
    // Starts past column q: later steps take the diagonal as 1 without reading it, so the pivot
    // itself needn't be divided.
    for (int32_t c = q + 1; c <= m; ++c) setvalues(c, q, ComplexDiv(getvalues(c, q), pivot));
    for (int32_t k = q + 1; k <= n; ++k) {
      const Tcomplex factor = getvalues(q, k);
      for (int32_t l = q + 1; l <= m; ++l)
        setvalues(l, k, ComplexSub(getvalues(l, k), ComplexMul(getvalues(l, q), factor)));
    }
  }
  // Back substitution, one column of the right half at a time. Row i needs the rows below it
  // solved already, so i runs upwards from n - 1.
  if (!singular)
    for (int32_t e = n + 1; e <= m; ++e)
      for (int32_t i = n - 1; i >= 1; --i)
        for (int32_t q = i + 1; q <= n; ++q)
          setvalues(e, i, ComplexSub(getvalues(e, i), ComplexMul(getvalues(e, q), getvalues(q, i))));
  for (int32_t k = Acol / 2; k > 0; --k) DeleteCol(1);
}

Tcomplex TMatrix::Determinant() const {
  // Works on a copy because triangulation rewrites the items. For a square matrix the determinant
  // is the product of the diagonal, negated after an odd number of exchanges.
  TMatrix copy(Acol, Arow);
  copy.CopyFromMatrix(*this);
  copy.LowTriangulation();
  Tcomplex result = ComplexCreate(1, 0);
  for (int32_t j = 1; j <= Acol; ++j) result = ComplexMul(result, copy.getvalues(j, j));
  return copy.FReverseBit ? ComplexNeg(result) : result;
}

Tcomplex TMatrix::FootStep() const {
  if (Acol != Arow) throw EMathError("Matrix Not Square.");
  Tcomplex sum{};
  for (int32_t j = 1; j <= Acol; ++j) sum = ComplexAdd(sum, getvalues(j, j));
  return sum;
}

double TMatrix::Norma() const {
  double sum = 0;
  for (size_t k = 0; k < AItems.size(); ++k) sum += ComplexAbs(Entry(k));
  // The root is taken of the summed moduli: two items of modulus 9 and 16 give 5.
  return std::sqrt(sum);
}

// ---- Arithmetic ----------------------------------------------------------------

std::unique_ptr<TMatrix> TMatrix::MulMatrix(const TMatrix& M) const {
  if (Acol != M.Arow)
    throw EMathError(
        "Operation can't complete because first matrix column count not equal second matrix row count.");
  auto result = std::make_unique<TMatrix>(M.Acol, Arow);
  for (int32_t i = 1; i <= Arow; ++i)
    for (int32_t j = 1; j <= M.Acol; ++j) {
      Tcomplex sum{};
      // getvalues takes the column first, so this is row i of this matrix against column j of M.
      for (int32_t k = 1; k <= Acol; ++k) sum = ComplexAdd(sum, ComplexMul(getvalues(k, i), M.getvalues(j, k)));
      result->setvalues(j, i, sum);
    }
  return result;
}

void TMatrix::AddMatrix(const TMatrix& m) {
  CheckSameSize(m);
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexAdd(Entry(k), m.Entry(k)));
}

void TMatrix::SubMatrix(const TMatrix& m) {
  CheckSameSize(m);
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexSub(Entry(k), m.Entry(k)));
}

void TMatrix::MulMatrixPerComplex(const Tcomplex& z) {
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexMul(Entry(k), z));
}

void TMatrix::DivMatrixPerComplex(const Tcomplex& z) {
  if (ComplexIsZero(z)) throw EDivByZero("Evaluting Can't Complete Because Deviding By Zero");
  // A divisor too small to square raises on its first use; make that
  // happen before any item has changed.
  ComplexDiv(ComplexCreate(1, 0), z);
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexDiv(Entry(k), z));
}

void TMatrix::InvertSign() {
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexNeg(Entry(k)));
}

// ---- Fills and copies ------------------------------------------------------------

void TMatrix::FillMatrixWithValue(const Tcomplex& z) {
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, z);
}

void TMatrix::FillMatrix(int32_t mode) {
  // Mode 0 gives zeros, 1 ones on the diagonal, 2 counts up from 1, 3 counts down to 1, 4 draws
  // random real parts and 5 both parts; other modes change nothing. A 2 by 2 matrix gets rows 1 2
  // and 3 4 in mode 2, and 4 3 and 2 1 in mode 3.
  if (mode < 0 || mode > 5) return;
  const int32_t n = int32_t(AItems.size());
  int32_t k = 0;
  for (int32_t y = 1; y <= Arow; ++y)
    for (int32_t x = 1; x <= Acol; ++x, ++k) {
      Tcomplex v{};
      switch (mode) {
        case 1: v.r = x == y ? 1 : 0; break;
        case 2: v.r = k + 1; break;
        case 3: v.r = n - k; break;
        case 4: v.r = Random(n); break;
        case 5:
          v.r = Random(n);
          v.i = Random(n);
          break;
        default: break;
      }
      SetEntry(size_t(k), v);
    }
}

void TMatrix::FillMatrixFromArray(std::span<const Tcomplex> A) {
  if (A.size() != AItems.size()) throw ERangeError("Comes Short elements in array.");
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, A[k]);
}

void TMatrix::FillMatrixFromArrayE(std::span<const double> A) {
  if (A.size() != AItems.size()) throw ERangeError("Comes Short elements in array.");
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexCreate(A[k], 0));
}

void TMatrix::RecreateMatrix(int32_t x, int32_t y) {
  // Existing entries are not cleared: when shrinking, the first ones are dropped and the last ones
  // kept, then read in the new shape. A caller that needs zeros has to fill afterwards, as
  // LoadFromStream does.
  const size_t count = size_t(ItemCount(x, y));
  if (count < AItems.size())
    AItems.erase(AItems.begin(), AItems.begin() + int64_t(AItems.size() - count));
  else
    AItems.resize(count);
  Acol = x;
  Arow = y;
}

void TMatrix::ResizeFor(const TMatrix& z) {
  // Equal counts change only the shape and leave the entries in order, so 2 by 3 turned into 3 by
  // 2 keeps all six in sequence.
  if (z.AItems.size() != AItems.size()) RecreateMatrix(z.Acol, z.Arow);
  Acol = z.Acol;
  Arow = z.Arow;
}

void TMatrix::CopyFromMatrix(const TMatrix& z) {
  if (&z == this) return;
  ResizeFor(z);
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, z.Entry(k));
}

void TMatrix::CopyRealFromMatrix(const TMatrix& z) {
  ResizeFor(z);
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexCreate(z.Entry(k).r, Entry(k).i));
}

void TMatrix::CopyImagineFromMatrix(const TMatrix& z) {
  ResizeFor(z);
  for (size_t k = 0; k < AItems.size(); ++k) SetEntry(k, ComplexCreate(Entry(k).r, z.Entry(k).i));
}

void TMatrix::FlipVertical() {
  // Half the rows are enough, as going further would undo the swaps. An odd middle row stays where
  // it is.
  for (int32_t r = 1; r <= Arow / 2; ++r) ExchangeRows(r, Arow - r + 1);
}

void TMatrix::FlipHorizontal() {
  for (int32_t c = 1; c <= Acol / 2; ++c) ExchangeCols(c, Acol - c + 1);
}

Tcomplex TMatrix::MaxModuleNonDiagonalItem(int32_t& x, int32_t& y) const {
  const double limit = ComplexAbs(getvalues(1, 1));
  Tcomplex result{};
  for (int32_t r = 1; r <= Arow; ++r)
    for (int32_t c = 1; c <= Acol; ++c) {
      if (c == r) continue;
      const Tcomplex v = getvalues(c, r);
      // x, y and the result are set only by an off-diagonal item whose modulus exceeds that of
      // item (1,1); if there is none, x and y keep the caller's values and the result is zero.
      if (ComplexAbs(v) > limit) {
        x = c;
        y = r;
        result = v;
      }
    }
  return result;
}

void TMatrix::RotateMatrix(double Angle, int32_t mx, int32_t my) {
  const Tcomplex c = ComplexCreate(std::cos(Angle), 0);
  const Tcomplex s = ComplexCreate(std::sin(Angle), 0);
  for (int32_t r = 1; r <= Arow; ++r) {
    const Tcomplex a = getvalues(mx, r), b = getvalues(my, r);
    setvalues(mx, r, ComplexSub(ComplexMul(a, c), ComplexMul(b, s)));
    setvalues(my, r, ComplexAdd(ComplexMul(a, s), ComplexMul(b, c)));
  }
  // The row pass works on what the column pass left. With two different valid indexes they
  // multiply by the rotation on one side and its transpose on the other, which for a square matrix
  // keeps the sum of the diagonal, apart from rounding.
  for (int32_t col = 1; col <= Acol; ++col) {
    const Tcomplex a = getvalues(col, mx), b = getvalues(col, my);
    setvalues(col, mx, ComplexSub(ComplexMul(a, c), ComplexMul(b, s)));
    setvalues(col, my, ComplexAdd(ComplexMul(a, s), ComplexMul(b, c)));
  }
}

void TMatrix::TakeMatrixPart(int32_t x, int32_t y, int32_t x1, int32_t y1, std::unique_ptr<TMatrix>& A) const {
  // Both corners belong to the part, so columns 2 to 3 make 3 - 2 + 1 = 2. A bad range returns
  // with A untouched, and A may still be null then.
  if (x < 1 || y < 1 || x1 < x || y1 < y || x1 > Acol || y1 > Arow) return;
  const int32_t cols = x1 - x + 1, rows = y1 - y + 1;
  if (!A)
    A = std::make_unique<TMatrix>(cols, rows);
  else if (A->Acol != cols || A->Arow != rows)
    A->RecreateMatrix(cols, rows);
  for (int32_t r = y; r <= y1; ++r)
    for (int32_t c = x; c <= x1; ++c) A->setvalues(c - x + 1, r - y + 1, getvalues(c, r));
}

void TMatrix::PlaceMatrixPart(const TMatrix& A, int32_t x, int32_t y) {
  for (int32_t r = 1; r <= A.Arow; ++r)
    for (int32_t c = 1; c <= A.Acol; ++c) {
      // Worked out in 64 bits, as x plus an offset can pass the 32-bit range. Items that fall
      // outside are dropped, so x = 0 loses the first column of A.
      const int64_t tx = int64_t(x) + c - 1, ty = int64_t(y) + r - 1;
      if (tx >= 1 && tx <= Acol && ty >= 1 && ty <= Arow) setvalues(int32_t(tx), int32_t(ty), A.getvalues(c, r));
    }
}

void TMatrix::FillGridWithMatrix(TStringGrid& Grid, int32_t x, int32_t y) const {
  // Sizes the grid to end with the matrix, which can also shrink it. Item (1,1) goes to cell (x,
  // y), so x = y = 1 leaves one row and one column free in front.
  Grid.SetColCount(CheckedAdd<int32_t>(x, Acol));
  Grid.SetRowCount(CheckedAdd<int32_t>(y, Arow));
  for (int32_t r = 1; r <= Arow; ++r)
    for (int32_t c = 1; c <= Acol; ++c) Grid.SetCells(x + c - 1, y + r - 1, ComplexToString(getvalues(c, r)));
}

// ---- Stream format --------------------------------------------------------------

void TMatrix::SaveToStream(TStream& AStream) const {
  uint8_t header[kHeaderSize];
  std::memcpy(header, kSignature, 4);
  header[4] = uint8_t(kHeaderWord & 0xFF);
  header[5] = uint8_t(kHeaderWord >> 8);
  header[6] = uint8_t(kVersionWord & 0xFF);
  header[7] = uint8_t(kVersionWord >> 8);
  for (int b = 0; b < 4; ++b) {
    header[8 + b] = uint8_t(uint32_t(Acol) >> (8 * b));
    header[12 + b] = uint8_t(uint32_t(Arow) >> (8 * b));
  }
  AStream.WriteBuffer(header, kHeaderSize);
  // Zero items are written in full as well, so a 2 by 2 matrix takes 16 + 4 x 16 = 80 bytes.
  for (size_t k = 0; k < AItems.size(); ++k) {
    const Tcomplex v = Entry(k);
    uint8_t item[kItemSize];
    std::memcpy(item, &v.r, 8);
    std::memcpy(item + 8, &v.i, 8);
    AStream.WriteBuffer(item, kItemSize);
  }
}

void TMatrix::LoadFromStream(TStream& AStream) {
  uint8_t header[kHeaderSize];
  AStream.ReadBuffer(header, kHeaderSize);
  if (std::memcmp(header, kSignature, 4) != 0) throw Exception("Wrong signature of matrix");
  if (uint16_t(header[4] | header[5] << 8) != kHeaderWord) throw Exception("Wrong header of matrix");
  if (uint16_t(header[6] | header[7] << 8) != kVersionWord) throw Exception("Version of file not supported");
  int32_t cols = 0, rows = 0;
  for (int b = 3; b >= 0; --b) {
    cols = int32_t(uint32_t(cols) << 8 | header[8 + b]);
    rows = int32_t(uint32_t(rows) << 8 | header[12 + b]);
  }
  // The counts come from outside: a matrix the stream cannot hold is refused
  // before anything is allocated or changed.
  const int64_t left = AStream.Size() - AStream.Position();
  // Dividing what is left by the item size avoids multiplying the item count by 16, which could
  // overflow; cols x rows itself fits 64 bits.
  if (cols < 0 || rows < 0 || int64_t(cols) * rows > left / kItemSize) throw EReadError();
  RecreateMatrix(cols, rows);
  // RecreateMatrix keeps old entries, so they are cleared in case reading stops partway.
  FillMatrix(0);
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      uint8_t item[kItemSize];
      AStream.ReadBuffer(item, kItemSize);
      Tcomplex v;
      std::memcpy(&v.r, item, 8);
      std::memcpy(&v.i, item + 8, 8);
      setvalues(c, r, v);
    }
}

// The file is saved as the images are: its new content lands whole once
// written, so that a save that fails or is killed leaves the old file, and
// a reader (which takes the file's shared lock) never sees it half written.
void TMatrix::SaveToFile(const std::string& Name) const {
  TLockedFile file(Name);
  file.SetSize(0);
  SaveToStream(file);
  // Reached only when the writes succeeded, since an exception leaves before it.
  file.CommitWhole();
}

void TMatrix::LoadFromFile(const std::string& Name) {
  TFileStream stream(Name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

}  // namespace newvcl32
