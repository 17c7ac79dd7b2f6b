/*
 * Checks reading and writing JPEG 2000 through TDIB, from box headers and resolution boxes up to
 * whole pictures. The small helpers at the top build boxes and byte vectors, put them into memory
 * streams, and turn a load into rows or an error message that tests compare. Pictures are checked
 * in three ways: saved and loaded back, loaded from files in the test data directory, or compared
 * sample by sample with the codec's own decoding from the fixtures. Many tests patch bytes at
 * fixed offsets of a finished file, so they depend on the layout of its boxes and marker segments.
 * Stream positions matter throughout: a load starts at the current position, and a save ends
 * before the resolution bytes it added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/j2k_encoder.h"

using namespace newvcl32;
using namespace vcl;
using fixtures::Image;

namespace {

// Copies the whole stream from its first byte, wherever the position stands, and leaves the
// position alone.
std::vector<uint8_t> Bytes(TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

// Replaces what the stream held and rewinds, so that a load can follow directly. An empty vector
// skips the write, since its data() may be null, and leaves an empty stream.
void PutBytes(TMemoryStream& s, const std::vector<uint8_t>& b) {
  s.Clear();
  if (!b.empty()) s.WriteBuffer(b.data(), int64_t(b.size()));
  s.SetPosition(0);
}

// Most significant byte first, as box lengths and SIZ fields are stored: 40000 is 0x9C40 and gives
// 00 00 9C 40.
std::vector<uint8_t> BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A box of the given type around a payload.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload) {
  // The length field counts its own four bytes and the four of the type, so a payload of 3 bytes
  // is stored with length 11.
  std::vector<uint8_t> b(payload.size() + 8);
  const std::vector<uint8_t> length = BE32(uint32_t(payload.size() + 8));
  std::copy(length.begin(), length.end(), b.begin());
  std::memcpy(b.data() + 4, type, 4);
  std::copy(payload.begin(), payload.end(), b.begin() + 8);
  return b;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The ten payload bytes of a resolution box: two fractions of 16-bit numbers, then a signed power
// of ten for each. A pair stands for n / d x 10^e points per metre, so 2362, 2 and 1 mean 2362 / 2
// x 10 = 11810.
std::vector<uint8_t> Pairs(uint16_t n1, uint16_t d1, uint16_t n2, uint16_t d2, int8_t e1, int8_t e2) {
  return {uint8_t(n1 >> 8), uint8_t(n1), uint8_t(d1 >> 8), uint8_t(d1), uint8_t(n2 >> 8), uint8_t(n2),
          uint8_t(d2 >> 8), uint8_t(d2), uint8_t(e1), uint8_t(e2)};
}

const std::vector<uint8_t> kSignatureBox = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Where the first box of a type starts (its LBox), or npos.
size_t FindBoxType(const std::vector<uint8_t>& data, const char* type) {
  // The type follows the four length bytes, hence the start at 4 and the step back on a match.
  // This scans bytes and does not walk boxes, so the same four letters inside an earlier payload
  // would match first. Adding 4 to i rather than subtracting it from the size keeps data shorter
  // than 4 bytes from wrapping the bound.
  for (size_t i = 4; i + 4 <= data.size(); ++i)
    if (std::memcmp(data.data() + i, type, 4) == 0) return i - 4;
  return std::string::npos;
}

// Goes through ScanLine and takes UsedBytesPerLine() bytes of a row, so two images compare equal
// whatever order their rows have in memory and whatever lies between them.
std::vector<std::vector<uint8_t>> Rows(const TDIB& d) {
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) rows.emplace_back(d.ScanLine(y), d.ScanLine(y) + d.UsedBytesPerLine());
  return rows;
}

// Does not rewind, so the load begins where LoadFromFile leaves the position. Exceptions pass
// through to the test.
std::unique_ptr<TDIB> LoadFile(const std::string& name) {
  TMemoryStream s;
  s.LoadFromFile(TestDataPath("jpeg2000/" + name));
  auto d = std::make_unique<TDIB>();
  d->LoadJPEG2000FromStream(s);
  return d;
}

// Gives the message of a failed load, or an empty string when it succeeds. Failures that are not
// an EJpeg2000Error get the prefix "other: ", so a test can tell the two kinds apart; detail is
// written for an EJpeg2000Error and otherwise keeps its value.
std::string DecodeMessage(const std::vector<uint8_t>& data, std::string* detail = nullptr) {
  TMemoryStream s;
  PutBytes(s, data);
  TDIB d;
  // Handlers are tried in order, so the specific exception has to stand before the general one or
  // its detail would be lost.
  try {
    d.LoadJPEG2000FromStream(s);
  } catch (const EJpeg2000Error& e) {
    if (detail) *detail = e.Detail;
    return e.Message;
  } catch (const Exception& e) {
    return "other: " + e.Message;
  }
  return "";
}

// ---- Stream type and boxes -------------------------------------------------------

TEST(Jpeg2000Boxes, StreamTypeFromEightBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t type;
  };
  // Type 1 is the signature box, 2 a raw codestream beginning with its SOC and SIZ markers, and 0
  // anything else. Changing one byte of either pattern, or giving seven bytes instead of eight,
  // must yield 0.
  const Case cases[] = {
      {kSignatureBox, 1},
      {{0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0, 0}, 2},
      {{0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0}, 0},  // too short to compare
      {{0xFF, 0x4F, 0xFF, 0x52, 0, 0, 0, 0}, 0},
      {{0, 0, 0, 12, 'j', 'P', ' ', 'x'}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    std::vector<uint8_t> data = {1, 2, 3};  // read from the middle
    data.insert(data.end(), c.bytes.begin(), c.bytes.end());
    PutBytes(s, data);
    // The type must be judged from the current position, past the three leading bytes, and the
    // position must be back at 3 afterwards, because a caller goes on to load from there.
    s.SetPosition(3);
    EXPECT_EQ(GetJPEG2000StreamType(s), c.type);
    EXPECT_EQ(s.Position(), 3);
  }
}

TEST(Jpeg2000Boxes, BoxHeaders) {
  TMemoryStream s;
  // Four headers in a row: a plain one; one whose length of 1 says that a 64-bit length follows
  // the type; one whose length of 0 means it runs to the end of the stream; and three bytes that
  // are too few for a header.
  PutBytes(s, Concat({Box("abcd", {1, 2, 3}), {0, 0, 0, 1, 'x', 'l', 'b', 'x', 0, 0, 0, 0, 0, 0, 0, 20, 9, 9, 9, 9},
                      {0, 0, 0, 0, 'e', 'n', 'd', ' ', 7, 7}, {0, 0, 0}}));
  uint32_t type;
  int32_t header;
  int64_t payload;
  bool toEnd;
  ASSERT_TRUE(ReadJP2BoxHeader(s, type, header, payload, &toEnd));
  EXPECT_EQ(type, JP2BoxType('a', 'b', 'c', 'd'));
  EXPECT_EQ(header, 8);
  EXPECT_EQ(payload, 3);
  EXPECT_FALSE(toEnd);
  // Reading a header leaves the position at the payload, so the test itself steps over the payload
  // to reach the next box.
  s.Seek(3, soCurrent);
  ASSERT_TRUE(ReadJP2BoxHeader(s, type, header, payload, &toEnd));
  EXPECT_EQ(header, 16);
  // The 64-bit length is 20 and covers the 16 header bytes, which leaves 4.
  EXPECT_EQ(payload, 4);
  s.Seek(4, soCurrent);
  ASSERT_TRUE(ReadJP2BoxHeader(s, type, header, payload, &toEnd));
  EXPECT_TRUE(toEnd);
  // Everything left counts as payload: the two sevens and the three zeros behind them.
  EXPECT_EQ(payload, 5);
  s.Seek(2, soCurrent);
  EXPECT_FALSE(ReadJP2BoxHeader(s, type, header, payload, &toEnd));

  TMemoryStream out;
  WriteJP2BoxHeader(out, kJP2Box_res, 18);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0, 0, 0, 26, 'r', 'e', 's', ' '}));
  // With the 8 header bytes this payload makes a length of exactly 2^32, one more than the 32-bit
  // field holds. The size check below shows that nothing was written before the exception.
  fixtures::ExpectMessage([&] { WriteJP2BoxHeader(out, kJP2Box_res, int64_t(UINT32_MAX) - 7); },
                          "Unmanaged JPEG2000 box data size !");
  EXPECT_EQ(out.Size(), 8);
}

// Resolution boxes as other writers leave them.
TEST(Jpeg2000Boxes, ReadResolution) {
  struct Case {
    const char* name;
    std::vector<uint8_t> resPayload;
    int32_t x, y;
  };
  // Points per metre times 0.0254 give the dpi: 2362 / 2 x 10 = 11810 makes 299.97, rounded to
  // 300, and 39370 x 10^-1 = 3937 makes 100. The capture box beats the display box in either
  // order. A pair that cannot be used gives 0 for its own axis while the other axis keeps its
  // value.
  const Case cases[] = {
      {"capture 300 dpi", Box("resc", Pairs(2362, 2, 2362, 2, 1, 1)), 300, 300},
      {"first pair is X", Box("resc", Pairs(2362, 2, 3937, 1, 1, 0)), 300, 100},
      {"negative exponent", Box("resc", Pairs(39370, 1, 39370, 1, -1, -1)), 100, 100},
      {"display only", Box("resd", Pairs(7874, 1, 7874, 1, 0, 0)), 200, 200},
      {"capture wins", Concat({Box("resc", Pairs(2362, 2, 2362, 2, 1, 1)), Box("resd", Pairs(7874, 1, 7874, 1, 0, 0))}),
       300, 300},
      {"capture after display", Concat({Box("resd", Pairs(7874, 1, 7874, 1, 0, 0)), Box("resc", Pairs(2362, 2, 2362, 2, 1, 1))}),
       300, 300},
      {"zero denominator", Box("resc", Pairs(2362, 0, 2362, 2, 1, 1)), 0, 300},
      {"absurd exponent", Box("resc", Pairs(2362, 2, 2362, 2, 120, 1)), 0, 300},
      {"other boxes only", Box("abcd", {1, 2}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s;
    // Two stray bytes come before the signature, so the walk has to start at the current position,
    // and the position must be back at 2 afterwards.
    PutBytes(s, Concat({{9, 9}, kSignatureBox, Box("ftyp", {1, 2, 3, 4}),
                        Box("jp2h", Concat({Box("ihdr", std::vector<uint8_t>(14, 0)), Box("res ", c.resPayload)})),
                        Box("jp2c", {0xFF, 0x4F})}));
    s.SetPosition(2);
    // Starting from -1 shows that the reader sets both values itself, to 0 where no resolution is
    // found.
    int32_t x = -1, y = -1;
    ReadJP2Resolution(s, x, y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(Jpeg2000Boxes, ResolutionWalkStopsAtBadBoxes) {
  // A valid 300 dpi box stands behind each of the bad boxes below, so a result of 0 proves that
  // the walk stopped and did not step over the bad one.
  const std::vector<uint8_t> res = Box("res ", Box("resc", Pairs(2362, 2, 2362, 2, 1, 1)));
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // A length of 0 takes in all that follows, the jp2h box included; a length of 4 is less than the
  // 8 bytes of the header itself; and 0x7F000000 reaches far past the end of the data.
  const Case cases[] = {
      {"box to the end before jp2h", Concat({kSignatureBox, {0, 0, 0, 0, 'a', 'b', 'c', 'd'}, Box("jp2h", res)})},
      {"box shorter than its header", Concat({kSignatureBox, {0, 0, 0, 4, 'a', 'b', 'c', 'd'}, Box("jp2h", res)})},
      {"box past the end", Concat({kSignatureBox, {0x7F, 0, 0, 0, 'a', 'b', 'c', 'd'}, Box("jp2h", res)})},
      {"codestream", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0, 0, 0, 0}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s;
    PutBytes(s, c.data);
    int32_t x = -1, y = -1;
    ReadJP2Resolution(s, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
  }
}

TEST(Jpeg2000Boxes, ShortResolutionBoxStopsTheLoad) {
  TMemoryStream s;
  // The resc payload holds 9 of the 10 bytes it needs.
  PutBytes(s, Concat({kSignatureBox, Box("jp2h", Box("res ", Box("resc", {0, 1, 0, 1, 0, 1, 0, 1, 0})))}));
  int32_t x, y;
  fixtures::ExpectMessage([&] { ReadJP2Resolution(s, x, y); }, "No enough data in RESC box !");
  // The position is put back even though the call throws, and the load below relies on that, since
  // it reads the same stream without a rewind.
  EXPECT_EQ(s.Position(), 0);

  // A failed load must leave the image as it was, so size and pixel are checked against the ones
  // set here.
  auto d = Image(3, 2, pf8bit, 77);
  fixtures::ExpectMessage([&] { d->LoadJPEG2000FromStream(s); }, "No enough data in RESC box !");
  EXPECT_EQ(d->Width(), 3u);
  EXPECT_EQ(d->GetPixelValue(2, 1), 77);
}

TEST(Jpeg2000Boxes, CompressionRate) {
  // x = 3000000, f = 100 / 35^2.
  EXPECT_NEAR(JPEG2000CompressionRate(1000, 1000, 3, 80), 12.208, 0.001);
  // The ratio is x / (x f + 834): 3000000 x 0.081633 is about 244898, plus 834 is 245732, and
  // 3000000 / 245732 = 12.208. The casts to float repeat the rounding of the intermediate values
  // that the comparison expects.
  EXPECT_FLOAT_EQ(JPEG2000CompressionRate(1000, 1000, 3, 80), float(3000000.0 / float(3000000.0 * float(100.0 / 1225) + 834)));
  // One component at quality 15: 10000 samples and f = 100 / 100^2 = 0.01 give 10000 / (100 + 550)
  // = 15.38. The added constant is 550 here and 834 for three components.
  EXPECT_NEAR(JPEG2000CompressionRate(100, 100, 1, 15), 100.0 / (10000.0 / 100.0 + 550) * 100, 0.01);
  // The divisor in f is the square of 115 minus the quality, so quality 115 makes it zero.
  EXPECT_THROW(JPEG2000CompressionRate(10, 10, 1, 115), EZeroDivide);
  // Past 2^31 samples the product is not wrapped into a negative ratio.
  EXPECT_GT(JPEG2000CompressionRate(40000, 40000, 3, 80), 12.0f);
}

// ---- Writing and reading back ----------------------------------------------------------

TEST(Jpeg2000, LosslessRoundTripEveryWrittenDepth) {
  struct Case {
    TPixelFormat pf;
    int32_t w, h;
  };
  const Case cases[] = {{pf8bit, 37, 29}, {pf24bit, 40, 33}, {pf32bit, 17, 45}, {pf8bit, 1, 1}, {pf24bit, 3, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.pf) << " " << c.w << "x" << c.h);
    // The multiplications wrap in 32 bits and scatter the values, so neighbouring pixels differ
    // and a swapped row, column or byte shows up in the comparison of rows.
    auto d = Image(c.w, c.h, c.pf, [](int32_t x, int32_t y) { return int32_t(uint32_t(x * 2654435761u + y * 40503u) >> 3); });
    TMemoryStream s;
    d->SaveJPEG2000ToStream(s, true, 80);
    s.SetPosition(0);
    TDIB back;
    back.LoadJPEG2000FromStream(s);
    EXPECT_EQ(back.PixelFormat(), c.pf);
    EXPECT_EQ(back.Width(), uint32_t(c.w));
    EXPECT_EQ(back.Height(), uint32_t(c.h));
    EXPECT_EQ(Rows(back), Rows(*d));
    // Equal rows prove equal indices, not equal colours, so an 8-bit image needs its palette
    // checked as well.
    if (c.pf == pf8bit) {
      EXPECT_TRUE(back.IsPaletteGray());
    }
  }
}

TEST(Jpeg2000, OtherDepthsGoThroughTrueColour) {
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf16bit};
  for (TPixelFormat pf : formats) {
    SCOPED_TRACE(int(pf));
    const int32_t scale = pf == pf16bit ? 4000 : 1;
    // The remainder keeps values within 0 to 13, which fits a 4-bit index. Times 4000 it reaches
    // 52000 and spreads over the 16-bit word.
    auto d = Image(21, 13, pf, [scale](int32_t x, int32_t y) { return (x * 3 + y * 5) % 14 * scale; });
    TMemoryStream s;
    d->SaveJPEG2000ToStream(s, true, 50);
    EXPECT_EQ(d->PixelFormat(), pf);  // the image itself is untouched
    s.SetPosition(0);
    TDIB back;
    back.LoadJPEG2000FromStream(s);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    // Palette images through their palette's colours, 16-bit ones through
    // the colours of their 5-5-5 words.
    for (int32_t y = 0; y < 13; ++y)
      for (int32_t x = 0; x < 21; ++x) {
        const RGBQUAD a = d->GetPixelRGB(x, y), b = back.GetPixelRGB(x, y);
        // The fourth byte is left out, since the image read back has 24 bits and no such byte of
        // its own.
        EXPECT_EQ(std::vector<int>({a.rgbRed, a.rgbGreen, a.rgbBlue}),
                  std::vector<int>({b.rgbRed, b.rgbGreen, b.rgbBlue}))
            << x << "," << y;
      }
  }
}

TEST(Jpeg2000, FifteenBitImagesAreRefused) {
  auto d = Image(5, 5, pf15bit, 0x1234);
  TMemoryStream s;
  fixtures::ExpectMessage([&] { d->SaveJPEG2000ToStream(s, true, 80); },
                          "Failed to create JPEG 2000 image struct for saving");
  // The refusal must come before the first byte goes out, so the stream stays empty.
  EXPECT_EQ(s.Size(), 0);
}

TEST(Jpeg2000, ColourPaletteKeepsItsColours) {
  auto d = Image(8, 8, pf8bit, [](int32_t x, int32_t) { return x; });
  // RGBQUAD begins with blue, so this entry is blue 10, green 200, red 30. One entry off the gray
  // ramp is enough to have the image saved in colour rather than as gray, and column x holds index
  // x, so column 3 shows it.
  d->Palette()[3] = RGBQUAD{10, 200, 30, 0};
  ASSERT_FALSE(d->IsPaletteGray());
  TMemoryStream s;
  d->SaveJPEG2000ToStream(s, true, 80);
  s.SetPosition(0);
  TDIB back;
  back.LoadJPEG2000FromStream(s);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(uint32_t(back.GetPixelValue(3, 5)), fixtures::Rgb(30, 200, 10));
}

TEST(Jpeg2000, ResolutionBoxWritten) {
  auto d = Image(40, 40, pf8bit, 128, 300);
  d->SetYResolution(200);
  TMemoryStream s;
  d->SaveJPEG2000ToStream(s, true, 80);
  // The position is where the codec's output ended, before the 26 bytes.
  EXPECT_EQ(s.Position(), s.Size() - 26);
  const std::vector<uint8_t> data = Bytes(s);
  const size_t jp2h = FindBoxType(data, "jp2h"), res = FindBoxType(data, "res ");
  ASSERT_NE(res, std::string::npos);
  // Pins the 26 bytes of the resolution box: length 26 for res, 18 for the resc inside it, and the
  // ten bytes of values. The remaining 18 expected bytes are taken from the data itself. 300 dpi
  // is 11811 points per metre, stored as 2362 / 2 x 10; 200 dpi is 7874, stored as 1575 / 2 x 10.
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + long(res), data.begin() + long(res) + 44),
            Concat({{0, 0, 0, 26, 'r', 'e', 's', ' ', 0, 0, 0, 18, 'r', 'e', 's', 'c'}, Pairs(2362, 2, 1575, 2, 1, 1),
                    std::vector<uint8_t>(data.begin() + long(res) + 26, data.begin() + long(res) + 44)}));
  // The resolution box closes the header box, whose length grew by 26.
  uint32_t jp2hLength = uint32_t(data[jp2h]) << 24 | data[jp2h + 1] << 16 | data[jp2h + 2] << 8 | data[jp2h + 3];
  EXPECT_EQ(jp2h + jp2hLength, res + 26);

  s.SetPosition(0);
  TDIB back;
  back.LoadJPEG2000FromStream(s);
  EXPECT_EQ(back.XResolution(), 300);
  EXPECT_EQ(back.YResolution(), 200);

  // A second write finds the box and adds nothing.
  const int64_t size = s.Size();
  WriteJP2Resolution(s, 600, 600);
  EXPECT_EQ(s.Size(), size);
}

// The resolution box goes into the file just written, not into data the
// stream held before it; a reader stops at the end of its file.
TEST(Jpeg2000, FilesWrittenOneAfterAnother) {
  auto first = Image(16, 16, pf8bit, 10, 300);
  auto second = Image(24, 8, pf24bit, 20, 150);
  TMemoryStream s;
  first->SaveJPEG2000ToStream(s, true, 80);
  // A save leaves the position 26 bytes short of the end, so without this seek the second file
  // would overwrite the tail of the first.
  s.Seek(0, soEnd);
  const int64_t secondStart = s.Position();
  second->SaveJPEG2000ToStream(s, true, 80);
  EXPECT_EQ(s.Position(), s.Size() - 26);

  s.SetPosition(0);
  TDIB a;
  a.LoadJPEG2000FromStream(s);
  EXPECT_EQ(a.Width(), 16u);
  EXPECT_EQ(a.XResolution(), 300);
  EXPECT_EQ(s.Position(), secondStart);  // right after the first file
  s.SetPosition(secondStart);
  TDIB b;
  b.LoadJPEG2000FromStream(s);
  EXPECT_EQ(b.Width(), 24u);
  EXPECT_EQ(b.XResolution(), 150);
  EXPECT_EQ(b.GetPixelValue(3, 3), 20);
}

// A signed component's samples are offset by half their range.
TEST(Jpeg2000Files, SignedSamplesShifted) {
  TMemoryStream s;
  s.LoadFromFile(TestDataPath("jpeg2000/conf_p0_12.j2k"));
  std::vector<uint8_t> data = Bytes(s);
  // SOC takes 2 bytes, then come the SIZ marker, length and capabilities with 2 each, eight 4-byte
  // sizes and offsets and the 2-byte component count, which puts the first component's Ssiz at 42.
  ASSERT_EQ(data[42], 7);  // Ssiz: unsigned, 8 bits
  TDIB plain;
  plain.LoadJPEG2000FromStream(s);
  // The high bit marks the samples as signed; the low seven bits still say 8 bits. The codec adds
  // 128 to unsigned samples after decoding but not to signed ones, so the reader's own offset of
  // 128 has to bring back the very same rows.
  data[42] = 0x87;
  PutBytes(s, data);
  TDIB shifted;
  shifted.LoadJPEG2000FromStream(s);
  EXPECT_EQ(Rows(shifted), Rows(plain));
}

TEST(Jpeg2000, HighResolutionsKeepTheirValue) {
  // 832 and 833 dpi are 32756 and 32795 points per metre, on either side of 32767. 65535 dpi is
  // 2580118 points per metre, far beyond a 16-bit numerator, so the exponent has to carry the
  // size.
  for (int32_t dpi : {0, 72, 832, 833, 1200, 2400, 9600, 65535}) {
    SCOPED_TRACE(dpi);
    auto d = Image(8, 8, pf8bit, 1, dpi);
    TMemoryStream s;
    d->SaveJPEG2000ToStream(s, true, 80);
    s.SetPosition(0);
    TDIB back;
    back.LoadJPEG2000FromStream(s);
    EXPECT_EQ(back.XResolution(), d->XResolution());
    EXPECT_EQ(back.YResolution(), d->YResolution());
  }
}

TEST(Jpeg2000, LossyQualityControlsSize) {
  // Gradients with a little texture, as a scanned page has.
  auto d = Image(128, 96, pf24bit, [](int32_t x, int32_t y) {
    // Shifting by 29 leaves the top three bits, a texture of 0 to 7 on top of the gradients.
    const uint32_t n = uint32_t(x * 2654435761u + y * 40503u) >> 29;
    return fixtures::Rgb(uint32_t(x * 2) + n, uint32_t(y * 2) + n, uint32_t((x + y) & 0x7F) + n);
  });
  auto sizeAt = [&](bool lossless, uint8_t quality, TDIB* back) {
    TMemoryStream s;
    d->SaveJPEG2000ToStream(s, lossless, quality);
    s.SetPosition(0);
    back->LoadJPEG2000FromStream(s);
    return s.Size();
  };
  TDIB lossless, q90, q20;
  const int64_t full = sizeAt(true, 0, &lossless), high = sizeAt(false, 90, &q90), low = sizeAt(false, 20, &q20);
  EXPECT_LT(high, full);
  EXPECT_LT(low, high);
  // A smooth image at quality 90 stays within a few levels of the original.
  int64_t error = 0;
  // Sums the differences of all 36864 bytes; the mean must stay below 4 levels, which is a total
  // below 147456.
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 128 * 3; ++x) error += std::abs(int(q90.ScanLine(y)[x]) - int(d->ScanLine(y)[x]));
  EXPECT_LT(double(error) / (128 * 96 * 3), 4.0);
  // The lossy path divides by the same zero as the compression rate does at quality 115, and the
  // exception comes through the save.
  EXPECT_THROW(sizeAt(false, 115, &q20), EZeroDivide);
}

TEST(Jpeg2000, SaveToFile) {
  const std::string name = testing::TempDir() + "jpeg2000_save.jp2";
  auto d = Image(20, 10, pf24bit, [](int32_t x, int32_t y) { return fixtures::Rgb(uint32_t(x * 9), uint32_t(y * 20), 7); });
  d->SaveJPEG2000ToFile(name, true, 80);
  TFileStream f(name, fmOpenRead);
  // The type check leaves the position at the start, so the load below can follow without a
  // rewind.
  EXPECT_EQ(GetJPEG2000StreamType(f), 1);
  TDIB back;
  back.LoadJPEG2000FromStream(f);
  EXPECT_EQ(Rows(back), Rows(*d));
  EXPECT_EQ(f.Position(), f.Size());
  std::remove(name.c_str());
}

TEST(Jpeg2000, EmptyImageIsNotWritten) {
  TDIB empty;
  empty.New(0, 5, pf24bit, 300, 300);
  TMemoryStream s;
  fixtures::ExpectMessage([&] { empty.SaveJPEG2000ToStream(s, true, 80); },
                          "Failed to create JPEG 2000 image struct for saving");
  EXPECT_EQ(s.Size(), 0);
}

// The writer's components read back as Y, Cb and Cr once the colour box says sYCC.
TEST(Jpeg2000, SYCCConvertedToRGB) {
  // Y in the red byte, Cb in the green one, Cr in the blue one.
  auto d = Image(4, 2, pf24bit, fixtures::Rgb(100, 128, 128));
  d->SetPixelValue(1, 0, int32_t(fixtures::Rgb(100, 128, 200)));
  d->SetPixelValue(2, 0, int32_t(fixtures::Rgb(100, 20, 128)));
  d->SetPixelValue(3, 1, int32_t(fixtures::Rgb(250, 0, 255)));
  TMemoryStream s;
  // Lossless, because the samples have to arrive unchanged for the colours computed below to be
  // exact.
  d->SaveJPEG2000ToStream(s, true, 80);
  std::vector<uint8_t> data = Bytes(s);
  const size_t colr = FindBoxType(data, "colr");
  ASSERT_NE(colr, std::string::npos);
  ASSERT_EQ(data[colr + 8], 1);  // enumerated colour space
  // The colour space number takes bytes 11 to 14 of the box, behind the 8 header bytes and three
  // single-byte fields, so 14 is its lowest byte.
  data[colr + 14] = 18;          // sRGB (16) becomes sYCC
  PutBytes(s, data);
  TDIB back;
  back.LoadJPEG2000FromStream(s);
  // Cb and Cr of 128 are neutral, so all three colours equal Y.
  EXPECT_EQ(uint32_t(back.GetPixelValue(0, 0)), fixtures::Rgb(100, 100, 100));
  // R = 100 + 1.402 x 72 = 200.9; G = 100 - 0.71414 x 72 = 48.6
  EXPECT_EQ(uint32_t(back.GetPixelValue(1, 0)), fixtures::Rgb(201, 49, 100));
  // G = 100 + 0.34414 x 108 = 137.2; B = 100 - 1.772 x 108 = -91.4, clamped
  EXPECT_EQ(uint32_t(back.GetPixelValue(2, 0)), fixtures::Rgb(100, 137, 0));
  // R = 250 + 1.402 x 127, clamped; G = 250 + 44.05 - 90.70 = 203.35; B = 250 - 226.8 = 23.2
  EXPECT_EQ(uint32_t(back.GetPixelValue(3, 1)), fixtures::Rgb(255, 203, 23));
}

// ---- Real files ------------------------------------------------------------------

TEST(Jpeg2000Files, ConformanceAndNonRegressionFiles) {
  struct Case {
    const char* name;
    uint32_t w, h;
    TPixelFormat pf;
    int32_t dpi = 0;
  };
  const Case cases[] = {
      {"conf_a1_mono.j2c", 303, 179, pf8bit},   {"conf_file8.jp2", 700, 400, pf8bit},
      {"conf_p0_01.j2k", 128, 128, pf8bit},     {"conf_p0_03.j2k", 256, 256, pf8bit},
      {"conf_p0_12.j2k", 3, 5, pf8bit},         {"conf_p1_01.j2k", 122, 99, pf8bit},
      {"conf_p1_06.j2k", 12, 12, pf24bit},      {"nr_Marrin.jp2", 135, 135, pf8bit, 2},
      {"nr_basn4a08.jp2", 32, 32, pf8bit},      {"nr_basn6a08.jp2", 32, 32, pf32bit},
      {"nr_issue411-ycc420.jp2", 33, 33, pf24bit}, {"nr_merged.jp2", 766, 576, pf24bit},
      {"nr_orb-blue10-lin-j2k.j2k", 117, 117, pf32bit}, {"nr_orb-blue10-lin-jp2.jp2", 117, 117, pf32bit},
      {"nr_tnsot_zero_missing_eoc.jp2", 20, 20, pf8bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TDIB> d;
    // Fatal on purpose: after a failed load the pointer is null and the checks below would
    // dereference it.
    ASSERT_NO_THROW(d = LoadFile(c.name));
    EXPECT_EQ(d->Width(), c.w);
    EXPECT_EQ(d->Height(), c.h);
    EXPECT_EQ(d->PixelFormat(), c.pf);
    // 23305 / 32768 x 100 = 71.12 points per metre, times 0.0254 is 1.81 dpi, rounded to 2.
    EXPECT_EQ(d->XResolution(), c.dpi);  // 23305 / 32768 x 10^2 points per metre in the one that has one
    EXPECT_EQ(d->YResolution(), c.dpi);
    if (c.pf == pf8bit) {
      EXPECT_TRUE(d->IsPaletteGray());
    }
  }
}

TEST(Jpeg2000Files, FourBitSamplesScaledToBytes) {
  auto d = LoadFile("conf_p0_03.j2k");
  int32_t distinct[256] = {};
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const int32_t v = d->GetPixelValue(x, y);
      // Scaling by 255 / 15 = 17 turns 0 to 15 into multiples of 17, with 15 becoming 255.
      EXPECT_EQ(v % 17, 0) << x << "," << y;  // s x 255 div 15
      distinct[v] = 1;
    }
  int32_t levels = 0;
  for (int32_t v : distinct) levels += v;
  // A blank picture would pass the remainder check too, so several different levels have to occur.
  EXPECT_GT(levels, 4);
}

TEST(Jpeg2000Files, RawCodestreamAndJP2HoldTheSameImage) {
  auto raw = LoadFile("nr_orb-blue10-lin-j2k.j2k");
  auto boxed = LoadFile("nr_orb-blue10-lin-jp2.jp2");
  // Two encodings of one picture: close, not equal. The fourth, untyped
  // component (128 throughout) fills the fourth byte in both, and the
  // first three fill red, green and blue, so the orb comes out blue.
  int32_t largest = 0;
  for (int32_t y = 0; y < 117; ++y)
    for (int32_t x = 0; x < 117; ++x) {
      const uint8_t* p = raw->ScanLine(y) + x * 4;
      const uint8_t* q = boxed->ScanLine(y) + x * 4;
      // Keeps the largest difference over both pictures, the fourth byte included, so a single
      // bound can be checked after the loops.
      for (int32_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(p[c] - q[c]));
      EXPECT_EQ(p[3], 128);
    }
  EXPECT_LE(largest, 5);
  const RGBQUAD orb = boxed->GetPixelRGB(58, 58);
  EXPECT_GT(orb.rgbBlue, 200);
  EXPECT_LT(orb.rgbRed, 20);
}

TEST(Jpeg2000Files, GrayAndAlphaLoadsItsGray) {
  auto d = LoadFile("nr_basn4a08.jp2");
  // Gray runs from white at the top to black at the bottom; the alpha ramp
  // across is not read.
  for (int32_t x : {0, 16, 31}) {
    EXPECT_EQ(d->GetPixelValue(x, 0), 255);
    EXPECT_EQ(d->GetPixelValue(x, 16), 123);
    EXPECT_EQ(d->GetPixelValue(x, 31), 0);
  }
}

TEST(Jpeg2000Files, RGBAWithChannelDefinitions) {
  auto d = LoadFile("nr_basn6a08.jp2");
  // Alpha across, colour down; the words hold red in their low byte.
  const RGBQUAD left = d->GetPixelRGB(0, 0), right = d->GetPixelRGB(31, 0);
  EXPECT_EQ(left.rgbRed, 255);
  EXPECT_EQ(left.rgbGreen, 0);
  EXPECT_EQ(left.rgbBlue, 53);
  EXPECT_EQ(left.rgbReserved, 0);
  EXPECT_EQ(right.rgbReserved, 255);
  EXPECT_EQ(right.rgbRed, 255);
  // Read from the low byte up: red 0xFF, green 0x00, blue 0x35 (53), and opacity 0.
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), 0x003500FFu);
}

TEST(Jpeg2000Files, SubsampledChromaCoversTwoByTwo) {
  auto d = LoadFile("nr_issue411-ycc420.jp2");
  int32_t lumaChanges = 0;
  // Visits whole 2 x 2 blocks; the 33rd row and column have no partner and are left out.
  for (int32_t y = 0; y + 1 < 33; y += 2)
    for (int32_t x = 0; x + 1 < 33; x += 2) {
      // Within a block Cb and Cr are one sample: R - B and G - B move only by rounding.
      const uint8_t* p = d->ScanLine(y) + x * 3;
      // Byte 2 is red and byte 0 blue. Y enters all three colours with the same weight, so it
      // cancels in a difference and leaves what chroma alone decides.
      const int32_t rb = p[2] - p[0], gb = p[1] - p[0];
      bool clamped = false;
      for (int32_t k = 0; k < 4; ++k) {
        const uint8_t* q = d->ScanLine(y + k / 2) + (x + k % 2) * 3;
        // A colour cut off at 0 or 255 no longer keeps its distance from the others, so one such
        // byte takes the whole block out of the comparison.
        for (int32_t c = 0; c < 3; ++c) clamped |= q[c] == 0 || q[c] == 255;
      }
      for (int32_t k = 1; k < 4 && !clamped; ++k) {
        const uint8_t* q = d->ScanLine(y + k / 2) + (x + k % 2) * 3;
        EXPECT_NEAR(q[2] - q[0], rb, 2) << x << "," << y;
        EXPECT_NEAR(q[1] - q[0], gb, 2) << x << "," << y;
        lumaChanges += q[1] != p[1];
      }
    }
  // Some brightness has to change inside the blocks, or flat blocks would pass without showing
  // that Y is read at full resolution.
  EXPECT_GT(lumaChanges, 0);
}

// sYCC's formula in extended precision, each sum rounded half to even and
// clamped: what every pixel of a sYCC picture must be.
RGBQUAD SYCCFormula(int32_t Y, int32_t Cb, int32_t Cr) {
  // nearbyintl rounds by the current mode, half to even by default. Clamping comes after it and
  // before the cast, since a value such as -91 would wrap to 165 in a byte.
  auto clamp = [](long double v) { return uint8_t(std::clamp<long double>(std::nearbyintl(v), 0, 255)); };
  const long double b = Cb - 128.0L, r = Cr - 128.0L;
  RGBQUAD q{};
  q.rgbRed = clamp(Y + 1.402L * r);
  q.rgbGreen = clamp((long double)Y - 0.34414L * b - 0.71414L * r);
  q.rgbBlue = clamp(Y + 1.772L * b);
  return q;
}

// Every pixel of a sYCC picture is the formula of its own samples as the
// codec decodes them, its chroma halved across or both ways: the real files,
// and a picture holding every pair of Cb and Cr with Y at both ends, the
// middle and either parity.
TEST(Jpeg2000Files, SYCCPixelsAreTheFormulaOfTheirSamples) {
  const int32_t ys[] = {0, 1, 2, 77, 127, 128, 129, 200, 253, 254, 255};
  // 64 rows of 1024 pixels hold the 65536 pairs of Cb and Cr once, and there is one such band for
  // each Y in the list: 11 x 64 = 704 rows.
  auto all = Image(1024, int32_t(std::size(ys)) * 64, pf24bit, 0);
  for (int32_t y = 0; y < int32_t(all->Height()); ++y)
    for (int32_t x = 0; x < 1024; ++x) {
      // Runs from 0 to 63 x 1024 + 1023 = 65535 within a band; its high byte becomes Cb and its
      // low byte Cr.
      const int32_t pair = (y % 64) * 1024 + x;  // Cb high, Cr low
      all->SetPixelValue(x, y, int32_t(fixtures::Rgb(uint8_t(ys[y / 64]), uint8_t(pair >> 8), uint8_t(pair))));
    }
  TMemoryStream written;
  all->SaveJPEG2000ToStream(written, true, 80);
  std::vector<uint8_t> allPairs = Bytes(written);
  const size_t colr = FindBoxType(allPairs, "colr");
  ASSERT_NE(colr, std::string::npos);
  allPairs[colr + 14] = 18;  // sRGB (16) becomes sYCC

  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
  };
  auto fileBytes = [](const char* name) {
    TMemoryStream s;
    s.LoadFromFile(TestDataPath(std::string("jpeg2000/") + name));
    return Bytes(s);
  };
  const TCase cases[] = {
      {"4:2:2, nr_merged.jp2", fileBytes("nr_merged.jp2")},
      {"4:2:0, nr_issue411-ycc420.jp2", fileBytes("nr_issue411-ycc420.jp2")},
      {"every Cb and Cr", allPairs},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The codec's samples, from the file's codestream.
    const size_t box = FindBoxType(c.Data, "jp2c");
    ASSERT_NE(box, std::string::npos);
    // Skips the 8-byte header of the codestream box and takes everything up to the end of the
    // file.
    const std::vector<uint8_t> codestream(c.Data.begin() + long(box) + 8, c.Data.end());
    const std::vector<std::vector<int32_t>> samples = fixtures::DecodeJ2kWhole(codestream);
    ASSERT_EQ(samples.size(), 3u);
    TMemoryStream s;
    PutBytes(s, c.Data);
    TDIB d;
    d.LoadJPEG2000FromStream(s);
    ASSERT_EQ(d.PixelFormat(), pf24bit);
    const uint32_t w = d.Width(), h = d.Height();
    // Chroma's sampling from its number of samples.
    const uint32_t dx = samples[1].size() * 2 <= size_t(w) * h ? 2 : 1;
    // The factor is 3 rather than 4 because odd sizes round up: a 33 x 33 picture has 17 x 17 =
    // 289 chroma samples, and 289 x 4 = 1156 exceeds its 1089 pixels while 289 x 3 = 867 does not.
    // At 766 x 576 with chroma halved across, 220608 x 3 exceeds the 441216 pixels, so dy stays 1.
    const uint32_t dy = samples[1].size() * 3 <= size_t(w) * h ? 2 : 1;
    const uint32_t cw = (w + dx - 1) / dx;
    ASSERT_EQ(samples[1].size(), size_t(cw) * ((h + dy - 1) / dy));
    int64_t differences = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // With 17 chroma samples to a row, pixel (5, 3) takes sample 1 x 17 + 2 = 19, the one it
        // shares with (4, 2).
        const size_t chroma = size_t(y / dy) * cw + x / dx;
        const RGBQUAD want = SYCCFormula(samples[0][size_t(y) * w + x], samples[1][chroma], samples[2][chroma]);
        const RGBQUAD got = d.GetPixelRGB(int32_t(x), int32_t(y));
        // Counts mismatches instead of expecting each pixel, so a wrong formula gives one failure
        // and not hundreds of thousands.
        differences += got.rgbRed != want.rgbRed || got.rgbGreen != want.rgbGreen || got.rgbBlue != want.rgbBlue;
      }
    EXPECT_EQ(differences, 0);
  }
}

TEST(Jpeg2000Files, MalformedFilesRaise) {
  for (const char* name : {"nr_huge-tile-size.jp2", "nr_issue1438.j2k", "nr_issue427-null-image-size.jp2"}) {
    SCOPED_TRACE(name);
    TMemoryStream s;
    s.LoadFromFile(TestDataPath(std::string("jpeg2000/") + name));
    // Holds a known picture before the load, so the checks after the exception can show that it is
    // untouched.
    auto d = Image(3, 2, pf8bit, 77);
    try {
      d->LoadJPEG2000FromStream(s);
      ADD_FAILURE() << "loaded";
    } catch (const EJpeg2000Error& e) {
      // Failed, or refused for a size no picture read has.
      EXPECT_TRUE(e.Message == "JPEG 2000 image decoding failed" ||
                  e.Message.rfind("JPEG 2000 image refused: the picture of ", 0) == 0)
          << e.Message;
      EXPECT_FALSE(e.Detail.empty());
    }
    EXPECT_EQ(d->Width(), 3u);
    EXPECT_EQ(d->GetPixelValue(2, 1), 77);
  }
}

TEST(Jpeg2000Files, UnknownData) {
  EXPECT_EQ(DecodeMessage({1, 2, 3, 4, 5, 6, 7, 8, 9}), "Unknown JPEG 2000 file type");
  EXPECT_EQ(DecodeMessage({}), "Unknown JPEG 2000 file type");
  // The signature alone is enough to recognise the type, so this gets past the type check and
  // fails later, for want of a codestream.
  EXPECT_EQ(DecodeMessage(kSignatureBox), "JPEG 2000 image decoding failed");
}

TEST(Jpeg2000Files, FailuresAreInvalidGraphics) {
  // A caller that catches the platform's invalid-graphic error catches the
  // JPEG 2000 failures too, reading and writing.
  TMemoryStream in;
  PutBytes(in, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  TDIB d;
  try {
    d.LoadJPEG2000FromStream(in);
    ADD_FAILURE() << "no exception";
  } catch (const vcl::EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Unknown JPEG 2000 file type");
  }
  auto colour = Image(5, 5, pf15bit, 0x1234);
  TMemoryStream out;
  EXPECT_THROW(colour->SaveJPEG2000ToStream(out, true, 80), vcl::EInvalidGraphic);
}

TEST(Jpeg2000Files, OversizedHeaderRefusedBeforeDecoding) {
  TMemoryStream s;
  s.LoadFromFile(TestDataPath("jpeg2000/conf_p0_12.j2k"));
  std::vector<uint8_t> data = Bytes(s);
  // SIZ: marker, length, capabilities, then width, height, origin, tile size.
  for (size_t at : {size_t(8), size_t(12), size_t(24), size_t(28)}) {
    const std::vector<uint8_t> v = BE32(40000);
    std::copy(v.begin(), v.end(), data.begin() + long(at));
  }
  std::string detail;
  EXPECT_EQ(DecodeMessage(data, &detail),
            "JPEG 2000 image refused: the picture of 40000 x 40000 pixels is larger than the largest one read "
            "(134217728 pixels, 512 MiB)");
  EXPECT_NE(detail.find("40000 x 40000"), std::string::npos) << detail;
}

// Cut short or damaged anywhere: a clear exception or an image, never a crash.
TEST(Jpeg2000Files, TruncatedAndDamagedData) {
  for (const char* name : {"conf_p1_06.j2k", "nr_basn6a08.jp2", "nr_issue411-ycc420.jp2"}) {
    SCOPED_TRACE(name);
    TMemoryStream s;
    s.LoadFromFile(TestDataPath(std::string("jpeg2000/") + name));
    const std::vector<uint8_t> data = Bytes(s);
    // The first cut leaves no data at all; a step of 37 bytes lets later cuts fall inside boxes,
    // marker segments and coded data alike.
    for (size_t cut = 0; cut < data.size(); cut += 37) {
      const std::string m = DecodeMessage(std::vector<uint8_t>(data.begin(), data.begin() + long(cut)));
      EXPECT_TRUE(m.empty() || m == "JPEG 2000 image decoding failed" || m == "Unknown JPEG 2000 file type" ||
                  m.rfind("JPEG 2000 image refused: ", 0) == 0)
          << m;
    }
    // A fixed seed and wrapping unsigned arithmetic give the same damage on every run, so a
    // failure can be repeated.
    uint32_t state = 12345;
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> damaged = data;
      for (int k = 0; k < 4; ++k) {
        state = state * 1103515245u + 12345u;
        // The mask lies between 1 and 255 and is never 0, so each hit changes its byte. The
        // position comes from the bits above the lowest eight.
        damaged[(state >> 8) % damaged.size()] ^= uint8_t(1 + (state >> 24) % 255);
      }
      const std::string m = DecodeMessage(damaged);
      EXPECT_TRUE(m.empty() || m == "JPEG 2000 image decoding failed" || m == "Unknown JPEG 2000 file type" ||
                  m == "other: No enough data in RESC box !" || m.rfind("JPEG 2000 image refused: ", 0) == 0)
          << m;
    }
  }
}

// A picture whose samples take the codec more than its allowance is decoded
// in bands of rows by one codec for one tile, tile by tile for several:
// every byte is what the codec's own decoding of the whole picture gives.
TEST(Jpeg2000Files, PictureDecodedInBandsIsTheWholeDecoding) {
  struct Case {
    const char* Name;
    uint32_t Width, Height, Components, Tile;
    bool Irreversible;
    // Cases that leave the flag out run everywhere; the two that set it to false are skipped in a
    // sanitizer build.
    bool Sanitized = true;  // run under a sanitizer too
  };
  // Each past 2^24 samples.
  const Case cases[] = {
      {"gray, one tile", 4160, 4100, 1, 0, false},
      {"gray, tiles of 1024", 4160, 4100, 1, 1024, false},
      {"colour, one tile", 2400, 2400, 3, 0, true},
      // Tiles cut by the picture's right and bottom edges.
      {"gray, tiles of 300", 4160, 4100, 1, 300, true, false},
      {"colour, tiles of 128", 2400, 2400, 3, 128, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (kSanitizedBuild && !c.Sanitized) continue;
    fixtures::TJ2kEncoding coding;
    // 0 codes a single tile. Tiles of 1024 divide 4160 x 4100 into 5 x 5, the last column 64
    // pixels wide and the last row 4 high, so thin edge tiles are covered too.
    coding.Tile = c.Tile;
    coding.Irreversible = c.Irreversible;
    // Smooth shading, an edge every 97 pixels and a little texture, so that
    // every code block has bits to decode.
    const std::vector<uint8_t> data = fixtures::EncodeJ2k(
        c.Width, c.Height, c.Components,
        [](uint32_t x, uint32_t y, uint32_t k) {
          return uint8_t((x / 17 + y / 13 + k * 50) + ((x + y) % 97 < 3 ? 90 : 0) + ((x * 7 ^ y * 3) & 7));
        },
        coding);
    // The reference: the codec decodes the same bytes in one go, so the loss of an irreversible
    // coding is the same on both sides and an exact match can be demanded.
    const std::vector<std::vector<int32_t>> whole = fixtures::DecodeJ2kWhole(data);
    TMemoryStream s;
    PutBytes(s, data);
    TDIB d;
    d.LoadJPEG2000FromStream(s);
    ASSERT_EQ(d.Width(), c.Width);
    ASSERT_EQ(d.Height(), c.Height);
    const uint32_t bytes = c.Components == 1 ? 1 : 3;
    int64_t differences = 0;
    for (uint32_t y = 0; y < c.Height; ++y) {
      const uint8_t* row = d.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < c.Width; ++x)
        for (uint32_t k = 0; k < c.Components; ++k) {
          // Untyped components fill red, green, blue.
          const uint8_t got = row[x * bytes + (c.Components == 1 ? 0 : 2 - k)];
          // In a colour row, component 0 of pixel 10 is byte 10 x 3 + 2 = 32 and component 2 is
          // byte 30.
          differences += got != uint8_t(whole[k][size_t(y) * c.Width + x]);
        }
    }
    EXPECT_EQ(differences, 0);
  }
}

TEST(Jpeg2000Files, ReadFromTheMiddleOfAStream) {
  TMemoryStream file;
  file.LoadFromFile(TestDataPath("jpeg2000/conf_p0_12.j2k"));
  const std::vector<uint8_t> raw = Bytes(file);
  TMemoryStream s;
  // The bytes in front show that the codestream is found from the current position, and the five
  // behind it must stay unread as far as the final position tells.
  PutBytes(s, Concat({std::vector<uint8_t>(100, 0xAA), raw, {1, 2, 3, 4, 5}}));
  s.SetPosition(100);
  TDIB d;
  d.LoadJPEG2000FromStream(s);
  EXPECT_EQ(d.Width(), 3u);
  EXPECT_EQ(d.Height(), 5u);
  // Right after the codestream's last marker.
  EXPECT_EQ(s.Position(), 100 + int64_t(raw.size()));
}

}  // namespace
