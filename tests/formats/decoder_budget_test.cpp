// Each decoder's work held to what its picture is worth: small hostile files
// (formats/decoder_budget_fixtures.h) are refused quickly and in little
// memory, and files of the same kinds within the budgets still load.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"
#include "formats/child_run.h"
#include "formats/decoder_budget_fixtures.h"
#include "formats/format_fixtures.h"
#include "formats/j2k_encoder.h"
#include "formats/pdf_hostile_fixtures.h"
#include "formats/tiff_fixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

constexpr bool kSanitized = kSanitizedBuild;

// A guard against a hang, not a measure: the refusal's message is the
// budget's check (without their budgets the fixtures decode for seconds and
// end otherwise). It counts the processor time of the child that loads
// (child_run.h), and lies more than 20 times beyond a refusal's; a
// sanitizer slows everything about tenfold.
const double kDeadlineSeconds = kSanitized ? 200.0 : 20.0;
// What a call may hold beyond the picture it makes.
constexpr int64_t kMemoryAllowance = int64_t(64) << 20;

// Loads Data with TDIB::LoadFromStream in a forked child, which is killed
// at the deadline; its outcome is "loaded W x H" or the exception's message.
TChildRun LoadMeasured(const std::vector<uint8_t>& Data, double Deadline = kDeadlineSeconds, int32_t Dpi = 0) {
  return RunMeasuredInChild(
      [&] {
        TMemoryStream stream;
        stream.WriteBuffer(Data.data(), int64_t(Data.size()));
        stream.SetPosition(0);
        TDIB dib;
        dib.LoadFromStream(stream, 0, Dpi);
        return "loaded " + std::to_string(dib.Width()) + " x " + std::to_string(dib.Height());
      },
      Deadline);
}

// A hostile file: refused with Message, before the deadline, within the
// memory allowance (not measured under a sanitizer, whose shadow memory and
// quarantine of freed blocks are not the call's).
void ExpectRefused(const std::vector<uint8_t>& Data, const std::string& Message, int32_t Dpi = 0) {
  const TChildRun run = LoadMeasured(Data, kDeadlineSeconds, Dpi);
  ASSERT_FALSE(run.Stopped) << "still decoding after " << kDeadlineSeconds << " s";
  EXPECT_NE(run.Outcome.find(Message), std::string::npos) << run.Outcome;
  if (!kSanitized) {
    EXPECT_LT(run.PeakBytes, kMemoryAllowance) << run.Outcome;
  }
  std::printf("refused in %.3f s, %.1f MB: %s\n", run.Seconds, double(run.PeakBytes) / 1e6, run.Outcome.c_str());
}

std::unique_ptr<TDIB> Load(const std::vector<uint8_t>& Data) {
  TMemoryStream stream;
  stream.WriteBuffer(Data.data(), int64_t(Data.size()));
  stream.SetPosition(0);
  auto dib = std::make_unique<TDIB>();
  dib->LoadFromStream(stream);
  return dib;
}

// ---- The largest picture ----------------------------------------------------

// What a reader says of a picture beyond the largest it returns.
std::string BeyondTheLargestPicture(const std::string& Reader, const std::string& What, uint32_t Width,
                                    uint32_t Height) {
  return Reader + " error: a " + std::to_string(Width) + " x " + std::to_string(Height) + " " + What +
         " is larger than the largest picture read (134217728 pixels, 512 MiB)";
}

// A PNG header of Width x Height over a picture of one pixel and Padding
// bytes: a claim that the data's size admits.
std::vector<uint8_t> PngClaim(uint32_t Width, uint32_t Height, uint8_t ColourType, uint32_t Padding) {
  std::vector<uint8_t> png = ZeroPng(1, 1, 8, ColourType, false, Padding);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(Width >> (24 - 8 * i));
    png[20 + i] = uint8_t(Height >> (24 - 8 * i));
  }
  const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

// A JPEG 2000 codestream of Width x Height gray of next to no data.
std::vector<uint8_t> J2kPicture(uint32_t Width, uint32_t Height) {
  TJ2kLayout l;
  l.Width = Width;
  l.Height = Height;
  return J2kCodestream(l);
}

struct TCeilingCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Make;
  std::string Outcome;   // "loaded W x H", or the refusal's message
  int64_t PictureBytes;  // what a picture that loads holds
};

// The largest square picture: 11585 x 11585 is 134,212,225 pixels, 11586 x
// 11586 is past 2^27. Every reader's data bound admits both (and the
// hostile files of the first sizes, the largest a few hundred KB buy);
// only the ceiling refuses. What loads holds little beside its picture.
TEST(DecoderBudget, ReadersStopAtTheLargestPicture) {
  constexpr uint32_t kSide = 11585, kPast = 11586;
  constexpr uint64_t kPixels = uint64_t(kSide) * kSide, kPastPixels = uint64_t(kPast) * kPast;
  const std::vector<TCeilingCase> cases = {
      // JPEG: Huffman-coded data at its bound, arithmetic-coded over nothing.
      {"JPEG 25000 x 25000 over 620 KB of zeros", [] { return JpegOverZeros(0xC0, 25000, 25000, 620000); },
       BeyondTheLargestPicture("JPEG", "image", 25000, 25000), 0},
      {"JPEG past the ceiling", [&] { return JpegOverZeros(0xC0, kPast, kPast, kPastPixels / 1024 + 1); },
       BeyondTheLargestPicture("JPEG", "image", kPast, kPast), 0},
      {"JPEG at the ceiling", [&] { return JpegOverZeros(0xC0, kSide, kSide, kPixels / 1024 + 1); },
       "loaded 11585 x 11585", int64_t(kPixels)},
      {"JPEG in colour at the ceiling", [&] { return ColourJpegOverZeros(kSide, kSide, kPixels / 1024 + 1); },
       "loaded 11585 x 11585", int64_t(kPixels) * 3},
      {"arithmetic JPEG past the ceiling", [&] { return JpegOverZeros(0xC9, kPast, kPast, 64); },
       BeyondTheLargestPicture("JPEG", "image", kPast, kPast), 0},
      {"arithmetic JPEG at the ceiling", [&] { return JpegOverZeros(0xC9, kSide, kSide, 64); },
       "loaded 11585 x 11585", int64_t(kPixels)},
      // PNG: claims the deflate bound admits, and valid pictures.
      {"PNG 40000 x 40000 in 1.6 MB", [] { return PngClaim(40000, 40000, 0, 1600000); },
       BeyondTheLargestPicture("PNG", "image", 40000, 40000), 0},
      {"PNG past the ceiling", [&] { return PngClaim(kPast, kPast, 0, uint32_t(kPastPixels / 1000)); },
       BeyondTheLargestPicture("PNG", "image", kPast, kPast), 0},
      {"PNG of a million rows of 135 pixels, past the ceiling",
       [] { return PngClaim(135, 1000000, 0, 140000); },
       BeyondTheLargestPicture("PNG", "image", 135, 1000000), 0},
      {"PNG at the ceiling", [&] { return ZeroPng(kSide, kSide, 8, 0, false); }, "loaded 11585 x 11585",
       int64_t(kPixels)},
      // Its alpha is composited a row at a time.
      {"PNG with alpha", [] { return ZeroPng(6000, 6000, 8, 6, false); }, "loaded 6000 x 6000",
       int64_t(6000) * 6000 * 3},
      // GIF: a screen that its data's size admits.
      {"GIF screen of 44000 x 44000 in 738 KB", [] { return GifScreen(44000, 44000, 1, 1, 738000); },
       BeyondTheLargestPicture("GIF", "screen", 44000, 44000), 0},
      {"GIF screen past the ceiling", [&] { return GifScreen(kPast, kPast, 1, 1, 48 << 10); },
       BeyondTheLargestPicture("GIF", "screen", kPast, kPast), 0},
      {"GIF screen at the ceiling", [&] { return GifScreen(kSide, kSide, 1, 1, 48 << 10); },
       "loaded 11585 x 11585", int64_t(kPixels)},
      // JPEG 2000 (its detail below).
      {"JPEG 2000 past the ceiling", [&] { return J2kPicture(kPast, kPast); }, "JPEG 2000 image refused: the picture",
       0},
  };
  for (const TCeilingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool loads = c.Outcome.rfind("loaded", 0) == 0;
    // Under a sanitizer the large pictures that load take minutes: their
    // refusals still run.
    if (loads && kSanitized && c.PictureBytes > (int64_t(16) << 20)) continue;
    const TChildRun run = LoadMeasured(c.Make(), kSanitized ? 600 : 120);
    ASSERT_FALSE(run.Stopped);
    EXPECT_NE(run.Outcome.find(c.Outcome), std::string::npos) << run.Outcome;
    if (!kSanitized) {
      EXPECT_LT(run.PeakBytes, c.PictureBytes + kMemoryAllowance) << run.Outcome;
    }
    std::printf("%s: %.3f s, %.1f MB: %s\n", c.Name, run.Seconds, double(run.PeakBytes) / 1e6, run.Outcome.c_str());
  }
  try {
    Load(J2kPicture(kPast, kPast));
    ADD_FAILURE() << "a JPEG 2000 picture past the ceiling loaded";
  } catch (const EJpeg2000Error& e) {
    EXPECT_EQ(e.Detail, "the picture of 11586 x 11586 pixels is larger than the largest one read (134217728 pixels, 512 MiB)");
  }
}

// ---- JPEG: scans -------------------------------------------------------------

// 60,000 scans of a 1024 x 1024 picture (1 MB) took 6.5 s; refused at the
// 101st.
TEST(DecoderBudget, RepeatedJpegScansAreRefused) {
  ExpectRefused(ScanBombJpeg(1024, 60000), "JPEG error: the image has more than 100 scans");
}

TEST(DecoderBudget, JpegScansUpToTheLimitLoad) {
  EXPECT_EQ(Load(ScanBombJpeg(1024, 100))->Width(), 1024u);
  EXPECT_THROW(Load(ScanBombJpeg(1024, 101)), Exception);
  // The writer's own progression (10 scans in colour) loads as ever.
  auto colour = std::make_unique<TDIB>();
  colour->New(300, 200, pf24bit, 300, 300);
  const Bytes saved = SavedBytes([&](TStream& s) { colour->SaveJPEGToStream(s, true, 90); });
  EXPECT_EQ(Load(saved)->Height(), 200u);
}

// A refusal by a budget, checked by its message: the deadline is only a far
// backstop for a call that runs away.
void ExpectRefusedByBudget(const std::vector<uint8_t>& Data, const std::string& Message, int32_t Dpi = 0) {
  const TChildRun run = LoadMeasured(Data, 120, Dpi);
  ASSERT_FALSE(run.Stopped) << "still decoding after 120 s";
  EXPECT_NE(run.Outcome.find(Message), std::string::npos) << run.Outcome;
}

std::vector<uint8_t> CodedImagePdf(const std::string& Filter, int64_t Width, int64_t Height,
                                   const std::vector<uint8_t>& Data) {
  const std::string pdf = OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(Width) +
                                                       " /Height " + std::to_string(Height) +
                                                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter " + Filter,
                                                   std::string(Data.begin(), Data.end())));
  return std::vector<uint8_t>(pdf.begin(), pdf.end());
}

const std::string kCannotDecode = "Page 1 draws an image that cannot be decoded: ";

// Drawn, a JPEG's scans are counted before poppler's decoder would run
// them, and refused with the JPEG reader's own words, as extraction is.
TEST(DecoderBudget, RepeatedJpegScansInAPdfAreRefusedWhenDrawnAndExtracted) {
  const std::string limit = "JPEG error: the image has more than 100 scans";
  const auto pdf = [](uint32_t Scans) { return CodedImagePdf("/DCTDecode", 1024, 1024, ScanBombJpeg(1024, Scans)); };
  ExpectRefusedByBudget(pdf(101), limit);
  ExpectRefusedByBudget(pdf(101), kCannotDecode + limit, 18);
  ExpectRefusedByBudget(pdf(100000), kCannotDecode + limit, 18);
  EXPECT_EQ(LoadMeasured(pdf(100), 120).Outcome, "loaded 1024 x 1024");
  EXPECT_EQ(LoadMeasured(pdf(100), 120, 18).Outcome, "loaded 153 x 198");
}

// Every picture taken from a PDF meets the pixel bound before it is
// decoded, whatever its dictionary says: the size a JPEG's frame header (of
// every kind) or a JPEG 2000 codestream states.
TEST(DecoderBudget, CodedPicturesBeyondThePixelBoundAreRefusedWhenExtractedAndDrawn) {
  const std::string tooLarge = "Image data too large: JPEG data of 46000 x 46000 pixels, more than the 134217728 "
                               "pixels allowed";
  for (const uint8_t marker : {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    SCOPED_TRACE(int(marker));
    const auto pdf = CodedImagePdf("/DCTDecode", 100, 100, JpegFrame(marker, 46000, 46000));
    ExpectRefusedByBudget(pdf, tooLarge);
    ExpectRefusedByBudget(pdf, kCannotDecode + tooLarge, 18);
  }
  // A progressive JPEG of 16384 x 16384 that its dictionary states too.
  ExpectRefusedByBudget(CodedImagePdf("/DCTDecode", 16384, 16384, ScanBombJpeg(16384, 1)),
                        "Image data too large: JPEG data of 16384 x 16384 pixels");
  // A JPEG 2000 codestream, raw and in a JP2 file.
  TJ2kLayout large;
  large.Width = large.Height = 16384;
  const std::vector<uint8_t> j2k = J2kCodestream(large);
  std::vector<uint8_t> jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
                              0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  const uint32_t box = uint32_t(j2k.size() + 8);
  jp2.insert(jp2.end(), {uint8_t(box >> 24), uint8_t(box >> 16), uint8_t(box >> 8), uint8_t(box), 'j', 'p', '2', 'c'});
  jp2.insert(jp2.end(), j2k.begin(), j2k.end());
  const std::string j2kTooLarge = "Image data too large: JPEG 2000 data of 16384 x 16384 pixels";
  for (const std::vector<uint8_t>& data : {j2k, jp2}) {
    const auto pdf = CodedImagePdf("/JPXDecode", 100, 100, data);
    ExpectRefusedByBudget(pdf, j2kTooLarge);
    ExpectRefusedByBudget(pdf, kCannotDecode + j2kTooLarge, 18);
  }
  // At the bound the picture is handed on.
  ExpectRefusedByBudget(CodedImagePdf("/DCTDecode", 100, 100, JpegFrame(0xC0, 16384, 8192)), "JPEG error");
}

// ---- JBIG2: the area its regions paint ---------------------------------------

std::vector<uint8_t> Jbig2Pdf(uint32_t Side, uint32_t Regions, uint32_t StripeEnd = 0) {
  const std::string side = std::to_string(Side);
  const std::string pdf = OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width " + side + " /Height " +
                                                       side + " /ColorSpace /DeviceGray /BitsPerComponent 1 "
                                                       "/Filter /JBIG2Decode",
                                                   Jbig2RegionBomb(Side, Regions, StripeEnd)));
  return std::vector<uint8_t>(pdf.begin(), pdf.end());
}

// 20 regions of an 8192 x 8192 page took 6 s; refused before decoding.
TEST(DecoderBudget, Jbig2RegionsBeyondTheirPageAreRefused) {
  ExpectRefused(Jbig2Pdf(8192, 20), "JBIG2 data too costly");
  // Drawn too: the page's JBIG2 images are decoded by the same decoder first.
  ExpectRefused(Jbig2Pdf(8192, 20), "code: 602 (The page rendering would be too large) JBIG2 data too costly", 18);
  // A stripe that ends beyond any page the decoder could hold does not
  // make its page that large.
  ExpectRefused(Jbig2Pdf(8192, 40, 0xFFFFFFF0), "JBIG2 data too costly");
}

// A halftone region paints a pattern at each cell of its grid: 128 x 128
// patterns at every pixel of a 512 x 512 page are 4 G pixels painted from
// a few hundred bytes, counted from the segments before decoding.
TEST(DecoderBudget, Jbig2HalftonesArePaintedWithinTheRegionBudget) {
  const auto pdf = [](uint8_t Pattern, uint32_t Grid, uint8_t Spacing) {
    const std::string pdf = OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width 512 /Height 512 "
                                                     "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                                                     Jbig2HalftonePage(512, Pattern, Grid, Spacing)));
    return std::vector<uint8_t>(pdf.begin(), pdf.end());
  };
  const auto bomb = pdf(128, 512, 1);
  EXPECT_LT(bomb.size(), 1024u);
  ExpectRefusedByBudget(bomb, "JBIG2 data too costly");
  // Too costly to draw: the drawing's cost refusal, not a failure to draw.
  ExpectRefusedByBudget(bomb, "code: 602 (The page rendering would be too large) JBIG2 data too costly", 18);
  // Patterns side by side over the page, as a halftone is drawn.
  EXPECT_EQ(LoadMeasured(pdf(8, 64, 8), 120).Outcome, "loaded 512 x 512");
}

TEST(DecoderBudget, Jbig2RegionsWithinTheirPageLoad) {
  EXPECT_EQ(Load(Jbig2Pdf(512, 4))->Width(), 512u);
  EXPECT_THROW(Load(Jbig2Pdf(512, 5)), Exception);
}

// ---- JPEG 2000: the structure of the codestream ------------------------------

struct TJ2kCase {
  const char* Name;
  TJ2kLayout Layout;
  const char* Bound;
};

TJ2kLayout Layout(uint32_t Side, uint32_t Tile, uint16_t Layers, uint8_t CodeBlockExp, int PrecinctExp,
                  uint32_t Comment) {
  TJ2kLayout l;
  l.Width = l.Height = Side;
  l.TileWidth = l.TileHeight = Tile;
  l.Layers = Layers;
  l.CodeBlockExpX = l.CodeBlockExpY = CodeBlockExp;
  l.PrecinctExp = PrecinctExp;
  l.Comment = Comment;
  return l;
}

// Without the budget: 7.7 s and 669 MB; 35 s and 2.4 GB; 1.9 s and 128 MB;
// 19 s and 809 MB.
const TJ2kCase kJ2kBombs[] = {
    {"8 x 8 tiles", Layout(2040, 8, 1, 4, -1, 4096), "tile-components for"},
    {"2 x 2 precincts, 4 x 4 code blocks", Layout(2048, 0, 1, 0, 1, 4096), "precincts for"},
    {"4 x 4 code blocks", Layout(2048, 0, 1, 0, -1, 4096), "code blocks for"},
    {"65535 layers", Layout(2048, 0, 65535, 4, 6, 4096), "packets (precincts times layers) for"},
    // The codec passes over a marker it does not know two bytes at a time,
    // so the coding behind it is read.
    {"2 x 2 precincts behind an unknown marker", [] {
       TJ2kLayout l = Layout(2048, 0, 1, 0, 1, 4096);
       l.UnknownBeforeCod = true;
       return l;
     }(), "precincts for"},
};

TEST(DecoderBudget, CostlyJpeg2000CodestreamsAreRefused) {
  for (const TJ2kCase& c : kJ2kBombs) {
    SCOPED_TRACE(c.Name);
    ExpectRefused(J2kCodestream(c.Layout), c.Bound);
  }
}

// A large picture of almost no data is what it declares, but the codec's 4
// bytes a sample are not held at once: 6144 x 6144 gray in 102 bytes took
// 190 MB with its 38 MB picture (11584 x 11584: 687 MB), and now 74 MB.
TEST(DecoderBudget, LargeJpeg2000PictureDecodesInBands) {
  const TChildRun run = LoadMeasured(J2kCodestream(Layout(6144, 0, 1, 4, -1, 0)), kSanitized ? 600 : 120);
  ASSERT_FALSE(run.Stopped);
  EXPECT_EQ(run.Outcome, "loaded 6144 x 6144");
  if (!kSanitized) {
    EXPECT_LT(run.PeakBytes, 6144 * 6144 + kMemoryAllowance);
  }
  std::printf("loaded in %.3f s, %.1f MB\n", run.Seconds, double(run.PeakBytes) / 1e6);
}

// A PDF page drawing such a codestream (2 x 2 precincts): poppler's codec
// meets it only after the same check, as extraction does.
TEST(DecoderBudget, CostlyJpeg2000InAPdfIsRefusedWhenDrawnAndExtracted) {
  const std::string pdf = OneImagePdf(StreamObject("/Type /XObject /Subtype /Image /Width 2048 /Height 2048 "
                                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
                                                   [] {
                                                     const auto j = J2kCodestream(Layout(2048, 0, 1, 0, 1, 4096));
                                                     return std::string(j.begin(), j.end());
                                                   }()));
  const std::vector<uint8_t> data(pdf.begin(), pdf.end());
  ExpectRefused(data, "JPEG 2000 image refused: 1397760 precincts");
  ExpectRefused(data, "draws an image that cannot be decoded: JPEG 2000 image refused: 1397760 precincts", 18);
}

TEST(DecoderBudget, Jpeg2000CodestreamsWithinTheBudgetLoad) {
  // Scanner-like: 64 x 64 code blocks, 128 x 128 precincts, 20 layers.
  EXPECT_EQ(Load(J2kCodestream(Layout(2048, 0, 20, 4, 7, 4096)))->Width(), 2048u);
  // Tiles of 256 x 256.
  TJ2kLayout tiled = Layout(2048, 256, 1, 4, -1, 4096);
  tiled.Tiles = 64;
  EXPECT_EQ(Load(J2kCodestream(tiled))->Width(), 2048u);
  // A small picture may be coded as it likes.
  EXPECT_EQ(Load(J2kCodestream(Layout(64, 32, 3, 0, 1, 0)))->Width(), 64u);
}

// Each structure allowance at its edge, counted on the codestream alone:
// the densest structure of each kind that a picture past every floor may
// have is read, one step denser is refused.
TEST(DecoderBudget, Jpeg2000AllowancesAtTheirEdge) {
  struct Case {
    const char* Name;
    TJ2kLayout Layout;
    const char* Refusal;  // nullptr: admitted
  };
  auto layout = [](uint32_t side, uint32_t tileW, uint32_t tileH, uint8_t cbX, uint8_t cbY, int precinct,
                   uint16_t layers) {
    TJ2kLayout l;
    l.Width = l.Height = side;
    l.TileWidth = tileW;
    l.TileHeight = tileH;
    l.CodeBlockExpX = cbX;
    l.CodeBlockExpY = cbY;
    l.PrecinctExp = precinct;
    l.Layers = layers;
    return l;
  };
  const Case cases[] = {
      // 4096 x 4096: tiles of 32 x 32, the smallest normal encoders write, are read.
      {"tiles of 32", layout(4096, 32, 32, 4, 4, -1, 1), nullptr},
      {"tiles of 32 x 16", layout(4096, 32, 16, 4, 4, -1, 1), "32768 tile-components for 16777216 samples"},
      // 8192 x 8192: 8 x 4 code blocks are one per 24 samples, 4 x 4 not.
      {"code blocks of 8 x 4", layout(8192, 0, 0, 1, 0, -1, 1), nullptr},
      {"code blocks of 4 x 4", layout(8192, 0, 0, 0, 0, -1, 1), "code blocks for 67108864 samples"},
      // Precincts of 16: one per 192 samples over the resolutions.
      {"precincts of 16", layout(8192, 0, 0, 2, 2, 4, 1), nullptr},
      {"precincts of 8", layout(8192, 0, 0, 2, 2, 3, 1), "precincts for 67108864 samples"},
      // 100 layers of precincts of 32 are one packet per 7.7 samples.
      {"100 layers", layout(4096, 0, 0, 4, 4, 5, 100), nullptr},
      {"600 layers", layout(4096, 0, 0, 4, 4, 5, 600), "packets (precincts times layers) for 16777216 samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> data = J2kCodestream(c.Layout);
    try {
      CheckJPEG2000Budget(data.data(), data.size());
      EXPECT_EQ(c.Refusal, nullptr);
    } catch (const EJpeg2000Error& e) {
      ASSERT_NE(c.Refusal, nullptr) << e.Message;
      EXPECT_NE(e.Message.find(c.Refusal), std::string::npos) << e.Message;
    }
  }
}

// A picture of one tile decoded in bands passes over all its packets for
// each band: the bands are made fewer (up to the codec's allowance of
// samples each) to keep the packets read within their bound, and a
// codestream whose packets the fewest bands would read too often is
// refused before anything is decoded. Several tiles are decoded one at a
// time, each once, whatever their size.
TEST(DecoderBudget, Jpeg2000WorkCountedOverBands) {
  auto layout = [](uint32_t side, uint32_t tile, int precinct, uint16_t layers) {
    TJ2kLayout l;
    l.Width = l.Height = side;
    l.TileWidth = l.TileHeight = tile;
    l.Tiles = tile ? (side / tile) * (side / tile) : 1;
    l.PrecinctExp = precinct;
    l.Layers = layers;
    return l;
  };
  // 8192 x 8192 gray takes at least 4 bands of 64 MiB: 8.7 million packets
  // (precincts of 32, 100 layers) would be read 35 million times.
  ExpectRefused(J2kCodestream(layout(8192, 0, 5, 100)),
                "JPEG 2000 image refused: 8736000 packets read by each of 4 bands of rows, more than 8388608 "
                "packet reads");
  // Code blocks of 16 in one tile, set up again by each band: 9,459 x 9,459
  // in colour takes at least 16 bands of 64 MiB for its 1.05 million.
  TJ2kLayout small = layout(9459, 0, 5, 1);
  small.Components = 3;
  small.CodeBlockExpX = small.CodeBlockExpY = 2;
  ExpectRefused(J2kCodestream(small),
                "JPEG 2000 image refused: 1051617 code blocks set up by each of 15 bands of rows, more than 4718592 "
                "code-block set-ups");
  if (kSanitized) return;
  // 6,656 x 6,656: 519,168, set up by 8 bands (32 at first).
  small.Width = small.Height = 6656;
  const TChildRun within = LoadMeasured(J2kCodestream(small), 120);
  ASSERT_FALSE(within.Stopped);
  EXPECT_EQ(within.Outcome, "loaded 6656 x 6656");
  // 4096 x 4096: 2.2 million packets, read by 3 bands (8 at first).
  const TChildRun fewer = LoadMeasured(J2kCodestream(layout(4096, 0, 5, 100)), 120);
  ASSERT_FALSE(fewer.Stopped);
  EXPECT_EQ(fewer.Outcome, "loaded 4096 x 4096");
  // 2,048 tiles of 128 x 64, at their allowance, each decoded once, holding
  // one tile and the codec's records of the tiles beside the picture.
  TJ2kLayout tiled = layout(4096, 128, -1, 1);
  tiled.TileHeight = 64;
  tiled.Tiles = 2048;
  const TChildRun tiles = LoadMeasured(J2kCodestream(tiled), 120);
  ASSERT_FALSE(tiles.Stopped);
  EXPECT_EQ(tiles.Outcome, "loaded 4096 x 4096");
  // The codec keeps records of every tile of about 20 KB.
  EXPECT_LT(tiles.PeakBytes, 4096 * 4096 + 2048 * (32 << 10) + kMemoryAllowance);
  std::printf("fewer bands: %.3f s, %.1f MB; tiles: %.3f s, %.1f MB\n", fewer.Seconds, double(fewer.PeakBytes) / 1e6,
              tiles.Seconds, double(tiles.PeakBytes) / 1e6);
}

// A JP2 file whose channel definitions the codec applies to a whole
// decoding only is decoded in bands of rows of tiles, each band's codec
// reading the records of every tile: 4,096 tiles of 128 over 8192 x 8192
// are read by 32 bands, at the bound of tile reads; 8,192 tiles of 128
// over 8192 x 16384 would be read by 32 and are read by 16 larger bands.
// Both load.
TEST(DecoderBudget, Jpeg2000TileRecordsReadByBandsAreCounted) {
  auto tiled = [](uint32_t height, uint32_t tileHeight) {
    TJ2kLayout l;
    l.Width = 8192;
    l.Height = height;
    l.TileWidth = 128;
    l.TileHeight = tileHeight;
    l.Tiles = (8192 / 128) * (height / tileHeight);
    return Jp2WithChannels(J2kCodestream(l), 8192, height);
  };
  if (kSanitized) return;
  for (const uint32_t height : {8192u, 16384u}) {
    const TChildRun run = LoadMeasured(tiled(height, 128), 120);
    ASSERT_FALSE(run.Stopped);
    EXPECT_EQ(run.Outcome, "loaded 8192 x " + std::to_string(height));
    std::printf("tiles of 128 in bands: %.3f s, %.1f MB\n", run.Seconds, double(run.PeakBytes) / 1e6);
  }
}

// What OpenJPEG's encoder writes, at its densest: precincts of 32 x 32,
// code blocks of 16 x 16, its most layers, tiles of 256; none is refused.
// An A4 page at 300 dpi in colour (26 million samples) is past every floor,
// so its structure is measured by the ratios alone; the small pictures
// meet the floors and the edges of tiles and precincts.
TEST(DecoderBudget, Jpeg2000EncodingsOfANormalEncoderLoad) {
  struct Case {
    const char* Name;
    uint32_t Width, Height, Components;
    TJ2kEncoding Coding;
    bool Decode;  // read whole too, not only measured
  };
  auto coding = [](uint32_t precinct, uint32_t block, uint32_t layers, uint32_t tile, bool irreversible) {
    TJ2kEncoding e;
    e.Precinct = precinct;
    e.CodeBlock = block;
    e.Layers = layers;
    e.Tile = tile;
    e.Irreversible = irreversible;
    return e;
  };
  const Case cases[] = {
      {"A4 colour, densest", 2480, 3508, 3, coding(32, 16, 100, 0, false), false},
      {"A4 colour, densest in tiles of 256", 2480, 3508, 3, coding(32, 16, 100, 256, true), false},
      {"precincts 32, blocks 16, 100 layers, tiles 256", 700, 500, 3, coding(32, 16, 100, 256, false), true},
      {"one column past a tile", 257, 300, 1, coding(32, 16, 100, 256, true), true},
      {"precincts 64, blocks 32, 40 layers, tiles 512", 1100, 600, 1, coding(64, 32, 40, 512, false), true},
      {"precincts 128, blocks 64, 10 layers", 900, 700, 3, coding(128, 64, 10, 0, true), true},
      {"precincts 32, blocks 32, 100 layers", 300, 200, 1, coding(32, 32, 100, 0, false), true},
      {"blocks 16, 100 layers, tiles 512", 1300, 900, 3, coding(0, 16, 100, 512, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> data = EncodeJ2k(
        c.Width, c.Height, c.Components,
        [](uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x / 64 * 8 + y / 64 * 4 + k * 40); }, c.Coding);
    try {
      CheckJPEG2000Budget(data.data(), data.size());
    } catch (const EJpeg2000Error& e) {
      ADD_FAILURE() << e.Message;
    }
    if (c.Decode) {
      std::unique_ptr<TDIB> dib;
      ASSERT_NO_THROW(dib = Load(data));
      EXPECT_EQ(dib->Width(), c.Width);
      EXPECT_EQ(dib->Height(), c.Height);
    }
  }
}

// A picture of one tile of small code blocks decoded in bands: the heap
// keeps the codec's records of every code block between the bands, so that
// the pages the decoding touches are faulted in about once, not again for
// each band (9,459 x 9,459 in colour in precincts of 32 and code blocks of
// 16 took 56-64 s so, most of it in the kernel). Counted in page faults,
// not time.
TEST(DecoderBudget, Jpeg2000BandsOfSmallCodeBlocksReuseTheirHeap) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's heap is not the C heap: nothing is kept";
  TJ2kLayout l = Layout(4096, 0, 1, 2, 5, 0);
  l.Components = 3;
  const std::vector<uint8_t> data = J2kCodestream(l);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    struct rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    std::string outcome;
    try {
      outcome = "loaded " + std::to_string(Load(data)->Width());
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    getrusage(RUSAGE_SELF, &after);
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%ld %ld %s", after.ru_minflt - before.ru_minflt,
                                after.ru_maxrss, outcome.c_str());
    if (write(fds[1], text, size_t(n)) != n) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  char text[400] = {};
  ssize_t got = 0;
  for (ssize_t n; (n = read(fds[0], text + got, sizeof text - 1 - size_t(got))) > 0;) got += n;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  long faults = 0, peakKiB = 0;
  char outcome[300] = {};
  ASSERT_EQ(std::sscanf(text, "%ld %ld %299[^\n]", &faults, &peakKiB, outcome), 3) << text;
  EXPECT_STREQ(outcome, "loaded 4096");
  // The codec's 4 bytes a sample of the whole picture: what a decoding
  // faulting its pages in once stays well within (a band's pages faulted
  // in again for each of the 32 bands: 731 MB).
  const double faulted = double(faults) * double(sysconf(_SC_PAGESIZE)), codec = 4096.0 * 4096 * 3 * 4;
  EXPECT_LT(faulted, 2 * codec) << faults << " faults, peak " << peakKiB << " KiB";
  std::printf("%.0f MB faulted in, peak %.0f MB\n", faulted / 1e6, double(peakKiB) * 1024 / 1e6);
}

// ---- PNG: an interlaced picture with alpha, pass by pass -------------------

// An interlaced PNG with alpha is composited a pass at a time into the
// picture (no buffer of the whole image in libpng's layout beside it): its
// pixels are those of the same picture stored without interlacing, at
// sizes whose passes are empty or partly filled and on the real files.
TEST(DecoderBudget, InterlacedPngWithAlphaLoadsAsItsPlainTwin) {
  auto pixel = [](uint32_t x, uint32_t y) {
    const uint32_t a = (x * 37 + y * 11) % 256, r = (x * 7 + y * 3) % 256, g = (x ^ y) * 5 % 256, b = (x + y) % 256;
    return r << 24 | g << 16 | b << 8 | a;
  };
  auto same = [](const TDIB& a, const TDIB& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int32_t y = 0; y < int32_t(a.Height()); ++y)
      for (int32_t x = 0; x < int32_t(a.Width()); ++x)
        if (a.GetPixelValue(x, y) != b.GetPixelValue(x, y)) return false;
    return true;
  };
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {2, 9}, {9, 2}, {5, 5}, {8, 8}, {37, 21}, {300, 7}, {3, 200}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    const std::unique_ptr<TDIB> plain = Load(RgbaPng(size.first, size.second, false, pixel));
    const std::unique_ptr<TDIB> interlaced = Load(RgbaPng(size.first, size.second, true, pixel));
    ASSERT_EQ(plain->PixelFormat(), pf24bit);
    EXPECT_TRUE(same(*plain, *interlaced));
  }
  // The suite's interlaced files with alpha beside their plain twins (8
  // and 16 bits, colour with alpha).
  for (const char* name : {"basi6a08", "basi6a16"}) {
    SCOPED_TRACE(name);
    TDIB plain, interlaced;
    plain.LoadFromFile(TestDataPath(std::string("png/basn") + (name + 4) + ".png"));
    interlaced.LoadFromFile(TestDataPath(std::string("png/") + name + ".png"));
    EXPECT_TRUE(same(plain, interlaced));
  }
}

// ---- TIFF: the picture and pieces of it ---------------------------------------

// A page of one large strip is read into the picture row by row, not held
// a second time beside it (a 1,000 MiB page of one strip took 2,003 MB),
// and a page that takes libtiff's RGBA reader (gray and alpha) is read in
// bands, its 4 bytes a pixel not held for the whole page (4096 x 8192:
// 128 MiB beside its 32 MiB picture).
TEST(DecoderBudget, LargeTiffPagesHoldLittleBesideThePicture) {
  if (kSanitized) GTEST_SKIP() << "memory is not measured under a sanitizer; the pictures are of up to 192 MiB";
  struct Case {
    const char* Name;
    tifftest::TDeflatePage Page;
    int64_t PictureBytes;
  };
  const Case cases[] = {
      {"gray, one strip, the largest picture", {16384, 8192, 1, 0, 0x21}, int64_t(1) << 27},
      {"colour, one strip", {8192, 8192, 3, 0, 0x42}, int64_t(3) << 26},
      {"gray and alpha, strips of 64 rows", {4096, 8192, 2, 64, 0x63}, int64_t(1) << 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TChildRun run = LoadMeasured(tifftest::DeflatePage(c.Page));
    ASSERT_FALSE(run.Stopped);
    EXPECT_EQ(run.Outcome, "loaded " + std::to_string(c.Page.width) + " x " + std::to_string(c.Page.height));
    EXPECT_LT(run.PeakBytes, c.PictureBytes + kMemoryAllowance);
    std::printf("%s: loaded in %.3f s, %.1f MB\n", c.Name, run.Seconds, double(run.PeakBytes) / 1e6);
  }
}

}  // namespace
