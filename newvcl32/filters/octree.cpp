// Octree colour quantisation and the count of distinct colours.
//
//   TOctreeNode, TColorQuantizer      the colour tree and its reduction
//   TFastColorLookup                  colour -> palette index, cached per 15-bit bin
//   TDIB::TrueColorToPalette256       a 24-bit image becomes an 8-bit palette image
//   TDIB::CountUniqueColors           distinct colours (24 bits), gray levels (others)
//
// Notes
//  1. The tree is reduced after every colour added, so it never holds more
//     than MaxColors leaves: the deepest reducible node folds its children
//     into itself, whichever of its level was made last first.
//  2. TrueColorToPalette256 maps the pixels column by column, each column
//     from the top. The look-up keeps its first answer for a bin, so this
//     order decides which entry the later colours of a bin get.
//  3. The look-up chooses among all 256 entries of the table, whose entries
//     past the leaves are black; the image's palette is the whole table, so
//     an index chosen there shows black in the image too.
#include <bitset>
#include <memory>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "filters/OctreeQuantizer.h"

namespace newvcl32 {

namespace {

constexpr const char* kNo32Bit = "This operation doesn't support 32 bit per pixel bitmap !";
constexpr const char* kColorBitsTooMany = "ColorBits must be 8 or less";
constexpr const char* kColorBitsNegative = "ColorBits must be 0 or more";
constexpr const char* kColorCount = "Invalid number of colors !";

// Entry [i x 256 + j] = (i - j) squared: the search adds three table reads
// instead of three products per entry.
const std::array<int32_t, 65536>& SquareDelta() {
  static const std::array<int32_t, 65536> table = [] {
    std::array<int32_t, 65536> t{};
    for (int32_t i = 0; i < 256; ++i)
      for (int32_t j = 0; j < 256; ++j) t[size_t(i * 256 + j)] = (i - j) * (i - j);
    return t;
  }();
  return table;
}

// Above every distance of two colours (3 x 255 squared = 195075).
constexpr int32_t kFarther = 0x30000;

void RequirePixels(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

void WriteLeaves(const TOctreeNode* node, TRGBQuadArray& table, size_t& next) {
  if (node == nullptr) return;
  if (node->IsLeaf) {
    if (next < table.size()) {
      RGBQUAD e{0, 0, 0, 0};
      if (node->PixelCount > 0) {
        e.rgbRed = uint8_t(node->RedSum / node->PixelCount);
        e.rgbGreen = uint8_t(node->GreenSum / node->PixelCount);
        e.rgbBlue = uint8_t(node->BlueSum / node->PixelCount);
      }
      table[next] = e;
    }
    ++next;
    return;
  }
  for (const TOctreeNode* child : node->Child) WriteLeaves(child, table, next);
}

}  // namespace

// ---- The tree ----------------------------------------------------------------

TOctreeNode::TOctreeNode(int32_t Level, int32_t ColorBits, int32_t& LeafCount, TReducibleNodes& ReducibleNodes)
    : IsLeaf(Level == ColorBits) {
  if (IsLeaf) {
    ++LeafCount;
    return;
  }
  Next = ReducibleNodes[size_t(Level)];
  ReducibleNodes[size_t(Level)] = this;
}

TOctreeNode::~TOctreeNode() {
  for (int32_t i = 7; i >= 0; --i) delete Child[size_t(i)];
}

TColorQuantizer::TColorQuantizer(int32_t MaxColors, int32_t ColorBits) {
  if (ColorBits > 8) throw Exception(kColorBitsTooMany);
  // Below 0 no level would ever be a leaf and the descent would not end.
  if (ColorBits < 0) throw Exception(kColorBitsNegative);
  if (MaxColors < 1 || MaxColors > 256) throw Exception(kColorCount);
  FMaxColors = MaxColors;
  FColorBits = ColorBits;
  FLeafMemo = std::make_unique<std::array<TLeafMemo, 4096>>();
}

TColorQuantizer::~TColorQuantizer() { delete FTree; }

// Most colours of a page reach a leaf that already exists and add no node;
// the memo of leaves skips their descent until a reduction changes the tree.
void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  const uint32_t color = (uint32_t(Red) << 16) | (uint32_t(Green) << 8) | Blue;
  TLeafMemo& memo = (*FLeafMemo)[(color * 2654435761u) >> 20];
  if (memo.Generation == FGeneration && memo.Color == color) {
    TOctreeNode* leaf = memo.Leaf;
    ++leaf->PixelCount;
    leaf->RedSum += Red;
    leaf->GreenSum += Green;
    leaf->BlueSum += Blue;
    return;
  }
  TOctreeNode** slot = &FTree;
  for (int32_t level = 0;; ++level) {
    if (*slot == nullptr) *slot = new TOctreeNode(level, FColorBits, FLeafCount, FReducibleNodes);
    TOctreeNode* node = *slot;
    if (node->IsLeaf) {
      ++node->PixelCount;
      node->RedSum += Red;
      node->GreenSum += Green;
      node->BlueSum += Blue;
      memo = TLeafMemo{color, FGeneration, node};
      break;
    }
    const uint32_t mask = 128u >> level;
    const int32_t shift = 7 - level;
    const uint32_t index = (((Red & mask) >> shift) << 2) | (((Green & mask) >> shift) << 1) | ((Blue & mask) >> shift);
    slot = &node->Child[index];
  }
  while (FLeafCount > FMaxColors) ReduceTree();
}

// Only reached with two leaves or more, so ColorBits >= 1 and some level
// holds a node to fold.
void TColorQuantizer::ReduceTree() {
  if (++FGeneration == 0) {  // every memo entry is stale; after a wrap, clear them
    FLeafMemo->fill(TLeafMemo{});
    FGeneration = 1;
  }
  int32_t level = FColorBits - 1;
  while (level > 0 && FReducibleNodes[size_t(level)] == nullptr) --level;
  TOctreeNode* node = FReducibleNodes[size_t(level)];
  FReducibleNodes[size_t(level)] = node->Next;
  node->Next = nullptr;
  int32_t children = 0;
  for (TOctreeNode*& child : node->Child) {
    if (child == nullptr) continue;
    node->PixelCount += child->PixelCount;
    node->RedSum += child->RedSum;
    node->GreenSum += child->GreenSum;
    node->BlueSum += child->BlueSum;
    delete child;
    child = nullptr;
    ++children;
  }
  node->IsLeaf = true;
  FLeafCount -= children - 1;
}

bool TColorQuantizer::ProcessImage(const TDIB& DIB) {
  const TPixelFormat pf = DIB.PixelFormat();
  if (pf == pf24bit || pf == pf32bit) {
    const uint32_t step = pf == pf24bit ? 3 : 4;
    const uint32_t w = DIB.Width(), h = DIB.Height();
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* p = DIB.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x, p += step) AddColor(p[2], p[1], p[0]);
    }
  } else {
    const RGBQUAD* palette = DIB.Palette();
    for (int32_t i = 0; i < DIB.Colors(); ++i) AddColor(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
  }
  return true;
}

void TColorQuantizer::GetColorTable(TRGBQuadArray& RGBQuadArray) const {
  size_t next = 0;
  WriteLeaves(FTree, RGBQuadArray, next);
}

// ---- The look-up ---------------------------------------------------------------

TFastColorLookup::TFastColorLookup(const TRGBQuadArray& Palette)
    : TColorLookup(Palette), FPaletteEntries(Palette), FInverseLookup(std::make_unique<TInverseLookup>()) {
  FColors = 256;
  FInverseLookup->fill(-1);
  for (int32_t i = 0; i < 256; ++i) {
    const RGBQUAD& e = FPaletteEntries[size_t(i)];
    int16_t& bin = (*FInverseLookup)[size_t(BinOf(e.rgbRed, e.rgbGreen, e.rgbBlue))];
    if (bin == -1) bin = int16_t(i);
  }
}

TFastColorLookup::~TFastColorLookup() = default;

uint8_t TFastColorLookup::Search(uint8_t Red, uint8_t Green, uint8_t Blue) const {
  const std::array<int32_t, 65536>& sd = SquareDelta();
  int32_t best = kFarther;
  uint8_t result = 0;
  for (int32_t i = 0; i < FColors; ++i) {
    const RGBQUAD& e = FPaletteEntries[size_t(i)];
    const int32_t d = sd[size_t(e.rgbRed * 256 + Red)] + sd[size_t(e.rgbGreen * 256 + Green)] +
                      sd[size_t(e.rgbBlue * 256 + Blue)];
    if (d < best) {
      best = d;
      result = uint8_t(i);
      if (d == 0) break;  // nothing later can be strictly nearer
    }
  }
  return result;
}

uint8_t TFastColorLookup::LookupIndex(uint8_t Red, uint8_t Green, uint8_t Blue) {
  int16_t& bin = (*FInverseLookup)[size_t(BinOf(Red, Green, Blue))];
  if (bin < 0) bin = int16_t(Search(Red, Green, Blue));
  return uint8_t(bin);
}

uint8_t TFastColorLookup::LookupColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  const uint8_t index = LookupIndex(Red, Green, Blue);
  const RGBQUAD& e = FPaletteEntries[index];
  R = e.rgbRed;
  G = e.rgbGreen;
  B = e.rgbBlue;
  return index;
}

// ---- Image operations ---------------------------------------------------------

// Colors 1 .. 256, else "Invalid number of colors !"; checked, like the
// format, before anything changes. The result's palette has 256 entries
// (biClrUsed) of which the first Colors are important (biClrImportant);
// the resolution and the rest of the header stay.
void TDIB::TrueColorToPalette256(int32_t Colors) {
  if (PixelFormat() != pf24bit) throw Exception(kNeeds24Bit);
  if (Colors < 1 || Colors > 256) throw Exception(kColorCount);
  RequirePixels(*this);

  TRGBQuadArray table{};
  {
    TColorQuantizer quantizer(Colors, 8);
    quantizer.ProcessImage(*this);
    quantizer.GetColorTable(table);
  }

  uint32_t stride = 0, used = 0, total = 0;
  CalcDIBLayout(Width(), int32_t(Height()), pf8bit, stride, used, total);
  const uint32_t w = Width(), h = Height();
  // Rows in storage order (bottom row first), as ReplacePixels takes them.
  std::vector<uint8_t> rows(size_t(stride) * h, 0);
  TFastColorLookup lookup(table);
  for (uint32_t x = 0; x < w; ++x) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* p = ScanLine(int32_t(y)) + size_t(x) * 3;
      rows[size_t(h - 1 - y) * stride + x] = lookup.LookupIndex(p[2], p[1], p[0]);
    }
  }
  ReplacePixels(pf8bit, std::vector<RGBQUAD>(table.begin(), table.end()), rows);
  FInfoHeader->biClrImportant = uint32_t(Colors);
}

// pf24bit: distinct colours, one bit set per colour in a 256-bit set per
// red and green pair, made on first use. pf32bit raises. Any other format:
// the occupied bins of the gcWeighed gray histogram of the whole image,
// which for 15- and 16-bit images counts gray levels, not colours.
int32_t TDIB::CountUniqueColors() const {
  if (PixelFormat() == pf32bit) throw Exception(kNo32Bit);
  if (PixelFormat() == pf24bit) {
    RequirePixels(*this);
    std::vector<std::unique_ptr<std::bitset<256>>> sets(65536);
    const uint32_t w = Width(), h = Height();
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* p = ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x, p += 3) {
        std::unique_ptr<std::bitset<256>>& set = sets[size_t(p[2]) * 256 + p[1]];
        if (!set) set = std::make_unique<std::bitset<256>>();
        set->set(p[0]);
      }
    }
    int32_t count = 0;
    for (const auto& set : sets)
      if (set) count += int32_t(set->count());
    return count;
  }
  const THistoValues histo = CalcHisto(0, 0, 0, 0, gcWeighed);
  int32_t count = 0;
  for (int64_t n : histo)
    if (n != 0) ++count;
  return count;
}

}  // namespace newvcl32
