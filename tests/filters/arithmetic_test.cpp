/*
 * Checks image arithmetic that combines a TDIB in place with a const operand image or with a
 * number. Most operations work on the used bytes of each row, whatever the pixel format, and need
 * equal format, height and row bytes; AddMax and AddMin compare whole pixel values instead and
 * accept different formats. The operand checks come before any write, whereas an arithmetic
 * exception stops the work part way. Most tests build one-row 8-bit images with Levels, apply an
 * operation and read the row back with LevelsOf.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Blank;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Image;
using fixtures::Rgb;

namespace {

// In these tests kSameDepth belongs to a different pixel format and kSameSize to different row
// bytes, width or height.
const char* const kSameDepth = "This operation requires same bit per pixel bitmap !";
const char* const kSameSize = "This operation requires same size bitmaps !";

// A one-row 8-bit image holding the given levels.
std::unique_ptr<TDIB> Levels(const std::vector<int32_t>& v) {
  // Each level is stored as it is, one vector element per column, so the operands can be written
  // out as lists.
  return Image(int32_t(v.size()), 1, pf8bit, [&](int32_t x, int32_t) { return v[size_t(x)]; });
}

// Reads row 0 only, which is enough for images made by Levels.
std::vector<int32_t> LevelsOf(const TDIB& d) {
  std::vector<int32_t> v;
  for (int32_t x = 0; x < int32_t(d.Width()); ++x) v.push_back(d.GetPixelValue(x, 0));
  return v;
}

using Op = std::function<void(TDIB&, const TDIB&)>;

// s is the image that gets changed, a the operand, and expected the content of the image
// afterwards, position by position.
struct ByteCase {
  const char* name;
  Op op;
  std::vector<int32_t> s, a, expected;
};

}  // namespace

// ---- The byte formulas --------------------------------------------------------

TEST(ImageArithmetic, ByteFormulas) {
  // The formulas behind the less obvious rows: AddDiv is s / a x 128, with 10 / 0 giving 255 and 0
  // / 0 giving 0. AddSub is s - a + 128. AddSum subtracts its number: 100 + 20 - 10 = 110. AddAvg
  // adds (a - 127) / 2 cut towards zero, so a = 128 changes nothing and a = 0 gives 100 - 63 = 37.
  // AddMix rounds both shares before adding, so 3 and 3 give 2 + 2 = 4. UnsharpMasking is 2 x 100
  // - 90 = 110. Sums and differences are held within 0 to 255.
  const std::vector<ByteCase> cases = {
      {"AddOr", [](TDIB& d, const TDIB& a) { d.AddOr(a); }, {0x0F, 0xA0}, {0xF0, 0x0A}, {0xFF, 0xAA}},
      {"AddXor", [](TDIB& d, const TDIB& a) { d.AddXor(a); }, {0xFF, 0xA5}, {0x0F, 0xA5}, {0xF0, 0x00}},
      {"AddAnd", [](TDIB& d, const TDIB& a) { d.AddAnd(a); }, {0xFF, 0xA5}, {0x0F, 0x0F}, {0x0F, 0x05}},
      {"AddDiv 128", [](TDIB& d, const TDIB& a) { d.AddDiv(a, 128); },
       {0, 0, 10, 10, 200}, {0, 77, 0, 20, 50}, {0, 0, 255, 64, 255}},
      {"AddMul 255", [](TDIB& d, const TDIB& a) { d.AddMul(a, 255); }, {255, 3, 0}, {128, 85, 9}, {128, 1, 0}},
      {"AddSub 128", [](TDIB& d, const TDIB& a) { d.AddSub(a, 128); }, {10, 200, 77}, {200, 10, 77}, {0, 255, 128}},
      {"AddSum 10", [](TDIB& d, const TDIB& a) { d.AddSum(a, 10); }, {5, 200, 100}, {2, 100, 20}, {0, 255, 110}},
      {"AddAvg -127", [](TDIB& d, const TDIB& a) { d.AddAvg(a, -127); },
       {100, 100, 100, 100, 250, 0}, {127, 128, 129, 0, 255, 0}, {100, 100, 101, 37, 255, 0}},
      {"AddMix 50 50", [](TDIB& d, const TDIB& a) { d.AddMix(a, 50, 50); }, {3, 5, 255}, {3, 5, 255}, {4, 4, 255}},
      {"UnsharpMasking 2 1", [](TDIB& d, const TDIB& a) { d.UnsharpMasking(a, 2, 1); },
       {100, 10, 200}, {90, 90, 10}, {110, 0, 255}},
      {"AddMax", [](TDIB& d, const TDIB& a) { d.AddMax(a); }, {10, 200}, {20, 100}, {20, 200}},
      {"AddMin", [](TDIB& d, const TDIB& a) { d.AddMin(a); }, {10, 200}, {20, 100}, {10, 100}},
      // Negative results of the quotient and product keep their low byte.
      {"AddDiv -1", [](TDIB& d, const TDIB& a) { d.AddDiv(a, -1); }, {10}, {5}, {254}},
      {"AddMul -1", [](TDIB& d, const TDIB& a) { d.AddMul(a, -1); }, {2}, {3}, {250}},
      // Table entries beyond a byte keep their low byte: Round(200 x 2) = 400.
      {"AddMix 200 0", [](TDIB& d, const TDIB& a) { d.AddMix(a, 200, 0); }, {200, 100}, {0, 0}, {144, 200}},
  };
  // Fresh images are built for each case, because the operation overwrites its first one.
  for (const ByteCase& c : cases) {
    auto dib = Levels(c.s);
    auto arg = Levels(c.a);
    c.op(*dib, *arg);
    EXPECT_EQ(LevelsOf(*dib), c.expected) << c.name;
    EXPECT_EQ(LevelsOf(*arg), c.a) << c.name << ": the operand is only read";
  }
}

TEST(ImageArithmetic, AddDiv2DividesScalesAndSubtracts) {
  auto dib = Levels({100, 5, 10});
  auto a = Levels({200, 0, 200});
  auto b = Levels({20, 0, 100});
  // The quotient is scaled to 255 before the second operand is subtracted: 100 / 200 x 255 =
  // 127.5.
  dib->AddDiv2(*a, *b);
  // Round(127.5) - 20 = 108; a = 0 divides by 1; Round(12.75) - 100 clamps to 0.
  EXPECT_EQ(LevelsOf(*dib), (std::vector<int32_t>{108, 255, 0}));
}

TEST(ImageArithmetic, AddDiv2RefusesASecondOperandTooSmallToRead) {
  auto dib = Levels({100, 5, 10});
  auto a = Levels({200, 0, 200});
  // The narrow operand has 2 row bytes instead of 3. The other one has more rows than the image,
  // so a height that differs is refused even when it is larger.
  auto narrow = Levels({1, 2});
  auto shallow = Image(3, 2, pf8bit, 1);
  const auto before = Block(*dib);
  ExpectMessage([&] { dib->AddDiv2(*a, *narrow); }, kSameSize);
  ExpectMessage([&] { dib->AddDiv2(*a, *shallow); }, kSameSize);
  // An unchanged block shows that the second operand, too, is checked before the first byte is
  // written.
  EXPECT_EQ(Block(*dib), before);
  // Its format is not looked at: a 1-bit image 24 pixels wide has 3 row bytes.
  auto packed = Image(24, 1, pf1bit, 0);
  // Its bytes are 0, so nothing is subtracted and the plain quotients remain: 128, 255 after
  // clamping, and 13.
  dib->AddDiv2(*a, *packed);
  EXPECT_EQ(LevelsOf(*dib), (std::vector<int32_t>{128, 255, 13}));
}

TEST(ImageArithmetic, AddMixRoundsHalvesToEven) {
  // Round(1.5) = 2 and Round(2.5) = 2; 1 x 30 / 100 = 0.3 rounds to 0.
  auto dib = Levels({3, 5, 1});
  auto a = Levels({0, 0, 1});
  // The last pixel shows that the shares are rounded one by one: 0.5 and 0.3 both become 0, while
  // their sum, 0.8, would have become 1.
  dib->AddMix(*a, 50, 30);
  EXPECT_EQ(LevelsOf(*dib), (std::vector<int32_t>{2, 2, 0}));
}

TEST(ImageArithmetic, Constants) {
  struct Case {
    const char* name;
    std::function<void(TDIB&)> op;
    std::vector<int32_t> s, expected;
  };
  // Unlike AddMul with a negative normalizer, MulConst clamps a negative product to 0. Halves go
  // to the even neighbour: 3 x 1.5 = 4.5 gives 4, 255 x 0.5 = 127.5 gives 128.
  const std::vector<Case> cases = {
      {"AddConst(-300)", [](TDIB& d) { d.AddConst(-300); }, {0, 128, 255}, {0, 0, 0}},
      {"AddConst(100)", [](TDIB& d) { d.AddConst(100); }, {0, 128, 200}, {100, 228, 255}},
      {"MulConst(0.5)", [](TDIB& d) { d.MulConst(0.5); }, {3, 5, 255}, {2, 2, 128}},
      {"MulConst(-1)", [](TDIB& d) { d.MulConst(-1); }, {0, 7, 255}, {0, 0, 0}},
      {"MulConst(1.5)", [](TDIB& d) { d.MulConst(1.5); }, {3, 100, 200}, {4, 150, 255}},
  };
  for (const Case& c : cases) {
    auto dib = Levels(c.s);
    c.op(*dib);
    EXPECT_EQ(LevelsOf(*dib), c.expected) << c.name;
  }
}

// ---- Bytes, not pixels ----------------------------------------------------------

TEST(ImageArithmetic, OneBitLogicWorksOnPackedBytes) {
  auto dib = Image(20, 3, pf1bit, [](int32_t x, int32_t y) { return (x * 7 + y) % 3 == 0; });
  // Twenty pixels use 3 bytes, the last one only half. Combining the image with itself must clear
  // these bytes whole, including the 4 bits beyond the last pixel.
  dib->AddXor(*dib);
  for (int32_t y = 0; y < 3; ++y)
    for (uint32_t k = 0; k < dib->UsedBytesPerLine(); ++k) EXPECT_EQ(dib->ScanLine(y)[k], 0) << y << "," << k;

  auto a = Image(20, 2, pf1bit, [](int32_t x, int32_t) { return x % 2; });
  auto b = Image(20, 2, pf1bit, [](int32_t x, int32_t) { return x % 3 == 0; });
  // A bitwise AND of packed bytes is also the AND of the pixels, so the result can be checked
  // pixel by pixel.
  a->AddAnd(*b);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(a->GetPixelValue(x, y), (x % 2 == 1 && x % 3 == 0) ? 1 : 0) << x;
}

TEST(ImageArithmetic, TwentyFourBitChannelsAreSamplesOfTheirOwn) {
  auto dib = Image(2, 1, pf24bit, [](int32_t x, int32_t) { return x == 0 ? Rgb(10, 200, 128) : Rgb(0, 255, 50); });
  auto a = Image(2, 1, pf24bit, [](int32_t x, int32_t) { return x == 0 ? Rgb(200, 10, 128) : Rgb(1, 0, 60); });
  // Red 10 - 200 + 128 = -62 clamps to 0 and green 318 clamps to 255 without borrowing from or
  // carrying into a neighbouring channel.
  dib->AddSub(*a, 128);
  EXPECT_EQ(uint32_t(dib->GetPixelValue(0, 0)), Rgb(0, 255, 128));
  EXPECT_EQ(uint32_t(dib->GetPixelValue(1, 0)), Rgb(127, 255, 118));
}

TEST(ImageArithmetic, RowPaddingIsNeverTouched) {
  // Width 3 of 8 bits: one padding byte per row.
  auto dib = Image(3, 2, pf8bit, 200);
  auto a = Image(3, 2, pf8bit, 100);
  for (int32_t y = 0; y < 2; ++y) {
    // The two padding bytes differ, so an operation that ran over the full stride would alter
    // 0xAB.
    dib->ScanLine(y)[3] = 0xAB;
    a->ScanLine(y)[3] = 0x11;
  }
  dib->AddSum(*a, 0);
  dib->AddConst(-3);
  dib->MulConst(0.5);
  dib->AddXor(*a);
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(dib->ScanLine(y)[3], 0xAB);
  // The pixel goes 200 + 100 = 300, clamped to 255, then 252, then 126, and last is combined with
  // 100.
  EXPECT_EQ(dib->GetPixelValue(0, 0), 126 ^ 100);
}

TEST(ImageArithmetic, AnImageMayBeItsOwnOperand) {
  auto dib = Levels({10, 100, 200});
  // Each byte is read before it is replaced: 10 + 10 - 5 = 15, 100 + 100 - 5 = 195, and 395 clamps
  // to 255.
  dib->AddSum(*dib, 5);
  EXPECT_EQ(LevelsOf(*dib), (std::vector<int32_t>{15, 195, 255}));
}

// ---- Maximum and minimum across layouts -------------------------------------------

TEST(ImageArithmetic, AddMaxAcrossFormatsStoresTheOperandsValueUnconverted) {
  auto gray = Levels({10, 200, 0});
  auto colour = Image(3, 1, pf24bit, [](int32_t x, int32_t) {
    const uint32_t v[] = {Rgb(30, 0, 0), Rgb(5, 0, 0), Rgb(7, 1, 0)};
    return v[x];
  });
  gray->AddMax(*colour);
  // Only values above the gray level are written; 7 + 256 keeps its red byte.
  EXPECT_EQ(LevelsOf(*gray), (std::vector<int32_t>{30, 200, 7}));

  auto low = Levels({10, 200, 0});
  // The minimum takes just the second pixel, where 5 is below 200; 30 and 263 are not below 10 and
  // 0.
  low->AddMin(*colour);
  EXPECT_EQ(LevelsOf(*low), (std::vector<int32_t>{10, 5, 0}));
}

TEST(ImageArithmetic, AddMaxNeedsTheSameWidthAndHeight) {
  auto dib = Image(17, 2, pf1bit, 1);
  // Both widths fill 3 row bytes, so the byte-based check would let this pair through.
  auto wider = Image(24, 2, pf1bit, 0);  // same row bytes, another width
  ExpectMessage([&] { dib->AddMax(*wider); }, kSameSize);
  // The operand differs in format as well as in height, but the complaint is about the size alone.
  ExpectMessage([&] { dib->AddMin(*Image(17, 3, pf8bit, 0)); }, kSameSize);
}

// ---- Checks and failures ------------------------------------------------------------

TEST(ImageArithmetic, LayoutCheckComesFirstAndChangesNothing) {
  auto dib = Image(8, 4, pf8bit, 50);
  const auto before = Block(*dib);
  // Built by a lambda because unique_ptr cannot be copied out of an initializer list.
  const std::vector<std::pair<std::unique_ptr<TDIB>, const char*>> operands = [] {
    std::vector<std::pair<std::unique_ptr<TDIB>, const char*>> v;
    // This operand has other row bytes too, so the depth message also shows which of the two
    // checks runs first.
    v.emplace_back(Image(8, 4, pf24bit, 0), kSameDepth);
    v.emplace_back(Image(9, 4, pf8bit, 0), kSameSize);
    v.emplace_back(Image(8, 5, pf8bit, 0), kSameSize);
    return v;
  }();
  // AddDiv2 gets the image itself as its second operand, leaving the first as the only one that
  // can fail the check.
  const std::vector<std::pair<const char*, Op>> ops = {
      {"AddOr", [](TDIB& d, const TDIB& a) { d.AddOr(a); }},
      {"AddXor", [](TDIB& d, const TDIB& a) { d.AddXor(a); }},
      {"AddAnd", [](TDIB& d, const TDIB& a) { d.AddAnd(a); }},
      {"AddDiv", [](TDIB& d, const TDIB& a) { d.AddDiv(a, 1); }},
      {"AddMul", [](TDIB& d, const TDIB& a) { d.AddMul(a, 1); }},
      {"AddDiv2", [](TDIB& d, const TDIB& a) { d.AddDiv2(a, d); }},
      {"AddSub", [](TDIB& d, const TDIB& a) { d.AddSub(a, 1); }},
      {"AddSum", [](TDIB& d, const TDIB& a) { d.AddSum(a, 1); }},
      {"AddAvg", [](TDIB& d, const TDIB& a) { d.AddAvg(a, 1); }},
      {"AddMix", [](TDIB& d, const TDIB& a) { d.AddMix(a, 1, 1); }},
      {"UnsharpMasking", [](TDIB& d, const TDIB& a) { d.UnsharpMasking(a, 1, 1); }},
  };
  for (const auto& [name, op] : ops)
    for (const auto& [operand, message] : operands) {
      SCOPED_TRACE(name);
      // The init-captures are needed because C++17 does not let a lambda capture structured
      // bindings directly.
      ExpectMessage([&, &op = op, &operand = operand] { op(*dib, *operand); }, message);
    }
  // One comparison after the loops covers every operation: if one had written before its check,
  // the block would differ.
  EXPECT_EQ(Block(*dib), before);
}

TEST(ImageArithmetic, WidthsMeetOnlyThroughRowBytes) {
  auto dib = Image(17, 1, pf1bit, 1);
  auto a = Image(24, 1, pf1bit, 0);
  // Widths 17 and 24 both take 3 bytes, so the byte operations accept the pair that AddMax
  // refuses.
  dib->AddAnd(*a);
  EXPECT_EQ(dib->GetPixelValue(0, 0), 0);
}

TEST(ImageArithmetic, ImagesWithoutRowsRaiseIntegerOverflow) {
  TDIB empty;
  TDIB other;
  // Two default images agree in layout, so the operand check passes and the missing rows are what
  // raises.
  EXPECT_THROW(empty.AddSub(other, 0), EIntOverflow);
  EXPECT_THROW(empty.AddMax(other), EIntOverflow);
  EXPECT_THROW(empty.AddConst(1), EIntOverflow);
  EXPECT_THROW(empty.MulConst(1), EIntOverflow);
  // The operand checks come first.
  ExpectMessage([&] { empty.AddXor(*Image(2, 2, pf8bit, 0)); }, kSameSize);
}

TEST(ImageArithmetic, OverflowStopsPartWayKeepingTheBytesBefore) {
  auto dib = Levels({0, 1, 2});
  // 0 + INT_MAX still fits and clamps to 255; 1 + INT_MAX does not. The first byte has been
  // written by then, so a caller that catches the exception holds a partly changed image.
  EXPECT_THROW(dib->AddConst(INT_MAX), EIntOverflow);
  EXPECT_EQ(LevelsOf(*dib), (std::vector<int32_t>{255, 1, 2}));

  auto s = Levels({0, 5});
  // 0 - 0 + (INT_MAX - 2) fits and gives 255, whereas 5 in the next byte goes 3 beyond the range.
  EXPECT_THROW(s->AddSub(*Levels({0, 0}), INT_MAX - 2), EIntOverflow);
  EXPECT_EQ(LevelsOf(*s), (std::vector<int32_t>{255, 5}));
}

TEST(ImageArithmetic, AddMulByZeroNormalizerRaisesAtTheFirstByte) {
  auto zero = Levels({0, 9});
  EXPECT_THROW(zero->AddMul(*Levels({4, 4}), 0), EInvalidOp);  // 0 / 0
  EXPECT_EQ(LevelsOf(*zero), (std::vector<int32_t>{0, 9}));
  auto nonzero = Levels({3, 9});
  // 3 x 4 / 0 is a finite number divided by zero, which raises a different exception from 0 / 0
  // above. In both cases the first byte fails before it is stored, so the image stays whole.
  EXPECT_THROW(nonzero->AddMul(*Levels({4, 4}), 0), EZeroDivide);
  EXPECT_EQ(LevelsOf(*nonzero), (std::vector<int32_t>{3, 9}));
}
