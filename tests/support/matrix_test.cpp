/*
 * Checks complex arithmetic and a matrix of complex items: editing, algebra, fills, block copies,
 * grid export and storage. Most tests build a matrix with Real, call one operation and compare
 * RealParts of the result through ExpectNear, so imaginary parts need their own checks. Raised
 * turns an exception into its message, which lets the exact text be compared. Matrix positions are
 * 1-based with the column first, while the Rows literals are written row by row. The storage tests
 * go from the byte layout, through damaged streams, to saves that are killed halfway.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "KillAtStep.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "support/MComplex.h"
#include "support/MMatrix.h"

using namespace newvcl32;
using namespace vcl;

namespace {

using Rows = std::vector<std::vector<double>>;

// The width comes from the first row, so there must be at least one row and the others must have
// the same length. Items are laid out row by row, the order in which the matrix takes them.
std::unique_ptr<TMatrix> Real(const Rows& rows) {
  auto m = std::make_unique<TMatrix>(int32_t(rows[0].size()), int32_t(rows.size()));
  std::vector<double> flat;
  for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
  m->FillMatrixFromArrayE(flat);
  return m;
}

// Swaps the matrix's 1-based (column, row) order for 0-based [row][column] and drops the imaginary
// parts, so a wrong imaginary part goes unnoticed by callers.
Rows RealParts(const TMatrix& m) {
  Rows v(size_t(m.RowCount()), std::vector<double>(size_t(m.ColCount())));
  for (int32_t y = 1; y <= m.RowCount(); ++y)
    for (int32_t x = 1; x <= m.ColCount(); ++x) v[size_t(y - 1)][size_t(x - 1)] = m.getvalues(x, y).r;
  return v;
}

// A failed ASSERT leaves only this helper, not the test that called it. The size checks come first
// because the loops index both arguments with the same subscripts.
void ExpectNear(const Rows& actual, const Rows& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t y = 0; y < actual.size(); ++y) {
    ASSERT_EQ(actual[y].size(), expected[y].size());
    for (size_t x = 0; x < actual[y].size(); ++x) EXPECT_NEAR(actual[y][x], expected[y][x], 1e-12) << y << "," << x;
  }
}

// Returns the message of an E or of a class derived from it. The two bracketed markers keep a
// missing or foreign exception apart from a real message, so a comparison with the expected text
// fails in both cases.
template <class E>
std::string Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.Message;
  } catch (...) {
    return "<other exception>";
  }
  return "<nothing>";
}

// A zero part is left out unless both are zero, the sign of the imaginary part doubles as the
// separator, and numbers keep up to 15 significant digits.
TEST(Complex, Text) {
  struct Case {
    Tcomplex z;
    const char* text;
  } cases[] = {{{3, 2}, "3+2i"},   {{3, -2}, "3-2i"},       {{0, -2}, "-2i"},    {{3, 0}, "3"},
               {{0, 0}, "0"},      {{0.5, 0.25}, "0.5+0.25i"}, {{1e-5, 0}, "1E-5"}, {{1.5e20, 1}, "1.5E20+1i"},
               {{1.0 / 3, 0}, "0.333333333333333"}};
  for (const auto& c : cases) EXPECT_EQ(ComplexToString(c.z), c.text);
}

TEST(Complex, Arithmetic) {
  const Tcomplex a = ComplexCreate(3, 2), b = ComplexCreate(1, -1);
  auto same = [](Tcomplex z, double r, double i) { return z.r == r && z.i == i; };
  EXPECT_TRUE(same(ComplexAdd(a, b), 4, 1));
  EXPECT_TRUE(same(ComplexSub(a, b), 2, 3));
  EXPECT_TRUE(same(ComplexMul(a, b), 5, -1));
  // (5 - i) / (1 - i) = (5 - i)(1 + i) / 2 = (6 + 4i) / 2 = 3 + 2i, which undoes the product
  // checked just before.
  EXPECT_TRUE(same(ComplexDiv(ComplexCreate(5, -1), b), 3, 2));
  EXPECT_TRUE(same(ComplexNeg(a), -3, -2));
  EXPECT_DOUBLE_EQ(ComplexAbs(ComplexCreate(3, 4)), 5);
  Tcomplex z = a;
  ComplexZero(z);
  EXPECT_TRUE(ComplexIsZero(z));
  EXPECT_FALSE(ComplexIsZero(ComplexCreate(0, 1)));
}

TEST(Complex, DivisionByZeroNamesTheDivisor) {
  EXPECT_EQ(Raised<EDivByZero>([] { ComplexDiv(ComplexCreate(1, 0), ComplexCreate(0, 0)); }),
            "Evaluting Can't Complete Because Descriminant of 0 Equal Zero");
  // A divisor whose squared modulus underflows counts as zero too.
  EXPECT_EQ(Raised<EDivByZero>([] { ComplexDiv(ComplexCreate(1, 0), ComplexCreate(1e-200, 0)); }),
            "Evaluting Can't Complete Because Descriminant of 1E-200 Equal Zero");
}

TEST(Matrix, NewMatrixIsZeroAndSparse) {
  TMatrix m(3, 2);
  EXPECT_EQ(m.ColCount(), 3);
  EXPECT_EQ(m.RowCount(), 2);
  for (int32_t y = 1; y <= 2; ++y)
    for (int32_t x = 1; x <= 3; ++x) EXPECT_TRUE(ComplexIsZero(m.getvalues(x, y)));
  m.setvalues(2, 1, ComplexCreate(5, 1));
  EXPECT_EQ(m.getvalues(2, 1).i, 1);
  m.setvalues(2, 1, ComplexCreate(0, 0));
  EXPECT_TRUE(ComplexIsZero(m.getvalues(2, 1)));
  // Writes outside are ignored, reads outside give zero.
  m.setvalues(0, 1, ComplexCreate(7, 0));
  m.setvalues(4, 1, ComplexCreate(7, 0));
  m.setvalues(1, 3, ComplexCreate(7, 0));
  // Item (2, 1) was set back to zero above, so a norm of 0 shows that none of the three outside
  // writes landed on a neighbour, such as (4, 1) spilling into the next row.
  EXPECT_EQ(m.Norma(), 0);
  EXPECT_TRUE(ComplexIsZero(m.getvalues(4, 1)));
}

// The check looks at the real part alone: 1e-21 becomes zero, while an imaginary part of 1e-30
// stays. A bare "less than the limit" test would also wipe out -3.
TEST(Matrix, CheckPrecisionDropsTinyRealParts) {
  TMatrix m(2, 1);
  m.SetCheckPrecision(true);
  m.setvalues(1, 1, ComplexCreate(1e-21, 0));
  m.setvalues(2, 1, ComplexCreate(-3, 1e-30));
  EXPECT_TRUE(ComplexIsZero(m.getvalues(1, 1)));
  EXPECT_EQ(m.getvalues(2, 1).r, -3);  // negative values are kept
  EXPECT_EQ(m.getvalues(2, 1).i, 1e-30);
}

// InsertRow(n) puts a zero row after row n, so 0 inserts at the top and RowCount appends. Row
// numbers out of range are ignored, unlike the column calls, which raise.
TEST(Matrix, RowEdits) {
  auto m = Real({{1, 2}, {3, 4}});
  m->InsertRow(0);
  ExpectNear(RealParts(*m), {{0, 0}, {1, 2}, {3, 4}});
  m->InsertRow(4);
  EXPECT_EQ(m->RowCount(), 3);
  m->InsertRow(3);
  ExpectNear(RealParts(*m), {{0, 0}, {1, 2}, {3, 4}, {0, 0}});
  m->DeleteRow(0);
  m->DeleteRow(5);
  EXPECT_EQ(m->RowCount(), 4);
  m->DeleteRow(1);
  m->AddRow();
  ExpectNear(RealParts(*m), {{1, 2}, {3, 4}, {0, 0}, {0, 0}});
}

TEST(Matrix, ColumnEdits) {
  auto m = Real({{1, 2}, {3, 4}});
  m->AddCOl();
  ExpectNear(RealParts(*m), {{1, 2, 0}, {3, 4, 0}});
  m->InsertCol(0);
  ExpectNear(RealParts(*m), {{0, 1, 2, 0}, {0, 3, 4, 0}});
  m->InsertCol(2);
  ExpectNear(RealParts(*m), {{0, 1, 0, 2, 0}, {0, 3, 0, 4, 0}});
  m->DeleteCol(1);
  m->DeleteCol(2);
  ExpectNear(RealParts(*m), {{1, 2, 0}, {3, 4, 0}});
  // Three columns are left here, so deleting or inserting at 4 is out of range. InsertCol accepts
  // 0 up to the column count.
  EXPECT_THROW(m->DeleteCol(4), EListError);
  EXPECT_THROW(m->InsertCol(4), EListError);
  EXPECT_THROW(m->InsertCol(-1), EListError);
}

// The column count is kept apart from the items: it can grow from 2 to 3 while there is no row,
// and the row added later has the full three items.
TEST(Matrix, ShapesWithoutRowsOrBadCounts) {
  TMatrix m(2, 0);
  m.AddCOl();  // no row takes an entry
  EXPECT_EQ(m.ColCount(), 3);
  m.AddRow();
  m.FillMatrix(2);
  ExpectNear(RealParts(m), {{1, 2, 3}});
  EXPECT_THROW(TMatrix(-1, 2), EListError);
  EXPECT_THROW(m.RecreateMatrix(2, -1), EListError);
  // 65536 x 65536 is 2^32 items, more than a 32-bit count can hold, so the size is refused instead
  // of wrapping to 0.
  EXPECT_THROW(TMatrix(65536, 65536), EIntOverflow);
  // The refused RecreateMatrix must leave both the shape and the items as they were.
  ExpectNear(RealParts(m), {{1, 2, 3}});
}

TEST(Matrix, Exchanges) {
  auto m = Real({{1, 2, 3}, {4, 5, 6}});
  // The arguments are column, row, column, row: item 1 at the top left trades places with item 6
  // in column 3 of row 2.
  m->Exchange(1, 1, 3, 2);
  ExpectNear(RealParts(*m), {{6, 2, 3}, {4, 5, 1}});
  m->ExchangeCols(1, 2);
  ExpectNear(RealParts(*m), {{2, 6, 3}, {5, 4, 1}});
  m->ExchangeRows(1, 2);
  ExpectNear(RealParts(*m), {{5, 4, 1}, {2, 6, 3}});
  EXPECT_THROW(m->Exchange(4, 1, 1, 1), EListError);
  EXPECT_THROW(m->ExchangeCols(0, 1), EListError);
  EXPECT_THROW(m->ExchangeRows(1, 3), EListError);
  // The message carries the index as the caller passed it, counted from 1.
  EXPECT_EQ(Raised<EListError>([&] { m->ExchangeRows(1, 3); }), "List index out of bounds (3)");
}

// A single row and a 3 x 2 matrix are used because a square one would not show whether the two
// counts are swapped as well. Transposing twice must give the start again.
TEST(Matrix, Transposition) {
  auto row = Real({{1, 2, 3, 4}});
  row->Transposition();
  ExpectNear(RealParts(*row), {{1}, {2}, {3}, {4}});
  auto m = Real({{1, 2, 3}, {4, 5, 6}});
  m->Transposition();
  ExpectNear(RealParts(*m), {{1, 4}, {2, 5}, {3, 6}});
  m->Transposition();
  ExpectNear(RealParts(*m), {{1, 2, 3}, {4, 5, 6}});
}

// Several cases have a zero in the first pivot place and need an exchange, which flips the sign:
// {0, 1}, {1, 0} becomes the identity after one exchange, hence -1. The 3 x 3 case is 1 x (-24) -
// 2 x (-20) + 3 x (-5) = 1.
TEST(Matrix, Determinant) {
  struct Case {
    Rows rows;
    double det;
  } cases[] = {{{{0, 1}, {1, 0}}, -1}, {{{2, 0}, {0, 3}}, 6}, {{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, 1},
               {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, -1}, {{{1, 2}, {2, 4}}, 0}};
  for (const auto& c : cases) {
    auto m = Real(c.rows);
    const Tcomplex d = m->Determinant();
    EXPECT_NEAR(d.r, c.det, 1e-12);
    EXPECT_EQ(d.i, 0);
    ExpectNear(RealParts(*m), c.rows);  // the matrix itself is not touched
  }
}

// ReverseCount counts the exchanges and ReverseBit tells whether the sign has flipped; here one
// exchange sets both.
TEST(Matrix, LowTriangulationCountsExchanges) {
  auto m = Real({{0, 1}, {1, 0}});
  m->LowTriangulation();
  EXPECT_EQ(m->ReverseCount(), 1);
  EXPECT_TRUE(m->ReverseBit());
  ExpectNear(RealParts(*m), {{1, 0}, {0, 1}});
  auto tall = Real({{1}, {2}});
  tall->LowTriangulation();
  // A matrix that is not square does not raise here. The call records 12 in ErrorLog and returns
  // with the items unchanged, so a caller has to look at ErrorLog.
  EXPECT_EQ(tall->ErrorLog(), 12);
  ExpectNear(RealParts(*tall), {{1}, {2}});
  // A zero column that no exchange can repair ends in a zero pivot.
  auto zero = Real({{0, 0}, {0, 0}});
  EXPECT_EQ(Raised<EDivByZero>([&] { zero->LowTriangulation(); }),
            "Evaluting Can't Complete Because Descriminant of 0 Equal Zero");
}

TEST(Matrix, HighTriangulationClearsAboveDiagonal) {
  auto m = Real({{2, 1}, {0, 4}});
  m->HighTriangulation();
  // Taking 1/4 of the second row from the first clears the 1 above the diagonal and leaves the 2,
  // since the second row starts with 0.
  ExpectNear(RealParts(*m), {{2, 0}, {0, 4}});
}

TEST(Matrix, Inverse) {
  auto m = Real({{4, 7}, {2, 6}});
  m->InvertMatrix();
  // The determinant is 4 x 6 - 7 x 2 = 10, so the inverse is {6, -7}, {-2, 4} divided by 10. The
  // product with a fresh copy is needed because InvertMatrix overwrites its own matrix.
  ExpectNear(RealParts(*m), {{0.6, -0.7}, {-0.2, 0.4}});
  auto product = Real({{4, 7}, {2, 6}})->MulMatrix(*m);
  ExpectNear(RealParts(*product), {{1, 0}, {0, 1}});

  auto singular = Real({{1, 2}, {2, 4}});
  singular->InvertMatrix();
  ExpectNear(RealParts(*singular), {{0, 0.5}, {1, -0.5}});

  // Exercises the complex path, which Real cannot reach: 1 / (2i) = -0.5i.
  auto c = std::make_unique<TMatrix>(1, 1);
  c->setvalues(1, 1, ComplexCreate(0, 2));
  c->InvertMatrix();
  EXPECT_EQ(c->getvalues(1, 1).r, 0);
  EXPECT_EQ(c->getvalues(1, 1).i, -0.5);

  EXPECT_EQ(Raised<EMathError>([] { TMatrix(2, 3).InvertMatrix(); }), "Matrix Not Square.");
  EXPECT_EQ(Raised<EMathError>([] { TMatrix(2, 3).FootStep(); }), "Matrix Not Square.");
}

// MulMatrix returns a new matrix, while the sums, scalings and sign change below work in place on
// s, so each step starts from the result of the one before.
TEST(Matrix, ProductSumsAndScaling) {
  auto a = Real({{1, 2}, {3, 4}, {5, 6}});
  auto b = Real({{1, 0, 2}, {0, 1, 3}});
  auto p = a->MulMatrix(*b);
  EXPECT_EQ(p->ColCount(), 3);
  EXPECT_EQ(p->RowCount(), 3);
  // The left matrix has 2 columns and 3 rows, the right one 3 columns and 2 rows, which gives 3 x
  // 3. The top right item is 1 x 2 + 2 x 3 = 8.
  ExpectNear(RealParts(*p), {{1, 2, 8}, {3, 4, 18}, {5, 6, 28}});
  EXPECT_EQ(Raised<EMathError>([&] { a->MulMatrix(*a); }),
            "Operation can't complete because first matrix column count not equal second matrix row count.");

  auto s = Real({{1, 2}, {3, 4}});
  s->AddMatrix(*Real({{1, 1}, {1, 1}}));
  ExpectNear(RealParts(*s), {{2, 3}, {4, 5}});
  s->SubMatrix(*Real({{2, 3}, {4, 4}}));
  ExpectNear(RealParts(*s), {{0, 0}, {0, 1}});
  EXPECT_EQ(Raised<EMathError>([&] { s->AddMatrix(*a); }), "Appliyng Matrix Not Same Size");
  // A matrix of 1 x 4 has as many items as s with its 2 x 2, so this passes only if the shapes are
  // compared and not the item counts.
  EXPECT_EQ(Raised<EMathError>([&] { s->SubMatrix(TMatrix(1, 4)); }), "Appliyng Matrix Not Same Size");

  s->MulMatrixPerComplex(ComplexCreate(0, 2));
  EXPECT_EQ(s->getvalues(2, 2).i, 2);
  s->DivMatrixPerComplex(ComplexCreate(0, 2));
  ExpectNear(RealParts(*s), {{0, 0}, {0, 1}});
  s->InvertSign();
  EXPECT_EQ(s->getvalues(2, 2).r, -1);
  EXPECT_EQ(Raised<EDivByZero>([&] { s->DivMatrixPerComplex(ComplexCreate(0, 0)); }),
            "Evaluting Can't Complete Because Deviding By Zero");
  // The squared modulus of 1e-200 underflows to 0, so this divisor is treated like zero.
  EXPECT_THROW(s->DivMatrixPerComplex(ComplexCreate(1e-200, 0)), EDivByZero);
  EXPECT_EQ(s->getvalues(2, 2).r, -1);  // nothing changed before the raise
}

TEST(Matrix, TraceNormAndMaxItem) {
  auto m = Real({{1, 2}, {3, 4}});
  EXPECT_EQ(m->FootStep().r, 5);
  EXPECT_DOUBLE_EQ(m->Norma(), std::sqrt(10.0));
  int32_t x = 0, y = 0;
  // Every item beats item (1, 1); the last one visited is reported.
  EXPECT_EQ(m->MaxModuleNonDiagonalItem(x, y).r, 3);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  // Nothing exceeds the 9 at (1, 1), so the result is zero and x and y are not written. The -1 set
  // beforehand makes that visible; a caller must not rely on the position after a zero result.
  auto none = Real({{9, 2}, {3, 4}});
  x = y = -1;
  EXPECT_TRUE(ComplexIsZero(none->MaxModuleNonDiagonalItem(x, y)));
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}

// Mode 0 clears, 1 puts ones on the diagonal even if the matrix is not square, 2 counts up from 1
// row by row, and 3 counts down to 1. Modes 6 and -1 are ignored and keep the previous items.
TEST(Matrix, FillModes) {
  TMatrix m(2, 2);
  m.FillMatrix(3);
  ExpectNear(RealParts(m), {{4, 3}, {2, 1}});
  m.FillMatrix(6);
  m.FillMatrix(-1);
  ExpectNear(RealParts(m), {{4, 3}, {2, 1}});
  m.FillMatrix(2);
  ExpectNear(RealParts(m), {{1, 2}, {3, 4}});
  TMatrix wide(3, 2);
  wide.FillMatrix(1);
  ExpectNear(RealParts(wide), {{1, 0, 0}, {0, 1, 0}});
  wide.FillMatrix(0);
  EXPECT_EQ(wide.Norma(), 0);
  m.FillMatrixWithValue(ComplexCreate(1, 1));
  EXPECT_EQ(m.getvalues(2, 2).i, 1);
}

// Replays the generator from the same seed, so the number and order of draws are part of the
// contract: row by row, with mode 5 drawing the real part and then the imaginary one, and mode 4
// drawing the real part alone.
TEST(Matrix, RandomFillsUseTheSharedGenerator) {
  TMatrix m(3, 2);
  RandSeed = 1234;
  m.FillMatrix(5);
  RandSeed = 1234;
  for (int32_t y = 1; y <= 2; ++y)
    for (int32_t x = 1; x <= 3; ++x) {
      // The two draws stand in separate statements because their order matters, and function
      // arguments have no fixed order of evaluation.
      const double r = Random(6);
      const double i = Random(6);
      EXPECT_EQ(m.getvalues(x, y).r, r);
      EXPECT_EQ(m.getvalues(x, y).i, i);
    }
  RandSeed = 99;
  m.FillMatrix(4);
  RandSeed = 99;
  for (int32_t y = 1; y <= 2; ++y)
    for (int32_t x = 1; x <= 3; ++x) {
      EXPECT_EQ(m.getvalues(x, y).r, Random(6));
      EXPECT_EQ(m.getvalues(x, y).i, 0);
    }
}

TEST(Matrix, FillFromArrays) {
  TMatrix m(2, 1);
  const Tcomplex items[] = {{1, 2}, {3, 4}};
  m.FillMatrixFromArray(items);
  EXPECT_EQ(m.getvalues(2, 1).i, 4);
  // The matrix holds two items. Three values are refused just like one, with the same message, so
  // the length has to match exactly.
  const double three[] = {1, 2, 3};
  EXPECT_EQ(Raised<ERangeError>([&] { m.FillMatrixFromArrayE(three); }), "Comes Short elements in array.");
  EXPECT_EQ(Raised<ERangeError>([&] { m.FillMatrixFromArray(std::span<const Tcomplex>(items, 1)); }),
            "Comes Short elements in array.");
}

TEST(Matrix, RecreateAndCopies) {
  auto m = Real({{1, 2, 3}, {4, 5, 6}});
  // Going from six items to four drops 1 and 2, and the rest are laid out again in the new width.
  // Growing back to six adds zeros at the end, so earlier items move to other positions.
  m->RecreateMatrix(2, 2);  // two entries leave from the front
  ExpectNear(RealParts(*m), {{3, 4}, {5, 6}});
  m->RecreateMatrix(3, 2);
  ExpectNear(RealParts(*m), {{3, 4, 5}, {6, 0, 0}});

  TMatrix c(1, 1);
  c.CopyFromMatrix(*m);
  ExpectNear(RealParts(c), RealParts(*m));

  TMatrix z(2, 1);
  const Tcomplex a[] = {{1, 10}, {2, 20}};
  z.FillMatrixFromArray(a);
  TMatrix re(1, 2);  // same item count: only the shape is taken
  const Tcomplex b[] = {{7, 70}, {8, 80}};
  re.FillMatrixFromArray(b);
  // The shape of z, two columns and one row, replaces that of re along with the real parts, while
  // the imaginary parts of re stay: 1 comes from z and 70 was there before.
  re.CopyRealFromMatrix(z);
  EXPECT_EQ(re.ColCount(), 2);
  EXPECT_EQ(re.getvalues(1, 1).r, 1);
  EXPECT_EQ(re.getvalues(1, 1).i, 70);
  re.CopyImagineFromMatrix(z);
  EXPECT_EQ(re.getvalues(2, 1).r, 2);
  EXPECT_EQ(re.getvalues(2, 1).i, 20);
}

// The vertical flip reverses the order of the rows, and the horizontal one then reverses each row,
// so together they turn the matrix by 180 degrees.
TEST(Matrix, Flips) {
  auto m = Real({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  m->FlipVertical();
  ExpectNear(RealParts(*m), {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}});
  m->FlipHorizontal();
  ExpectNear(RealParts(*m), {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}});
}

// A rotation applied from both sides keeps the trace and the determinant, and leaves the identity
// alone. Multiplying from one side only would turn the identity into the rotation itself.
TEST(Matrix, RotationIsASimilarity) {
  auto m = Real({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  const double trace = m->FootStep().r;
  const double det = m->Determinant().r;
  m->RotateMatrix(0.7, 1, 3);
  EXPECT_NEAR(m->FootStep().r, trace, 1e-12);
  EXPECT_NEAR(m->Determinant().r, det, 1e-9);
  TMatrix id(3, 3);
  id.FillMatrix(1);
  id.RotateMatrix(1.1, 2, 3);
  ExpectNear(RealParts(id), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  auto q = Real({{1, 0}, {0, 0}});
  q->RotateMatrix(std::acos(-1.0) / 2, 1, 2);
  // A quarter turn in the plane of axes 1 and 2 carries the 1 from the first diagonal place to the
  // second.
  ExpectNear(RealParts(*q), {{0, 0}, {0, 1}});
}

TEST(Matrix, Blocks) {
  auto m = Real({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  std::unique_ptr<TMatrix> part;
  // The corners are given as column, row, column, row, both included. A null part is created by
  // the call, and an existing one is resized.
  m->TakeMatrixPart(2, 2, 3, 3, part);
  ASSERT_TRUE(part);
  ExpectNear(RealParts(*part), {{5, 6}, {8, 9}});
  m->TakeMatrixPart(1, 1, 1, 2, part);  // resized to the block
  ExpectNear(RealParts(*part), {{1}, {4}});
  std::unique_ptr<TMatrix> none;
  // A block past the edge, one with index 0 and one with its corners reversed are refused without
  // an exception, and the null pointer stays null. Callers have to test it.
  m->TakeMatrixPart(2, 2, 4, 3, none);
  m->TakeMatrixPart(0, 1, 1, 1, none);
  m->TakeMatrixPart(2, 1, 1, 1, none);
  EXPECT_FALSE(none);

  TMatrix target(3, 3);
  target.PlaceMatrixPart(*Real({{1, 2}, {3, 4}}), 2, 3);  // clipped at the last row
  // Column 2, row 3 receives the top left item, so 1 and 2 land in the last row and the part's
  // second row is dropped.
  ExpectNear(RealParts(target), {{0, 0, 0}, {0, 0, 0}, {0, 1, 2}});
}

TEST(Matrix, GridExport) {
  TMatrix m(2, 1);
  const Tcomplex items[] = {{3, 2}, {0, -2}};
  m.FillMatrixFromArray(items);
  TStringGrid grid;
  // The matrix starts at grid column 1 and row 2, counted from 0. The grid is sized to the offset
  // plus the matrix, 1 + 2 columns and 2 + 1 rows, and the cells before the offset stay empty.
  m.FillGridWithMatrix(grid, 1, 2);
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cells(1, 2), "3+2i");
  EXPECT_EQ(grid.Cells(2, 2), "-2i");
  EXPECT_EQ(grid.Cells(0, 0), "");
}

TEST(Matrix, StreamFormat) {
  auto m = Real({{1, 0}, {0, -2.5}, {3, 4}});
  m->setvalues(2, 1, ComplexCreate(0, 7));
  TMemoryStream s;
  m->SaveToStream(s);
  // A header of 16 bytes is followed by 2 x 3 items of two doubles each: 16 + 6 x 16 = 112.
  ASSERT_EQ(s.Size(), 112);
  const uint8_t head[] = {0x03, 0x4D, 0x4D, 0x45, 0x52, 0x25, 0x01, 0x01, 0x02, 0, 0, 0, 0x03, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + 16), std::vector<uint8_t>(std::begin(head), std::end(head)));
  double second[2];
  // Offset 32 skips the header and one item. Finding 0 and 7 there shows that column 2 of row 1
  // comes second, so items are stored row by row with the real part first.
  std::memcpy(second, s.Memory() + 32, 16);
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(second[1], 7);

  TMatrix back(1, 1);
  s.SetPosition(0);
  back.LoadFromStream(s);
  EXPECT_EQ(back.ColCount(), 2);
  EXPECT_EQ(back.RowCount(), 3);
  for (int32_t y = 1; y <= 3; ++y)
    for (int32_t x = 1; x <= 2; ++x) {
      EXPECT_EQ(back.getvalues(x, y).r, m->getvalues(x, y).r);
      EXPECT_EQ(back.getvalues(x, y).i, m->getvalues(x, y).i);
    }
}

// Each header differs in one byte from the one the format test expects, and the message tells
// which check refused it.
TEST(Matrix, StreamErrorsLeaveTheMatrix) {
  struct Case {
    std::vector<uint8_t> head;
    const char* message;
  } cases[] = {
      {{0x03, 0x4D, 0x4D, 0x46, 0x52, 0x25, 0x01, 0x01, 1, 0, 0, 0, 1, 0, 0, 0}, "Wrong signature of matrix"},
      {{0x02, 0x4D, 0x4D, 0x45, 0x52, 0x25, 0x01, 0x01, 1, 0, 0, 0, 1, 0, 0, 0}, "Wrong signature of matrix"},
      {{0x03, 0x4D, 0x4D, 0x45, 0x53, 0x25, 0x01, 0x01, 1, 0, 0, 0, 1, 0, 0, 0}, "Wrong header of matrix"},
      {{0x03, 0x4D, 0x4D, 0x45, 0x52, 0x25, 0x02, 0x01, 1, 0, 0, 0, 1, 0, 0, 0}, "Version of file not supported"},
  };
  for (const auto& c : cases) {
    auto m = Real({{1, 2}});
    TMemoryStream s;
    s.WriteBuffer(c.head.data(), int64_t(c.head.size()));
    s.SetPosition(0);
    EXPECT_EQ(Raised<Exception>([&] { m->LoadFromStream(s); }), c.message);
    ExpectNear(RealParts(*m), {{1, 2}});
    // The position stands after the whole header even if its first byte is wrong, so the header is
    // read completely before it is judged.
    EXPECT_EQ(s.Position(), 16);
  }
}

TEST(Matrix, CutOrHugeStreamIsRefused) {
  auto m = Real({{1, 2}});
  TMemoryStream full;
  Real({{1, 2}, {3, 4}})->SaveToStream(full);
  // The header promises four items. The first size leaves room for three, the second cuts the
  // header itself one byte short; neither may disturb the items already in m.
  for (const int64_t size : {int64_t(16 + 3 * 16), int64_t(15)}) {
    TMemoryStream s;
    s.WriteBuffer(full.Memory(), size);
    s.SetPosition(0);
    EXPECT_THROW(m->LoadFromStream(s), EReadError);
    ExpectNear(RealParts(*m), {{1, 2}});
  }
  // Negative and huge counts.
  for (const uint8_t top : {uint8_t(0x80), uint8_t(0x7F)}) {
    TMemoryStream s;
    std::vector<uint8_t> head(full.Memory(), full.Memory() + 16);
    // Byte 11 is the highest byte of the column count 2. With 0x80 the count turns negative, with
    // 0x7F it becomes 2130706434, far more than the stream holds.
    head[11] = top;
    s.WriteBuffer(head.data(), 16);
    s.SetPosition(0);
    EXPECT_THROW(m->LoadFromStream(s), EReadError);
  }
}

TEST(Matrix, Files) {
  const std::string name = ::testing::TempDir() + "matrix_test.mme";
  auto m = Real({{1, 2, 3}});
  m->SaveToFile(name);
  Real({{9}})->SaveToFile(name);  // the file is replaced, not appended to
  // Starts larger than the stored matrix, so the load has to shrink it to 1 x 1.
  TMatrix back(3, 3);
  back.LoadFromFile(name);
  ExpectNear(RealParts(back), {{9}});
  std::remove(name.c_str());
  EXPECT_THROW(back.LoadFromFile(name), EFOpenError);
}

// A save killed before each of its writes, truncations and syncs in turn,
// over a file of one name (replaced whole) and over one with a second hard
// link (changed in place): the file then reads as the old matrix or the new
// one, under both names, never as a mix or an empty file.
TEST(Matrix, AKilledSaveLeavesTheOldFileOrTheNew) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs of the test out of each other's directory.
  const std::string dir = ::testing::TempDir() + "matrix_kill_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string name = dir + "/m.mme", second = dir + "/second.mme";
  auto before = Real({{1, 2, 3}, {4, 5, 6}});
  // The new matrix differs from the old one in size and values, so a file mixing the two cannot
  // pass for either.
  std::vector<std::vector<double>> afterRows(40, std::vector<double>(40));
  for (size_t r = 0; r < 40; ++r)
    for (size_t c = 0; c < 40; ++c) afterRows[r][c] = double(r * 40 + c) + 0.5;
  auto after = Real(afterRows);
  before->SaveToFile(name);
  const std::string old = ReadWholeFile(name);
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a second hard link" : "one name");
    int kills = 0, olds = 0;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt));
      // Both names go before the old bytes are written, so each round starts with a fresh file
      // and, if wanted, a fresh link instead of what the last kill left.
      fs::remove(name);
      fs::remove(second);
      WriteWholeFile(name, old);
      if (linked) fs::create_hard_link(name, second);
      // The search ends once the save gets through before step killAt is reached. The limit of 200
      // keeps the loop finite, and the finished check below reports if it was hit.
      finished = !KilledAt(killAt, [&] { after->SaveToFile(name); });
      if (!finished) ++kills;
      // The next reader puts back what a killed change left.
      TMatrix back(1, 1);
      ASSERT_NO_THROW(back.LoadFromFile(name));
      // Two rows mean the old matrix; any other count has to match the new one of 40 rows
      // completely.
      if (RealParts(back).size() == 2) {
        ExpectNear(RealParts(back), {{1, 2, 3}, {4, 5, 6}});
        ++olds;
      } else {
        ExpectNear(RealParts(back), afterRows);
      }
      if (linked) {
        // Compared after the load, because the load is what repairs an interrupted change in
        // place.
        EXPECT_EQ(ReadWholeFile(name), ReadWholeFile(second));
      }
    }
    EXPECT_TRUE(finished);
    // Guards against an empty test: at least one save must really have been killed, and at least
    // one kill must have left the old matrix.
    EXPECT_GT(kills, 0);
    EXPECT_GT(olds, 0);
  }
  fs::remove_all(dir);
}

}  // namespace
