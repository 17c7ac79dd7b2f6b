/*
 * Checks the matrix class on small matrices whose results can be worked out by hand. One helper
 * builds a matrix from a row-major list; others read the elements back for exact comparison or
 * compare two matrices within a tolerance. Exact equality serves where the inputs are small whole
 * numbers, and the tolerance serves the pseudo-inverses, which involve division. The
 * pseudo-inverse tests also use Mult, SubMatrix and RealMult to check their results, so a fault in
 * one of those can show up there too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageFixtures.h"
#include "layout/XiteMatrix.h"

using namespace newvcl32;
using fixtures::ExpectMessage;

namespace {

// The constructor gets only a pointer, so v must hold at least rows * cols values.
TXiteMatrix M(int32_t rows, int32_t cols, std::vector<double> v) { return TXiteMatrix(rows, cols, v.data()); }

std::vector<double> Elems(const TXiteMatrix& m) { return m.FElems; }

// A failed ASSERT here leaves only this helper, which keeps the loop from indexing mismatched
// shapes; the calling test carries on.
void ExpectNear(const TXiteMatrix& a, const TXiteMatrix& b, double tol = 1e-9) {
  ASSERT_EQ(a.FRows, b.FRows);
  ASSERT_EQ(a.FCols, b.FCols);
  for (int32_t i = 0; i < a.FRows; ++i)
    for (int32_t j = 0; j < a.FCols; ++j) EXPECT_NEAR(a.GetElement(i, j), b.GetElement(i, j), tol) << i << "," << j;
}

TEST(XiteMatrix, ConstructionCopiesOrZeroes) {
  TXiteMatrix z(2, 3);
  EXPECT_EQ(Elems(z), std::vector<double>(6, 0.0));
  auto a = M(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(a.GetElement(1, 0), 4);
  EXPECT_EQ(a.GetElement(0, 2), 3);
  a.SetElement(1, 2, 9);
  EXPECT_EQ(a.FElems[5], 9);
  TXiteMatrix empty(0, 4);
  EXPECT_TRUE(empty.FElems.empty());
  // 65536 * 65536 is 2^32, more than a 32-bit element count can hold.
  EXPECT_THROW(TXiteMatrix(1 << 16, 1 << 16), vcl::EIntOverflow);
  EXPECT_THROW(TXiteMatrix(-1, 2), vcl::EIntOverflow);
}

TEST(XiteMatrix, ElementwiseOperationsMakeNewMatrices) {
  auto a = M(2, 3, {1, 2, 3, 4, 5, 6});
  auto t = a.transp();
  EXPECT_EQ(t->FRows, 3);
  EXPECT_EQ(Elems(*t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(Elems(*a.RealMult(-2)), (std::vector<double>{-2, -4, -6, -8, -10, -12}));
  EXPECT_EQ(Elems(*a.Duplicate()), Elems(a));
  // Identity minus a 2 x 3 matrix: only (0,0) and (1,1) gain the 1.
  EXPECT_EQ(Elems(*a.IMinus()), (std::vector<double>{0, -2, -3, -4, -4, -6}));
  EXPECT_EQ(Elems(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));  // receiver untouched
}

TEST(XiteMatrix, SubMatrixBoundsAreExclusive) {
  auto a = M(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto s = a.SubMatrix(1, 3, 0, 2);
  EXPECT_EQ(s->FRows, 2);
  EXPECT_EQ(s->FCols, 2);
  EXPECT_EQ(Elems(*s), (std::vector<double>{4, 5, 7, 8}));
  auto col = a.SubMatrix(0, 3, 2, 3);
  EXPECT_EQ(col->FCols, 1);
  EXPECT_EQ(Elems(*col), (std::vector<double>{3, 6, 9}));
  // Equal start and end give an empty section; only a start beyond the end raises the error.
  EXPECT_EQ(a.SubMatrix(1, 1, 0, 3)->FRows, 0);
  ExpectMessage([&] { a.SubMatrix(2, 1, 0, 1); }, "MSubMatrix: Wrong section");
  ExpectMessage([&] { a.SubMatrix(0, 1, 2, 1); }, "MSubMatrix: Wrong section");
}

TEST(XiteMatrix, ProductNormAndConcat) {
  auto a = M(2, 3, {1, 2, 3, 4, 5, 6});
  auto b = M(3, 2, {7, 8, 9, 10, 11, 12});
  auto p = a.Mult(b);
  // The first element is 1*7 + 2*9 + 3*11 = 58.
  EXPECT_EQ(Elems(*p), (std::vector<double>{58, 64, 139, 154}));
  ExpectMessage([&] { a.Mult(a); }, "MMult: Wrong dimensions");

  EXPECT_EQ(M(1, 1, {-3}).Norm2(), 9);
  // The sum of squares without a root: 1 + 4 + 9 = 14.
  EXPECT_EQ(M(1, 3, {1, 2, 3}).Norm2(), 14);
  EXPECT_EQ(M(3, 1, {2, 2, 1}).Norm2(), 9);
  ExpectMessage([&] { a.Norm2(); }, "Norm2: Matrix not vector");

  auto c = a.RowConcat(M(1, 3, {7, 8, 9}));
  EXPECT_EQ(c->FRows, 3);
  EXPECT_EQ(Elems(*c), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ExpectMessage([&] { a.RowConcat(b); }, "RowConcat: Wrong dimensions");
}

TEST(XiteMatrixPseudoInverse, Columns) {
  auto p = M(3, 1, {1, 2, 2}).PseudoInv();
  // For a nonzero column this is its transpose over its squared length, 1 + 4 + 4 = 9.
  ExpectNear(*p, M(1, 3, {1.0 / 9, 2.0 / 9, 2.0 / 9}));
  // A zero column has squared length 0, so dividing by it would give NaN; the result must be
  // zeros.
  auto z = M(3, 1, {0, 0, 0}).PseudoInv();
  EXPECT_EQ(Elems(*z), (std::vector<double>{0, 0, 0}));
  ExpectMessage([] { TXiteMatrix(3, 0).PseudoInv(); }, "MSubMatrix: Wrong section");
}

TEST(XiteMatrixPseudoInverse, SquareInvertibleGivesInverse) {
  auto a = M(3, 3, {2, 0, 1, 1, 3, 0, 0, 1, 4});
  auto p = a.PseudoInv();
  // The determinant is 25, so a true inverse exists and the product must be the identity.
  auto id = a.Mult(*p);
  ExpectNear(*id, M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(XiteMatrixPseudoInverse, EqualColumnsShareTheColumnsInverse) {
  auto p = M(3, 2, {1, 1, 2, 2, 2, 2}).PseudoInv();
  ASSERT_EQ(p->FRows, 2);
  ASSERT_EQ(p->FCols, 3);
  // Two equal columns split the single column's inverse evenly, so each row is 1/18, 2/18, 2/18.
  auto half = M(3, 1, {1, 2, 2}).PseudoInv()->RealMult(0.5);
  ExpectNear(*p->SubMatrix(0, 1, 0, 3), *half);
  ExpectNear(*p->SubMatrix(1, 2, 0, 3), *half);
}

TEST(XiteMatrixPseudoInverse, TallMatrixSatisfiesPenroseIdentity) {
  auto a = M(4, 3, {1, 2, 0, 0, 1, 1, 3, 0, 2, 1, 1, 1});
  auto x = a.PseudoInv();
  ASSERT_EQ(x->FRows, 3);
  ASSERT_EQ(x->FCols, 4);
  ExpectNear(*a.Mult(*x)->Mult(a), a);
  ExpectNear(*x->Mult(a)->Mult(*x), *x);
  // Rank-deficient: third column = first + second.
  auto r = M(4, 3, {1, 0, 1, 0, 1, 1, 2, 1, 3, 1, 1, 2});
  auto rx = r.PseudoInv();
  ExpectNear(*r.Mult(*rx)->Mult(r), r, 1e-7);
}

}  // namespace
