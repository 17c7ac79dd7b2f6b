// The worst files the readers' allowances admit (formats/ReaderBudgets.h),
// made here and read by TDIB::LoadFromStream, one decoding an iteration; the
// counters give the elements each holds, so that time over elements is the
// codec's cost per element, from which the allowances are set:
//   Jpeg/...      headers at the largest picture over zero bytes: Huffman
//                 gray and colour at the data bound, arithmetic gray, and
//                 100 progressive scans (the ceiling's largest multiple of
//                 1024 a side)
//   Png/...       the largest picture of zero rows: gray, colour with alpha
//                 (interlaced or not), and the most rows libpng reads
//   Gif/...       the largest screen behind one pixel
//   Jpeg2000/...  codestreams of next to no data at the largest samples: one
//                 tile, then tiles, precincts, code blocks and packets at
//                 their allowances and beside them at a normal encoder's
//                 densest (tiles 128, precincts 32, code blocks 16)
// Run alone (--benchmark_filter=Budget), on a quiet machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tests/formats/decoder_budget_fixtures.h"
#include "../tests/formats/j2k_encoder.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

using Bytes = std::vector<uint8_t>;

// Each file is made when its benchmark runs, so that a run of one (under
// /usr/bin/time -v) holds that file alone.
void Load(benchmark::State& State, const std::function<Bytes()>& Make, double Elements) {
  const Bytes Data = Make();
  vcl::TMemoryStream s;
  s.WriteBuffer(Data.data(), int64_t(Data.size()));
  std::string outcome;
  for (auto _ : State) {
    s.SetPosition(0);
    TDIB d;
    try {
      d.LoadFromStream(s);
      outcome = "loaded " + std::to_string(d.Width()) + " x " + std::to_string(d.Height());
    } catch (const vcl::Exception& e) {
      outcome = e.Message;
    }
  }
  State.counters["elements"] = Elements;
  State.counters["per_element_ns"] =
      benchmark::Counter(Elements * double(State.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["file_KB"] = double(Data.size()) / 1024;
  State.SetLabel(outcome);
}

// ---- JPEG 2000 -------------------------------------------------------------

// Tiles of Tile x TileHeight (TileHeight 0: square), code blocks of
// 2^(CodeBlockExp + 2) across and 2^(CodeBlockExpY + 2) down (0xFF: square).
fixtures::TJ2kLayout J2k(uint32_t Width, uint32_t Height, uint16_t Components, uint32_t Tile, uint8_t CodeBlockExp,
                         int PrecinctExp, uint16_t Layers, uint32_t TileHeight = 0, uint8_t CodeBlockExpY = 0xFF) {
  fixtures::TJ2kLayout l;
  l.Width = Width;
  l.Height = Height;
  l.Components = Components;
  l.TileWidth = Tile;
  l.TileHeight = TileHeight ? TileHeight : Tile;
  l.CodeBlockExpX = CodeBlockExp;
  l.CodeBlockExpY = CodeBlockExpY == 0xFF ? CodeBlockExp : CodeBlockExpY;
  l.PrecinctExp = PrecinctExp;
  l.Layers = Layers;
  l.Tiles = Tile ? ((Width + l.TileWidth - 1) / l.TileWidth) * ((Height + l.TileHeight - 1) / l.TileHeight) : 1;
  return l;
}

struct TCase {
  std::string Name;
  std::function<Bytes()> Data;
  double Elements;
};

const bool kRegistered = [] {
  static std::vector<TCase> cases;
  const uint32_t side = 11585;  // the largest square of kMaxPicturePixels
  const uint64_t pixels = uint64_t(side) * side;
  // JPEG.
  cases.push_back({"Jpeg/Huffman gray at the ceiling", [=] { return fixtures::JpegOverZeros(0xC0, side, side, pixels / 1024 + 1); }, double(pixels)});
  cases.push_back({"Jpeg/Huffman colour at the ceiling", [=] { return fixtures::ColourJpegOverZeros(side, side, pixels / 1024 + 1); }, double(pixels)});
  cases.push_back({"Jpeg/arithmetic gray at the ceiling", [=] { return fixtures::JpegOverZeros(0xC9, side, side, 64); }, double(pixels)});
  // Followed by as many bytes as the data bound asks.
  cases.push_back({"Jpeg/100 scans at the ceiling",
                   [] {
                     Bytes scans = fixtures::ScanBombJpeg(11264, 100);
                     scans.resize(scans.size() + size_t(11264) * 11264 / 1024, 0);
                     return scans;
                   },
                   100.0 * 11264 * 11264});
  // PNG.
  cases.push_back({"Png/gray at the ceiling", [=] { return fixtures::ZeroPng(side, side, 8, 0, false); }, double(pixels)});
  cases.push_back({"Png/RGBA at the ceiling", [=] { return fixtures::ZeroPng(side, side, 8, 6, false); }, double(pixels)});
  cases.push_back({"Png/RGBA interlaced at the ceiling", [=] { return fixtures::ZeroPng(side, side, 8, 6, true); }, double(pixels)});
  cases.push_back({"Png/a million rows of 134 pixels", [=] { return fixtures::ZeroPng(134, 1000000, 8, 0, false); }, 1e6});
  cases.push_back({"Png/a million rows of 1 pixel", [=] { return fixtures::ZeroPng(1, 1000000, 8, 0, false); }, 1e6});
  // GIF.
  cases.push_back({"Gif/the largest screen behind one pixel", [=] { return fixtures::GifScreen(side, side, 1, 1, 48 << 10); },
                   double(pixels)});
  // JPEG 2000: samples at the largest gray picture, and a colour one.
  const uint32_t w = 11585, h = 11585;
  const uint64_t samples = uint64_t(w) * h;
  auto j2k = [&](const std::string& name, const fixtures::TJ2kLayout& l, double elements) {
    cases.push_back({"Jpeg2000/" + name, [l] { return fixtures::J2kCodestream(l); }, elements});
  };
  j2k("one tile, gray", J2k(w, h, 1, 0, 4, -1, 1), double(samples));
  j2k("one tile, RGB 8192", J2k(8192, 8192, 3, 0, 4, -1, 1), 3.0 * 8192 * 8192);
  j2k("tiles 128, gray", J2k(w, h, 1, 128, 4, -1, 1), double(((w + 127) / 128) * ((h + 127) / 128)));
  j2k("tiles 128, RGB 8192", J2k(8192, 8192, 3, 128, 4, -1, 1), 3.0 * 64 * 64);
  // The worst each allowance admits, and beside it what it refuses.
  j2k("tiles 64 x 128, gray (refused)", J2k(w, h, 1, 64, 4, -1, 1, 128), double(((w + 63) / 64) * ((h + 127) / 128)));
  j2k("tiles 32, gray 8160 x 8192 (refused)", J2k(8160, 8192, 1, 32, 4, -1, 1), 255.0 * 256);
  j2k("code blocks 16, gray", J2k(w, h, 1, 0, 2, -1, 1), double(samples) / 256);
  // 8192 x 16384, 2^27 samples, has no partial code blocks: 16 x 8 are one per 128.
  j2k("code blocks 16 x 8, gray 8192 x 16384", J2k(8192, 16384, 1, 0, 2, -1, 1, 0, 1), double(uint64_t(1) << 27) / 128);
  j2k("code blocks 8, gray (refused)", J2k(w, h, 1, 0, 1, -1, 1), double(samples) / 64);
  j2k("precincts 32, code blocks 16, gray", J2k(w, h, 1, 0, 2, 5, 1), double(samples) / 768);
  j2k("precincts 16, code blocks 16, gray (refused)", J2k(w, h, 1, 0, 2, 4, 1), double(samples) / 192);
  j2k("precincts 32, 5 layers, gray", J2k(w, h, 1, 0, 4, 5, 5), double(samples) / 768 * 5);
  j2k("precincts 128, 80 layers, gray", J2k(w, h, 1, 0, 4, 7, 80), double(samples) / 12288 * 80);
  j2k("precincts 32, 100 layers, gray (refused)", J2k(w, h, 1, 0, 4, 5, 100), double(samples) / 768 * 100);
  // What a normal encoder writes at its densest: an A4 page at 300 dpi in
  // colour, precincts 32, code blocks 16, 100 layers.
  {
    fixtures::TJ2kEncoding e;
    e.Precinct = 32;
    e.CodeBlock = 16;
    e.Layers = 100;
    cases.push_back({"Jpeg2000/A4 colour, precincts 32, code blocks 16, 100 layers",
                     [e] {
                       return fixtures::EncodeJ2k(
                           2480, 3508, 3,
                           [](uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x / 64 * 8 + y / 64 * 4 + k * 40); },
                           e);
                     },
                     2480.0 * 3508 * 3 / 768 * 100});
  }
  for (const TCase& c : cases)
    benchmark::RegisterBenchmark(("Budget/" + c.Name).c_str(), Load, c.Data, c.Elements)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  return true;
}();

}  // namespace
