// The octree colour quantiser behind TDIB::TrueColorToPalette256, and the
// palette look-up that maps colours to the palette it builds.
//
//   TOctreeNode, TReducibleNodes     tree nodes; per level, a list of the nodes
//                                    that can still fold their children
//   TColorQuantizer                  builds a palette of at most MaxColors colours
//   TRGBQuadArray                    a 256-entry palette
//   TColorLookup, TFastColorLookup   colour -> palette index, cached per 15-bit bin
//   TInverseLookup, PInverseLookup   the bin cache: 32768 indices, -1 while unknown
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/BitmapTypes.h"

namespace newvcl32 {

class TDIB;
class TOctreeNode;

using TReducibleNodes = std::array<TOctreeNode*, 8>;
using TRGBQuadArray = std::array<RGBQUAD, 256>;
using TInverseLookup = std::array<int16_t, 32768>;
using PInverseLookup = TInverseLookup*;

// A leaf is one palette colour; any other node is pushed at the head of its
// level's reducible list when it is made. The sums are 64-bit so that a page
// of several million light pixels cannot overflow them.
class TOctreeNode {
public:
  TOctreeNode(int32_t Level, int32_t ColorBits, int32_t& LeafCount, TReducibleNodes& ReducibleNodes);
  ~TOctreeNode();  // frees the children, 7 down to 0
  TOctreeNode(const TOctreeNode&) = delete;
  TOctreeNode& operator=(const TOctreeNode&) = delete;

  bool IsLeaf = false;
  int32_t PixelCount = 0;
  int64_t RedSum = 0;
  int64_t GreenSum = 0;
  int64_t BlueSum = 0;
  TOctreeNode* Next = nullptr;
  TReducibleNodes Child{};
};

// MaxColors 1 .. 256 (fewer leave the reduction without nodes to fold, more
// would not fit a palette); ColorBits 0 .. 8, the depth of the leaves.
// ColorBits above 8 raises "ColorBits must be 8 or less".
class TColorQuantizer {
public:
  TColorQuantizer(int32_t MaxColors, int32_t ColorBits);
  ~TColorQuantizer();
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  // Every pixel of a pf24bit or pf32bit image, else every palette entry once.
  bool ProcessImage(const TDIB& DIB);
  // The leaf colours from entry 0 on, depth first; later entries untouched.
  void GetColorTable(TRGBQuadArray& RGBQuadArray) const;
  int32_t LeafCount() const { return FLeafCount; }

private:
  void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
  void ReduceTree();

  TOctreeNode* FTree = nullptr;
  int32_t FLeafCount = 0;
  TReducibleNodes FReducibleNodes{};
  int32_t FMaxColors = 0;
  int32_t FColorBits = 0;
  // Leaves that colours reached, valid until the next reduction (which may
  // free them): a leaf stays the leaf of its colours while the tree only grows.
  struct TLeafMemo {
    uint32_t Color = 0;
    uint32_t Generation = 0;  // 0: empty
    TOctreeNode* Leaf = nullptr;
  };
  std::unique_ptr<std::array<TLeafMemo, 4096>> FLeafMemo;
  uint32_t FGeneration = 1;
};

class TColorLookup {
public:
  explicit TColorLookup(const TRGBQuadArray& Palette) {}
  virtual ~TColorLookup() = default;
  virtual uint8_t LookupIndex(uint8_t Red, uint8_t Green, uint8_t Blue) = 0;
  // The index, with the entry's colour in R, G and B.
  virtual uint8_t LookupColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) = 0;

protected:
  int32_t FColors = 0;
};

// Every entry of the 256 is a candidate. A bin of 5 bits per channel that
// holds a palette entry answers that entry (the first one in the bin); any
// other bin is searched once, by least squared distance (the lowest index
// wins ties), and answers that result to every later colour of the bin. So
// the answers depend on the order of the look-ups; one object serves one thread.
class TFastColorLookup final : public TColorLookup {
public:
  explicit TFastColorLookup(const TRGBQuadArray& Palette);
  ~TFastColorLookup() override;
  uint8_t LookupIndex(uint8_t Red, uint8_t Green, uint8_t Blue) override;
  uint8_t LookupColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;

  static int32_t BinOf(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return ((Blue & 248) << 7) | ((Green & 248) << 2) | (Red >> 3);
  }

private:
  uint8_t Search(uint8_t Red, uint8_t Green, uint8_t Blue) const;

  TRGBQuadArray FPaletteEntries;
  std::unique_ptr<TInverseLookup> FInverseLookup;
};

}  // namespace newvcl32
