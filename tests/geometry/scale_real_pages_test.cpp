// Resize and Scale on real and built pages against their straightforward
// versions, kept here as they stood before they were tuned for speed: Resize
// moving the rows twice, Scale averaging every box by its floating chain in
// the image's own block. The whole block (header, palette, pixels and
// padding bytes) and the handle must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

// ---- Resize: the top rows moved down first, then each row to its new stride

void PlainResize(TDIB& d, int32_t NewWidth, int32_t NewHeight, uint8_t FillByte) {
  // Rows lie bottom-up in memory, the bottom row first. The top-left part of the picture is kept:
  // a lower height drops rows from the bottom, a greater one adds them there.
  const int32_t W = int32_t(d.Width()), H = int32_t(d.Height());
  if (NewWidth == W && NewHeight == H) return;
  const BITMAPINFOHEADER& hdr = *d.Header();
  const size_t S = d.BytesPerLine();
  // Rows are padded to 4 bytes: at 8 bits a width of 5 takes 8 bytes, a width of 9 takes 12.
  const size_t S2 = ((size_t(uint32_t(NewWidth)) * hdr.biBitCount + 31) / 32) * 4;
  const size_t blockSize = hdr.biSize + 4 * size_t(d.Colors()) + S2 * size_t(uint32_t(NewHeight));
  const size_t kept = size_t(std::min(H, NewHeight));
  uint8_t* bits = d.Bits();
  // The kept top rows are the last ones in memory, so they move to the start before the block is
  // cut.
  if (NewHeight < H) std::memmove(bits, bits + size_t(H - NewHeight) * S, size_t(NewHeight) * S);
  // Going up through memory, each row lands at or below its old place and cannot overwrite a row
  // still to be moved.
  if (S2 < S)
    for (size_t r = 0; r < kept; ++r) std::memmove(bits + r * S2, bits + r * S, S2);
  const HGLOBAL handle = d.Handle();
  // The block is unlocked so that it can be reallocated. It may move, so hdr and bits must not be
  // used after this; the header and bits are fetched again below.
  d.FullUnlock();
  // ASSERT_EQ leaves only this function, which must therefore return void; the calling test goes
  // on.
  ASSERT_EQ(GlobalReAlloc(handle, blockSize, GMEM_MOVEABLE | GMEM_ZEROINIT), handle);
  d.Lock();
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.DibInfoPointer());
  h->biWidth = NewWidth;
  h->biHeight = NewHeight;
  h->biSizeImage = uint32_t(NewHeight) * uint32_t(S2);
  // The size fields and row pointers that d holds still describe the old block until these two
  // calls, which must follow the header changes.
  d.ParseHeader(0);
  d.BuildLineTable();
  bits = d.Bits();
  // Rows now move to higher addresses, so the last goes first. Only bytes past the old stride get
  // FillByte: from width 5 to 9 at 8 bits these are bytes 8 to 11, while the old padding bytes 5
  // to 7 become pixels as they are.
  if (S2 > S)
    for (size_t r = kept; r-- > 0;) {
      std::memmove(bits + r * S2, bits + r * S, S);
      std::memset(bits + r * S2 + S, FillByte, S2 - S);
    }
  if (NewHeight > H) {
    const size_t added = size_t(NewHeight - H);
    // The picture moves up in memory by the added rows, which leaves the new rows at the start,
    // below it on the page.
    std::memmove(bits + added * S2, bits, size_t(H) * S2);
    std::memset(bits, FillByte, added * S2);
  }
}

// ---- Scale by box average: each new pixel the floating chain of its box --

void PlainScaleBox(TDIB& d, int32_t NewWidth, int32_t NewHeight) {
  // Replaces each new pixel by the mean of a box of old ones. When neither side grows, and the
  // handle and FreeMemory allow it, the box rows are written into the old block, which is resized
  // afterwards; otherwise the old pixels are copied out and the block is resized first.
  const int32_t W = int32_t(d.Width()), H = int32_t(d.Height());
  if (NewWidth == W && NewHeight == H) return;
  const double rW = FDiv(double(W), double(NewWidth));
  const double rH = FDiv(double(H), double(NewHeight));
  const size_t oldStride = d.BytesPerLine();
  const bool inPlace = NewWidth <= W && NewHeight <= H && d.Handle() != 0 && d.FreeMemory();
  std::vector<uint8_t> old;
  if (!inPlace) old.assign(d.Bits(), d.Bits() + size_t(H) * oldStride);
  const uint8_t* const oldBits = inPlace ? d.Bits() : old.data();
  // Uses the old stride and height, since d may already have its new size when this is called.
  auto oldRow = [&](int32_t y) { return oldBits + size_t(H - 1 - y) * oldStride; };
  if (!inPlace) PlainResize(d, NewWidth, NewHeight, 0);

  struct Span {
    int32_t Lo, Hi;
  };
  // Gives the old pixels, Lo to Hi inclusive, that each new one covers along one axis. From 10 to
  // 4 (r = 2.5, o = -1) they are 0-1, 2-4, 5-6 and 7-9, without overlap. From 2 to 3 (o = 0.5)
  // they are 0-1, 0-1 and 1-1, the last cut from 2 to the edge.
  auto spans = [](int32_t count, int32_t old, double r, double o) {
    std::vector<Span> s(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t lo = int32_t(Trunc(Extended(i) * Extended(r)));
      int32_t hi = int32_t(Trunc(Extended(i + 1) * Extended(r) + Extended(o)));
      if (hi >= old) hi = old - 1;
      s[size_t(i)] = {lo, hi};
    }
    return s;
  };
  // Each axis picks its own offset, so a page made narrower and taller uses both.
  const std::vector<Span> xs = spans(NewWidth, W, rW, NewWidth > W ? 0.5 : -1);
  const std::vector<Span> ys = spans(NewHeight, H, rH, NewHeight > H ? 0.5 : -1);
  const bool rgb = d.BitCount() == 24;
  // Averages one channel, chosen by shift. Palette images average their indices; 16-bit and 32-bit
  // pixels are averaged as whole numbers, not by channel.
  auto mean = [&](auto px, Span sx, Span sy, Extended n, int shift) {
    constexpr bool bytes = decltype(px)::Bits <= 8;
    double sum = 0;
    for (int32_t i = sx.Lo; i <= sx.Hi; ++i)
      for (int32_t j = sy.Lo; j <= sy.Hi; ++j) {
        const uint32_t v = px.Get(oldRow(j), uint32_t(i));
        // Each term is divided first and the sum rounded to double after every step, so the order
        // of the loops is part of the result. A 1-bit box of 2 x 2 with two ones sums to 0.5 and
        // rounds to 0; with three, 0.75 gives 1.
        sum = double(sum + (bytes || rgb ? Extended((v >> shift) & 255) / n : Extended(v) / n));
      }
    return uint32_t(Round(sum));
  };
  auto boxRow = [&](auto px, int32_t y, uint8_t* dst) {
    const Span sy = ys[size_t(y)];
    for (int32_t x = 0; x < NewWidth; ++x) {
      const Span sx = xs[size_t(x)];
      // An empty box has nothing to average and would give a count of zero or less, so its pixel
      // becomes 0.
      if (sy.Hi < sy.Lo || sx.Hi < sx.Lo) {
        px.Set(dst, uint32_t(x), 0);
        continue;
      }
      const Extended n = Extended(sx.Hi - sx.Lo + 1) * Extended(sy.Hi - sy.Lo + 1);
      px.Set(dst, uint32_t(x),
             rgb ? (mean(px, sx, sy, n, 16) << 16) | (mean(px, sx, sy, n, 8) << 8) | mean(px, sx, sy, n, 0)
                 : mean(px, sx, sy, n, 0));
    }
  };
  DispatchBitCount(d.BitCount(), [&](auto px) {
    if (!inPlace) {
      for (int32_t y = 0; y < NewHeight; ++y) boxRow(px, y, d.ScanLine(y));
      return;
    }
    // A new row is built over its old row's first bytes, then the block is
    // resized around it.
    const size_t newStride = ((size_t(uint32_t(NewWidth)) * d.BitCount() + 31) / 32) * 4;
    std::vector<uint8_t> row(newStride);
    // Going down the page, new row y overwrites old row y. With a ratio of at least 1, the box of
    // row y + 1 starts at old row y + 1 or later, so no row is lost before it is read.
    for (int32_t y = 0; y < NewHeight; ++y) {
      uint8_t* at = d.Bits() + size_t(H - 1 - y) * oldStride;
      // The row starts as a copy of the old bytes, so that padding not covered by new pixels keeps
      // its old values. It is a separate buffer because boxRow may still read this very row.
      std::memcpy(row.data(), at, newStride);
      boxRow(px, y, row.data());
      std::memcpy(at, row.data(), newStride);
    }
  });
  if (inPlace) PlainResize(d, NewWidth, NewHeight, 0);
}

// ---- Pages ----------------------------------------------------------------

struct Page {
  std::string Name;
  std::shared_ptr<TDIB> Dib;
};

std::shared_ptr<TDIB> Load(const std::string& file) {
  auto d = std::make_shared<TDIB>();
  d->LoadFromFile(TestDataPath(file));
  return d;
}

// A part of a page, so that the floating references stay quick.
std::shared_ptr<TDIB> Part(std::shared_ptr<TDIB> d, int32_t w, int32_t h) {
  // Crops the given image itself; a page smaller than w x h keeps its own size.
  d->Crop(Rect(0, 0, std::min(w, int32_t(d->Width())) - 1, std::min(h, int32_t(d->Height())) - 1));
  return d;
}

// Pixel bytes from a function of (x, y), and distinct padding bytes, which
// Scale keeps from the old rows.
std::shared_ptr<TDIB> Built(int32_t w, int32_t h, TPixelFormat pf, uint32_t seed) {
  auto d = std::make_shared<TDIB>();
  d->New(w, h, pf, 300, 300);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (uint32_t i = 0; i < d->BytesPerLine(); ++i) {
      // Unsigned arithmetic wraps, so the same seed gives the same page on every run.
      seed = seed * 1103515245u + 12345u;
      // Smooth areas with noise and dark strokes, like a scanned page.
      const uint32_t base = 180 + (i * 3 + uint32_t(y)) % 50;
      // Strokes take 9 rows of every 45 and 8 bytes of every 12, at levels 20 to 79. The rest runs
      // from 180 to at most 229 + 15 = 244, so the cast to a byte never wraps.
      row[i] = (y / 9) % 5 == 0 && (i / 4) % 3 != 0 ? uint8_t(20 + ((seed >> 16) % 60)) : uint8_t(base + (seed >> 28));
    }
  }
  return d;
}

const std::vector<Page>& Pages() {
  // Both tests share these images, built at the first call, and so change only duplicates.
  static const std::vector<Page> pages = [] {
    std::vector<Page> v;
    auto gray = Part(Load("cheques/idrbt_cheque_100828.jpg"), 1201, 811);
    gray->SetPixelFormat(pf8bit);
    v.push_back({"gray cheque (8 bits, 1201 x 811)", gray});
    v.push_back({"colour cheque (24 bits, 601 x 403)", Part(Load("cheques/tml_test_check_a_1.jpg"), 601, 403)});
    v.push_back({"G4 front (1 bit)", Load("cheques/moov_check_front_g4_200dpi.tif")});
    v.push_back({"X9 back (1 bit)", Load("cheques/x9item_check10_R.tif")});
    v.push_back({"pal4.bmp (4 bits)", Load("bmp/g/pal4.bmp")});
    v.push_back({"pal8.bmp (8 bits)", Load("bmp/g/pal8.bmp")});
    v.push_back({"rgb16.bmp (16 bits)", Load("bmp/g/rgb16.bmp")});
    v.push_back({"rgb32.bmp (32 bits)", Load("bmp/g/rgb32.bmp")});
    v.push_back({"built page (8 bits, 801 x 1103)", Built(801, 1103, pf8bit, 1)});
    v.push_back({"built page (8 bits, 800 x 1102)", Built(800, 1102, pf8bit, 2)});
    v.push_back({"built page (8 bits, 37 x 23)", Built(37, 23, pf8bit, 3)});
    v.push_back({"built page (1 bit, 999 x 701)", Built(999, 701, pf1bit, 4)});
    v.push_back({"built page (4 bits, 333 x 201)", Built(333, 201, pf4bit, 5)});
    v.push_back({"built page (24 bits, 251 x 167)", Built(251, 167, pf24bit, 6)});
    return v;
  }();
  return pages;
}

struct Ratio {
  const char* Name;
  std::function<int32_t(int32_t)> Width, Height;
};

const std::vector<Ratio>& Ratios() {
  // The max calls keep small pages from reaching a size of 0. Exact halves, uneven fractions and
  // changes of a single side give boxes of differing shapes, and the last two entries take the
  // path that copies the old pixels.
  static const std::vector<Ratio> ratios = {
      {"halved", [](int32_t w) { return w / 2; }, [](int32_t h) { return h / 2; }},
      {"halved, rounded up", [](int32_t w) { return (w + 1) / 2; }, [](int32_t h) { return (h + 1) / 2; }},
      {"a third", [](int32_t w) { return std::max(w / 3, 1); }, [](int32_t h) { return std::max(h / 3, 1); }},
      {"a quarter", [](int32_t w) { return std::max(w / 4, 1); }, [](int32_t h) { return std::max(h / 4, 1); }},
      {"2/5 by 3/7", [](int32_t w) { return std::max(w * 2 / 5, 1); }, [](int32_t h) { return std::max(h * 3 / 7, 1); }},
      {"one less", [](int32_t w) { return std::max(w - 1, 1); }, [](int32_t h) { return std::max(h - 1, 1); }},
      {"half wide, an eighth high", [](int32_t w) { return std::max(w / 2, 1); }, [](int32_t h) { return std::max(h / 8, 1); }},
      {"width halved only", [](int32_t w) { return std::max(w / 2, 1); }, [](int32_t h) { return h; }},
      {"height halved only", [](int32_t w) { return w; }, [](int32_t h) { return std::max(h / 2, 1); }},
      {"to 7 x 5", [](int32_t) { return 7; }, [](int32_t) { return 5; }},
      {"enlarged by 3/2", [](int32_t w) { return w * 3 / 2; }, [](int32_t h) { return h * 3 / 2; }},
      {"narrower and taller", [](int32_t w) { return std::max(w / 2, 1); }, [](int32_t h) { return h + 3; }},
  };
  return ratios;
}

// Enlargements make large blocks of the larger pages; they keep to the small ones.
bool Fits(const TDIB& d, const Ratio& r) {
  // The product is taken in 64 bits. Enlarged by 3/2, the 801 x 1103 page would have 1201 x 1654
  // pixels, more than its own area and than 360000, and is left out; 37 x 23 becomes 55 x 34 and
  // stays.
  const int64_t w = r.Width(int32_t(d.Width())), h = r.Height(int32_t(d.Height()));
  return w * h <= int64_t(d.Width()) * d.Height() || w * h <= 600 * 600;
}

}  // namespace

TEST(ScaleRealPages, BoxAverageMatchesTheFloatingChainOnEveryPage) {
  for (const Page& page : Pages())
    for (const Ratio& ratio : Ratios()) {
      if (!Fits(*page.Dib, ratio)) continue;
      const int32_t w = ratio.Width(int32_t(page.Dib->Width())), h = ratio.Height(int32_t(page.Dib->Height()));
      SCOPED_TRACE(page.Name + ", " + ratio.Name + ": " + std::to_string(w) + " x " + std::to_string(h));
      auto plain = page.Dib->Duplicate();
      auto fast = page.Dib->Duplicate();
      const HGLOBAL handle = fast->Handle();
      PlainScaleBox(*plain, w, h);
      fast->Scale(w, h, true);
      // Scaling must keep the handle, as callers may hold it. The sizes are checked one by one
      // because the block comparison only tells that something differs.
      EXPECT_EQ(fast->Handle(), handle);
      EXPECT_EQ(fast->Width(), plain->Width());
      EXPECT_EQ(fast->Height(), plain->Height());
      EXPECT_EQ(fast->BytesPerLine(), plain->BytesPerLine());
      EXPECT_EQ(GlobalSize(fast->Handle()), GlobalSize(plain->Handle()));
      EXPECT_TRUE(fixtures::Block(*fast) == fixtures::Block(*plain));
    }
}

TEST(ScaleRealPages, ResizeMatchesTheTwoMoves) {
  for (const Page& page : Pages())
    for (const Ratio& ratio : Ratios()) {
      if (!Fits(*page.Dib, ratio)) continue;
      const int32_t w = ratio.Width(int32_t(page.Dib->Width())), h = ratio.Height(int32_t(page.Dib->Height()));
      SCOPED_TRACE(page.Name + ", " + ratio.Name);
      auto plain = page.Dib->Duplicate();
      auto fast = page.Dib->Duplicate();
      // A fill byte other than 0 tells filled bytes from those that GMEM_ZEROINIT cleared.
      PlainResize(*plain, w, h, 0xA5);
      fast->Resize(w, h, 0xA5);
      EXPECT_TRUE(fixtures::Block(*fast) == fixtures::Block(*plain));
    }
}
