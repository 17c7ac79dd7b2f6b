// The JPEG 2000 reader reads through the caller's stream, never the whole
// file, and counts the boxes, marker segments and passed-over bytes of the
// headers against its allowances (lowered here to reach each bound on a
// small file).
//
//   TSparseStream                          a stream of given bytes and then zeros, counting what is read
//   Jpeg2000Stream.TrailingDataIsNotRead   2 GB after the codestream
//   Jpeg2000Stream.BoundsCounted           boxes, markers, bytes passed over: at and past each bound
//   Jpeg2000Stream.LargestPictureOfEachEncoding  at a lowered ceiling: read at it, refused past it at once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"
#include "formats/ReaderBudgets.h"
#include "formats/j2k_encoder.h"

using namespace newvcl32;
using namespace vcl;

namespace {

using Bytes = std::vector<uint8_t>;

// Data, then zeros up to Size, none of them held; BytesRead counts what the
// reader asked for.
class TSparseStream : public TStream {
public:
  TSparseStream(Bytes Data, int64_t Size) : FData(std::move(Data)), FSize(Size) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, FSize - FPosition));
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = FPosition + i;
      out[i] = at < int64_t(FData.size()) ? FData[size_t(at)] : 0;
    }
    FPosition += n;
    BytesRead += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPosition = origin == soBeginning ? offset : origin == soCurrent ? FPosition + offset : FSize + offset;
    return FPosition;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return FSize; }
  int64_t BytesRead = 0;

private:
  Bytes FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

Bytes Codestream() {
  fixtures::TJ2kEncoding coding;
  coding.Resolutions = 4;
  return fixtures::EncodeJ2k(64, 48, 1, [](uint32_t x, uint32_t y, uint32_t) { return uint8_t(x * 3 + y); }, coding);
}

// The message of a load, or "" when it loads.
std::string LoadMessage(const Bytes& data) {
  TMemoryStream s;
  s.WriteBuffer(data.data(), int64_t(data.size()));
  s.SetPosition(0);
  TDIB d;
  try {
    d.LoadJPEG2000FromStream(s);
  } catch (const Exception& e) {
    return e.Message;
  }
  return d.Width() == 64 ? "" : "wrong size";
}

// The codestream with Body inserted right after its SIZ marker segment.
Bytes AfterSiz(const Bytes& codestream, const Bytes& body) {
  const size_t end = 4 + (size_t(codestream[4]) << 8 | codestream[5]);
  Bytes out(codestream.begin(), codestream.begin() + long(end));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), codestream.begin() + long(end), codestream.end());
  return out;
}

// A codestream followed by 2 GB of zeros: what the codec needs is read, not
// the rest (the whole file was read into memory before).
TEST(Jpeg2000Stream, TrailingDataIsNotRead) {
  const Bytes raw = Codestream();
  const Bytes jp2 = fixtures::WrapJp2(raw, 64, 48, 1, 17);
  for (const Bytes* data : {&raw, &jp2}) {
    TSparseStream s(*data, int64_t(2) << 30);
    TDIB d;
    d.LoadJPEG2000FromStream(s);
    EXPECT_EQ(d.Width(), 64u);
    EXPECT_LT(s.BytesRead, int64_t(data->size()) + (int64_t(1) << 20));
  }
}

TEST(Jpeg2000Stream, BoundsCounted) {
  const Bytes raw = Codestream();
  TJpeg2000Allowances lowered = Jpeg2000Allowances();
  lowered.MaxBoxes = 16;
  lowered.MaxMarkers = 64;
  lowered.MaxSkippedBytes = 128 << 10;
  TJpeg2000AllowancesScope scope(lowered);
  // Boxes before the codestream: signature, file type, header with its
  // image header and colour box, and empty boxes.
  auto boxes = [&](size_t extra) {
    Bytes free;
    for (size_t i = 0; i < extra; ++i) {
      const Bytes b = fixtures::Jp2Box("free", {});
      free.insert(free.end(), b.begin(), b.end());
    }
    Bytes jp2 = fixtures::WrapJp2(raw, 64, 48, 1, 17);
    jp2.insert(jp2.begin() + 32, free.begin(), free.end());  // after the file type box
    return jp2;
  };
  // 6 boxes of its own (its codestream box too) and 10 more: 16; one more
  // is refused.
  EXPECT_EQ(LoadMessage(boxes(10)), "");
  EXPECT_EQ(LoadMessage(boxes(11)), "JPEG 2000 image refused: the file holds more than 16 boxes before its codestream");
  // Comment markers in the main header, beside the encoder's few markers.
  auto comments = [&](size_t n) {
    Bytes com;
    for (size_t i = 0; i < n; ++i) com.insert(com.end(), {0xFF, 0x64, 0x00, 0x04, 0x00, 0x01});
    return AfterSiz(raw, com);
  };
  EXPECT_EQ(LoadMessage(comments(50)), "");
  EXPECT_EQ(LoadMessage(comments(64)), "JPEG 2000 image refused: its headers hold more than 64 marker segments");
  // Bytes of no marker segment, which the codec passes over two at a time.
  auto passedOver = [&](size_t n) {
    Bytes unknown = {0xFF, 0x30};
    unknown.resize(n + 2, 0);
    return AfterSiz(raw, unknown);
  };
  EXPECT_EQ(LoadMessage(passedOver(100 << 10)), "");
  EXPECT_EQ(LoadMessage(passedOver(200 << 10)),
            "JPEG 2000 image refused: its headers hold more than 131072 bytes outside any marker segment");
}

// Every normal encoding (tiles of 32 and 64, precincts of 32 halved at
// each level, code blocks of 16, each progression; gray, colour, colour with
// opacity) at the largest picture a lowered ceiling admits is read; one
// column more is refused from its header, having read no more of the file
// than the first window, its picture named against the ceiling.
TEST(Jpeg2000Stream, LargestPictureOfEachEncoding) {
  struct Case {
    const char* Name;
    uint32_t Tile, Precinct, CodeBlock;
    OPJ_PROG_ORDER Progression;
    uint32_t Components;
  };
  const Case cases[] = {
      {"gray, one tile", 0, 0, 64, OPJ_LRCP, 1},
      {"colour, one tile", 0, 0, 64, OPJ_LRCP, 3},
      {"colour and opacity, one tile", 0, 0, 64, OPJ_LRCP, 4},
      {"colour, tiles of 32", 32, 0, 64, OPJ_RLCP, 3},
      {"colour, precincts of 32, code blocks of 16", 0, 32, 16, OPJ_RPCL, 3},
      {"colour, tiles of 64, precincts of 32, code blocks of 16", 64, 32, 16, OPJ_PCRL, 3},
      {"gray, tiles of 32, code blocks of 16", 32, 0, 16, OPJ_CPRL, 1},
  };
  const readerbudgets::TLoweredPictureCeiling lowered(512 * 512, 512 * 512 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fixtures::TJ2kEncoding coding;
    coding.Tile = c.Tile;
    coding.Precinct = c.Precinct;
    coding.HalvedPrecincts = true;
    coding.CodeBlock = c.CodeBlock;
    coding.Progression = c.Progression;
    // Noise, so that the file is larger than the window a refusal reads.
    auto noise = [](uint32_t x, uint32_t y, uint32_t k) { return uint8_t((x * 2654435761u ^ y * 40503u ^ k * 977u) >> 7); };
    for (const uint32_t width : {512u, 513u}) {
      const Bytes data = fixtures::EncodeJ2k(width, 512, c.Components, noise, coding);
      TSparseStream s(data, int64_t(data.size()));
      TDIB d;
      try {
        d.LoadJPEG2000FromStream(s);
        EXPECT_EQ(width, 512u);
        EXPECT_EQ(d.Width(), 512u);
      } catch (const EJpeg2000Error& e) {
        EXPECT_EQ(width, 513u) << e.Message;
        EXPECT_EQ(e.Message,
                  "JPEG 2000 image refused: the picture of 513 x 512 pixels is larger than the largest one read (262144 "
                  "pixels, 1 MiB)");
        ASSERT_GT(data.size(), size_t(160) << 10);
        EXPECT_LE(s.BytesRead, int64_t(80) << 10);
      }
    }
  }
}

}  // namespace
