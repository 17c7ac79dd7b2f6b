// Raw samples of a PDF image (after the generic filters) into a packed DIB,
// planned and size-checked before anything of the image's size is
// allocated, and decoded row by row.
//
//   ResolveSpace         an image's colour space: gray, RGB, CMYK, indexed
//   PlanRaw              the DIB an image becomes, its size checked
//   WriteDibHeader       the DIB's header and palette
//   ConvertRow, TRowPipeline     samples into DIB rows as they decode
//   DecodeRawRows        an image's samples into the DIB's rows
#include <algorithm>
#include <cstring>

#include "formats/pdf/worker/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

namespace {

TColourSpace ResolveSpace(QPDFObjectHandle Space, int Depth = 0) {
  TColourSpace cs;
  std::string family;
  if (Space.isName()) {
    family = Space.getName();
  } else if (Space.isArray() && Space.getArrayNItems() > 0 && Space.getArrayItem(0).isName()) {
    family = Space.getArrayItem(0).getName();
  }
  if (family == "/DeviceGray" || family == "/CalGray" || family == "/G") return cs;
  if (family == "/DeviceRGB" || family == "/CalRGB" || family == "/RGB") {
    cs.Kind = skRGB;
    cs.Components = 3;
    return cs;
  }
  if (family == "/DeviceCMYK" || family == "/CMYK") {
    cs.Kind = skCMYK;
    cs.Components = 4;
    return cs;
  }
  if (family == "/ICCBased" && Space.getArrayNItems() > 1 && Space.getArrayItem(1).isStream()) {
    const int64_t n = IntKey(Space.getArrayItem(1).getDict(), "/N", 0);
    if (n == 1) return cs;
    if (n == 3) return ResolveSpace(QPDFObjectHandle::newName("/DeviceRGB"), Depth);
    if (n == 4) return ResolveSpace(QPDFObjectHandle::newName("/DeviceCMYK"), Depth);
  }
  if ((family == "/Indexed" || family == "/I") && Depth == 0 && Space.getArrayNItems() >= 4) {
    const TColourSpace base = ResolveSpace(Space.getArrayItem(1), 1);
    const int64_t hival = Space.getArrayItem(2).isInteger() ? Space.getArrayItem(2).getIntValue() : -1;
    if (hival < 0 || hival > 255) throw EPdfImageError("Damaged indexed colour space");
    QPDFObjectHandle lookup = Space.getArrayItem(3);
    std::string table;
    if (lookup.isString()) {
      table = lookup.getStringValue();
    } else if (lookup.isStream()) {
      DecodeGeneric(lookup, table, size_t(hival + 1) * size_t(base.Components), false);
    } else {
      throw EPdfImageError("Damaged indexed colour space");
    }
    table.resize(size_t(hival + 1) * size_t(base.Components), '\0');
    cs.Kind = skIndexed;
    cs.Components = 1;
    cs.Palette.assign(256, 0);
    for (int64_t i = 0; i <= hival; ++i) {
      const auto* e = reinterpret_cast<const uint8_t*>(table.data()) + size_t(i) * size_t(base.Components);
      uint32_t r, g, b;
      if (base.Kind == skGray) {
        r = g = b = e[0];
      } else if (base.Kind == skRGB) {
        r = e[0], g = e[1], b = e[2];
      } else {
        r = 255 - std::min(255u, uint32_t(e[0]) + e[3]);
        g = 255 - std::min(255u, uint32_t(e[1]) + e[3]);
        b = 255 - std::min(255u, uint32_t(e[2]) + e[3]);
      }
      cs.Palette[size_t(i)] = b | (g << 8) | (r << 16);
    }
    return cs;
  }
  throw EPdfImageError("Unsupported colour space " + (family.empty() ? std::string("(none)") : family));
}

uint32_t Sample(const uint8_t* Row, size_t Index, int32_t Bpc) {
  switch (Bpc) {
    case 1: return (Row[Index >> 3] >> (7 - (Index & 7))) & 1;
    case 2: return (Row[Index >> 2] >> (6 - 2 * (Index & 3))) & 3;
    case 4: return (Row[Index >> 1] >> (4 - 4 * (Index & 1))) & 15;
    case 8: return Row[Index];
    default: return Row[Index * 2];  // 16 bits: the high byte
  }
}

}  // namespace

TRawPlan PlanRaw(QPDFObjectHandle Dict, int64_t Width, int64_t Height) {
  TRawPlan plan;
  const bool mask = BoolKey(Dict, "/ImageMask", false);
  const int64_t bpc = mask ? 1 : IntKey(Dict, "/BitsPerComponent", 0);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) throw EPdfImageError("Unsupported bits per component");
  plan.Space = mask ? TColourSpace() : ResolveSpace(Dict.getKey("/ColorSpace"));
  plan.Width = int32_t(Width);
  plan.Height = int32_t(Height);
  plan.Bpc = int32_t(bpc);
  const bool gray = plan.Space.Kind == skGray || plan.Space.Kind == skIndexed;
  plan.OutBits = bpc == 1 && gray ? 1 : gray ? 8 : 24;
  plan.InRowBytes = size_t((uint64_t(Width) * uint64_t(plan.Space.Components) * uint64_t(bpc) + 7) / 8);
  plan.Stride = ((size_t(Width) * size_t(plan.OutBits) + 31) / 32) * 4;
  const uint64_t pixels = uint64_t(Width) * uint64_t(Height);
  const uint64_t bytes = 40 + 4 * 256 + uint64_t(plan.Stride) * uint64_t(Height);
  if (pixels > kMaxImagePixels || bytes > kMaxImageBytes)
    throw EPdfImageError("Image data too large: " + std::to_string(Width) + " x " + std::to_string(Height) +
                         " pixels at " + std::to_string(plan.OutBits) + " bits, more than the " +
                         std::to_string(kMaxImagePixels) + " pixels or " + std::to_string(kMaxImageBytes >> 20) +
                         " MiB allowed");
  if (plan.OutBits == 1)
    plan.Palette = plan.Space.Kind == skIndexed ? std::vector<uint32_t>{plan.Space.Palette[0], plan.Space.Palette[1]}
                                                : std::vector<uint32_t>{0x000000, 0xFFFFFF};
  else if (plan.OutBits == 8)
    plan.Palette = plan.Space.Kind == skIndexed ? plan.Space.Palette : GrayPalette(256);
  return plan;
}

void WriteDibHeader(const TRawPlan& Plan, uint8_t* Out) {
  std::vector<uint8_t> head;
  Put32(head, 40);
  Put32(head, uint32_t(Plan.Width));
  Put32(head, uint32_t(Plan.Height));
  Put16(head, 1);
  Put16(head, uint32_t(Plan.OutBits));
  Put32(head, 0);
  Put32(head, uint32_t(Plan.Stride * size_t(Plan.Height)));
  Put32(head, 0);
  Put32(head, 0);
  Put32(head, uint32_t(Plan.Palette.size()));
  Put32(head, 0);
  for (uint32_t entry : Plan.Palette) Put32(head, entry);  // blue, green, red, 0
  std::memcpy(Out, head.data(), head.size());
}

namespace {

// One row of samples into one DIB row (its padding zero).
void ConvertRow(const TRawPlan& Plan, const uint8_t* Src, uint8_t* Dst) {
  const int32_t bpc = Plan.Bpc;
  const uint32_t maxValue = bpc == 16 ? 255 : (1u << bpc) - 1;
  auto scale = [&](uint32_t v) { return bpc >= 8 ? v : v * 255 / maxValue; };
  std::memset(Dst, 0, Plan.Stride);
  if (Plan.OutBits == 1) {
    std::memcpy(Dst, Src, std::min(Plan.InRowBytes, Plan.Stride));
    return;
  }
  const TColourSpace& space = Plan.Space;
  for (int32_t x = 0; x < Plan.Width; ++x) {
    const size_t s = size_t(x) * size_t(space.Components);
    switch (space.Kind) {
      case skGray: Dst[x] = uint8_t(scale(Sample(Src, s, bpc))); break;
      case skIndexed: Dst[x] = uint8_t(Sample(Src, s, bpc)); break;
      case skRGB:
        Dst[3 * x + 2] = uint8_t(scale(Sample(Src, s, bpc)));
        Dst[3 * x + 1] = uint8_t(scale(Sample(Src, s + 1, bpc)));
        Dst[3 * x] = uint8_t(scale(Sample(Src, s + 2, bpc)));
        break;
      case skCMYK: {
        const uint32_t k = scale(Sample(Src, s + 3, bpc));
        Dst[3 * x + 2] = uint8_t(255 - std::min(255u, scale(Sample(Src, s, bpc)) + k));
        Dst[3 * x + 1] = uint8_t(255 - std::min(255u, scale(Sample(Src, s + 1, bpc)) + k));
        Dst[3 * x] = uint8_t(255 - std::min(255u, scale(Sample(Src, s + 2, bpc)) + k));
        break;
      }
    }
  }
}

// Decoded samples go row by row into the DIB's rows (bottom-up from Rows);
// data beyond the last row stops the decoding, short data reads as zero
// samples, as viewers show it. Only one row of samples is held.
class TRowPipeline : public Pipeline {
public:
  TRowPipeline(const TRawPlan& Plan, uint8_t* Rows)
      : Pipeline("rows", nullptr), FPlan(Plan), FRows(Rows), FRow(Plan.InRowBytes, 0) {}
  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      if (FY >= FPlan.Height) {
        Full = true;
        throw std::length_error("decoded data beyond the image");
      }
      const size_t k = std::min(len, FRow.size() - FFilled);
      std::memcpy(FRow.data() + FFilled, data, k);
      FFilled += k;
      data += k;
      len -= k;
      if (FFilled == FRow.size()) PutRow();
    }
  }
  void finish() override {}
  // Rows the data did not reach, from zero samples.
  void Complete() {
    if (FFilled > 0) std::fill(FRow.begin() + std::ptrdiff_t(FFilled), FRow.end(), uint8_t(0));
    if (FFilled > 0) PutRow();
    std::fill(FRow.begin(), FRow.end(), uint8_t(0));
    while (FY < FPlan.Height) PutRow();
  }
  bool Full = false;

private:
  void PutRow() {
    ConvertRow(FPlan, FRow.data(), FRows + size_t(FPlan.Height - 1 - FY) * FPlan.Stride);
    ++FY;
    FFilled = 0;
  }
  const TRawPlan& FPlan;
  uint8_t* FRows;
  std::vector<uint8_t> FRow;
  size_t FFilled = 0;
  int32_t FY = 0;
};

}  // namespace

void DecodeRawRows(QPDFObjectHandle Image, const TRawPlan& Plan, uint8_t* Rows) {
  TRowPipeline pipe(Plan, Rows);
  // The stages before the last filter decode coded samples: no more than
  // the data of a coded image of this size, or twice the samples.
  const uint64_t samples = uint64_t(Plan.InRowBytes) * uint64_t(std::max(Plan.Height, 0));
  PipeGeneric(Image, pipe, std::max<uint64_t>(pdflimits::kMaxPredictorRow, Plan.InRowBytes),
              std::max(EncodedLimit(uint64_t(std::max(Plan.Width, 0)) * uint64_t(std::max(Plan.Height, 0))), 2 * samples),
              [&] { return pipe.Full; });
  pipe.Complete();
}

}  // namespace pdfimages
}  // namespace newvcl32
