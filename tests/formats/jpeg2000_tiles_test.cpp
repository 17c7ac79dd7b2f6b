// JPEG 2000 pictures decoded in pieces (tile by tile, or in bands of rows)
// give what the whole decoding gives, and a failed read leaves the image as
// it was.
//
//   Jpeg2000Tiles.ColourAsAWholeDecodingOnEveryTiling   sYCC, palettes, channel definitions
//   Jpeg2000Tiles.FailedReadLeavesTheImage               cut files into a loaded image
//   Jpeg2000Tiles.NormalEncodingsRead                    the smallest tiles, precincts and
//                                                        code blocks an encoder writes
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/j2k_encoder.h"

using namespace newvcl32;
using namespace vcl;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Rows(const TDIB& d) {
  std::vector<Bytes> rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) rows.emplace_back(d.ScanLine(y), d.ScanLine(y) + d.UsedBytesPerLine());
  return rows;
}

void Load(TDIB& d, const Bytes& data) {
  TMemoryStream s;
  if (!data.empty()) s.WriteBuffer(data.data(), int64_t(data.size()));
  s.SetPosition(0);
  d.LoadJPEG2000FromStream(s);
}

// The reader's allowances with the codec's samples of one piece lowered, so
// that a small picture is decoded tile by tile, or in bands of rows.
TJpeg2000Allowances InPieces() {
  TJpeg2000Allowances a = Jpeg2000Allowances();
  a.WholeDecodeBytes = 64 << 10;
  return a;
}

void PutBE16(Bytes& v, uint32_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// A palette of 256 colours of three 8-bit columns, its component mapping.
Bytes PaletteBoxes() {
  Bytes pclr;
  PutBE16(pclr, 256);
  pclr.insert(pclr.end(), {3, 7, 7, 7});
  for (uint32_t i = 0; i < 256; ++i) pclr.insert(pclr.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  const Bytes cmap = {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2};
  Bytes out = fixtures::Jp2Box("pclr", pclr);
  const Bytes map = fixtures::Jp2Box("cmap", cmap);
  out.insert(out.end(), map.begin(), map.end());
  return out;
}

// Channel definitions: the components in reverse order of colour, and a
// fourth as opacity when there is one.
Bytes ChannelBoxes(uint32_t components) {
  Bytes cdef;
  PutBE16(cdef, components);
  for (uint32_t c = 0; c < components; ++c) {
    PutBE16(cdef, c);
    PutBE16(cdef, c == 3 ? 1 : 0);
    PutBE16(cdef, c == 3 ? 0 : 3 - c);
  }
  return fixtures::Jp2Box("cdef", cdef);
}

uint8_t Sample(uint32_t x, uint32_t y, uint32_t k) {
  return uint8_t((x * 3 + y * 5 + k * 70) ^ ((x / 9 + y / 7) * 13));
}

// Every colour layout a JP2 header gives (sYCC, a palette, channel
// definitions, opacity) on every tiling, tiles cut by the picture's edges:
// decoded in pieces, every byte is the whole decoding's. sYCC is checked
// to be turned to RGB at all, against the same samples labelled sRGB.
TEST(Jpeg2000Tiles, ColourAsAWholeDecodingOnEveryTiling) {
  struct Case {
    const char* Name;
    uint16_t Components;
    uint32_t EnumCS;
    Bytes Extra;
  };
  const Case cases[] = {
      {"sYCC", 3, 18, {}},
      {"sRGB", 3, 16, {}},
      {"gray", 1, 17, {}},
      {"palette", 1, 16, PaletteBoxes()},
      {"channels reversed", 3, 16, ChannelBoxes(3)},
      {"sYCC with opacity", 4, 18, ChannelBoxes(4)},
      {"opacity untyped", 4, 16, {}},
  };
  const uint32_t width = 300, height = 260;
  for (const uint32_t tile : {0u, 64u, 100u, 128u}) {
    fixtures::TJ2kEncoding coding;
    coding.Tile = tile;
    coding.Resolutions = 4;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", tiles of " + std::to_string(tile));
      const Bytes codestream = fixtures::EncodeJ2k(width, height, c.Components, Sample, coding);
      const Bytes file = fixtures::WrapJp2(codestream, width, height, c.Components, c.EnumCS, c.Extra);
      TDIB whole, pieces;
      try {
        Load(whole, file);
        TJpeg2000AllowancesScope lowered(InPieces());
        Load(pieces, file);
      } catch (const EJpeg2000Error& e) {
        FAIL() << e.Message << ": " << e.Detail;
      }
      ASSERT_EQ(pieces.Width(), width);
      ASSERT_EQ(pieces.PixelFormat(), whole.PixelFormat());
      EXPECT_TRUE(Rows(pieces) == Rows(whole));
      if (c.EnumCS == 18 && c.Components == 3) {
        TDIB plain;
        Load(plain, fixtures::WrapJp2(codestream, width, height, 3, 16));
        EXPECT_FALSE(Rows(plain) == Rows(whole)) << "sYCC read as its raw samples";
      }
    }
  }
}

// A read that fails, whole or in pieces, leaves the image it was given as
// it was: its size, format, palette and pixels.
TEST(Jpeg2000Tiles, FailedReadLeavesTheImage) {
  fixtures::TJ2kEncoding coding;
  coding.Tile = 64;
  coding.Resolutions = 4;
  const Bytes codestream = fixtures::EncodeJ2k(300, 260, 3, Sample, coding);
  const Bytes file = fixtures::WrapJp2(codestream, 300, 260, 3, 18);
  // A good picture first, then the file cut short at many places.
  fixtures::TJ2kEncoding small;
  small.Resolutions = 4;
  const Bytes goodFile = fixtures::WrapJp2(fixtures::EncodeJ2k(40, 30, 1, Sample, small), 40, 30, 1, 17);
  TDIB good;
  Load(good, goodFile);
  const std::vector<Bytes> before = Rows(good);
  int failed = 0;
  for (const bool inPieces : {false, true}) {
    for (size_t cut = 100; cut < file.size(); cut += file.size() / 23) {
      SCOPED_TRACE(std::to_string(cut) + (inPieces ? " bytes, in pieces" : " bytes, whole"));
      TDIB d;
      Load(d, goodFile);
      Bytes data(file.begin(), file.begin() + long(cut));
      try {
        if (inPieces) {
          TJpeg2000AllowancesScope lowered(InPieces());
          Load(d, data);
        } else {
          Load(d, data);
        }
        continue;
      } catch (const EJpeg2000Error&) {
        ++failed;
      }
      ASSERT_EQ(d.Width(), 40u);
      ASSERT_EQ(d.Height(), 30u);
      EXPECT_EQ(d.PixelFormat(), pf8bit);
      EXPECT_TRUE(Rows(d) == before);
    }
  }
  EXPECT_GT(failed, 0);
}

// What the codec's own encoder writes as opj_compress asks it (tiles of
// 32, precincts of 32 halved at each lower resolution, code blocks of 16,
// every progression) is read, on a picture large enough that the
// allowances, not their floors, decide: at 2048 x 2048 tiles of 32 come to
// one per 1,024 samples, precincts of 32 to one per 170 and code blocks to
// one per 64.
TEST(Jpeg2000Tiles, NormalEncodingsRead) {
  struct Case {
    const char* Name;
    uint32_t Tile, Precinct, CodeBlock;
    OPJ_PROG_ORDER Progression;
  };
  const Case cases[] = {
      {"tiles of 32", 32, 0, 64, OPJ_LRCP},
      {"tiles of 32, precincts of 32, code blocks of 16", 32, 32, 16, OPJ_RPCL},
      {"precincts of 32, code blocks of 16", 0, 32, 16, OPJ_PCRL},
      {"tiles of 64, code blocks of 16", 64, 0, 16, OPJ_CPRL},
      {"code blocks of 16", 0, 0, 16, OPJ_RLCP},
  };
  const uint32_t side = 2048;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fixtures::TJ2kEncoding coding;
    coding.Tile = c.Tile;
    coding.Precinct = c.Precinct;
    coding.HalvedPrecincts = true;
    coding.CodeBlock = c.CodeBlock;
    coding.Progression = c.Progression;
    const Bytes data = fixtures::EncodeJ2k(side, side, 1, [](uint32_t x, uint32_t y, uint32_t) { return uint8_t((x + y) / 16); },
                                           coding);
    TDIB d;
    try {
      Load(d, data);
    } catch (const EJpeg2000Error& e) {
      FAIL() << e.Message;
    }
    EXPECT_EQ(d.Width(), side);
    EXPECT_EQ(d.GetPixelValue(100, 60), 10);
  }
}

}  // namespace
