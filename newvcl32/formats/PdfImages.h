// What the files of the PDF component's reading half share (namespace
// pdfimages): an embedded image's bounds, its data through the generic
// filters, and what each file gives the others.
//
//   kMax/kMinEncodedImageBytes, kMaxJbig2Bytes, kMaxImageSide, EncodedLimit
//                        bounds of an image's data
//   EPdfImageError       a failure of the component's own checks
//   TLimitedPipeline, PipeGeneric, DecodeGeneric, FilterName, TFilterChain,
//   ReadFilters, DataBeforeLastFilter, IntKey, BoolKey
//                        stream data and keys (pdf_component_filters.cpp)
//   Put16, Put32, WriteBmp, GrayPalette, WriteCcittTiff, JfifResolution
//                        image files (pdf_component_imagefiles.cpp)
//   WriteJbig2Image      JBIG2 images (pdf_component_jbig2.cpp)
//   TColourSpace, TRawPlan, PlanRaw, WriteDibHeader, DecodeRawRows
//                        raw samples (pdf_component_samples.cpp)
//   TPlacementFinder, PageImages, TDrawnImage, TImageWalk, DrawnImages,
//   ParseDecodedContent  content walks (pdf_component_content.cpp)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/PdfLimits.h"
#include "platform/Streams.h"

namespace newvcl32 {
namespace pdfimages {

using pdflimits::EPdfLimit;
using pdflimits::kMaxImageBytes;
using pdflimits::kMaxImagePixels;

// ---- Stream data and keys (formats/pdf_component_filters.cpp) -------------

// Decoded image data beyond these sizes is refused instead of allocated.
constexpr size_t kMaxEncodedImageBytes = size_t(256) << 20;  // JPEG, JPEG 2000, CCITT, JBIG2 data
constexpr size_t kMinEncodedImageBytes = size_t(1) << 20;    // what any image's coded data may take
constexpr size_t kMaxJbig2Bytes = size_t(64) << 20;           // the JBIG2 decoder's memory
constexpr int64_t kMaxImageSide = 1 << 20;

// Coded data (JPEG, JPEG 2000, CCITT, JBIG2 and its global segments) of an
// image of Pixels pixels: at most twice its pixels at 32 bits, within
// kMinEncodedImageBytes and kMaxEncodedImageBytes.
size_t EncodedLimit(uint64_t Pixels);

// A failure of the component's own checks; its text becomes LastRenderError.
struct EPdfImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Collects a pipeline's output up to Limit bytes; beyond it, Overflow is set
// and the decoding is stopped.
class TLimitedPipeline : public Pipeline {
public:
  TLimitedPipeline(std::string& Out, size_t Limit) : Pipeline("limited", nullptr), FOut(Out), FLimit(Limit) {}
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}
  bool Overflow = false;

private:
  std::string& FOut;
  size_t FLimit;
};

// Decodes Stream's data through its generic filters (Flate, LZW, ASCII,
// run length) into Pipe, whose predictor rows may take MaxRow bytes. A pipe
// that has all it wants stops the data with std::length_error and answers
// Enough; otherwise a filter qpdf cannot undo and damaged data are errors.
void PipeGeneric(QPDFObjectHandle Stream, Pipeline& Pipe, uint64_t MaxRow, const std::function<bool()>& Enough);
// Decodes Stream's data through its generic filters into Out, at most Limit
// bytes. With Complete false a stream longer than Limit gives its first
// Limit bytes; otherwise it is an error.
void DecodeGeneric(QPDFObjectHandle Stream, std::string& Out, size_t Limit, bool Complete);

// A filter's full name (abbreviations spelled out); empty for a non-name.
std::string FilterName(QPDFObjectHandle Name);

struct TFilterChain {
  std::vector<std::string> Names;
  std::vector<QPDFObjectHandle> Filters, Parms;
  std::string Last() const { return Names.empty() ? std::string() : Names.back(); }
  QPDFObjectHandle LastParms() const { return Parms.empty() ? QPDFObjectHandle::newNull() : Parms.back(); }
};
TFilterChain ReadFilters(QPDFObjectHandle Dict);

// The image's data with every filter but the last applied (the last one is
// a picture coding the component hands on or decodes itself).
std::string DataBeforeLastFilter(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain,
                                 size_t Limit = kMaxEncodedImageBytes);

int64_t IntKey(QPDFObjectHandle Dict, const char* Key, int64_t Default);
bool BoolKey(QPDFObjectHandle Dict, const char* Key, bool Default);

// ---- Image files (formats/pdf_component_imagefiles.cpp) -------------------

void Put16(std::vector<uint8_t>& b, uint32_t v);
void Put32(std::vector<uint8_t>& b, uint32_t v);
// A BMP file of Bits (1, 8 or 24) bits per pixel; Rows holds the rows top
// down, RowBytes each, in the BMP's byte order (blue first for 24 bits).
void WriteBmp(TStream& Stream, int32_t Width, int32_t Height, int32_t Bits, const std::vector<uint32_t>& Palette,
              const uint8_t* Rows, size_t RowBytes, int32_t PelsPerMeter);
std::vector<uint32_t> GrayPalette(int32_t Entries);
// A TIFF around CCITT data: the decoder of the TIFF reader does the work.
// It shows black runs black; BlackIs1 (black runs drawn white in the
// document) is left to ReverseImage.
void WriteCcittTiff(TStream& Stream, const std::string& Data, uint32_t Columns, uint32_t Rows, int64_t K);
// The dots per inch a JPEG's JFIF header states; 0 when it has none.
void JfifResolution(const std::string& Data, int32_t& X, int32_t& Y);

// ---- JBIG2 (formats/pdf_component_jbig2.cpp) ------------------------------

// A JBIG2 image of the document, its data and global segments read within
// what an image of its size needs, as a 1-bit BMP.
void WriteJbig2Image(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain, uint64_t Pixels,
                     TStream& Stream);

// ---- Raw samples (formats/pdf_component_samples.cpp) ----------------------

enum TSpaceKind { skGray, skRGB, skCMYK, skIndexed };
struct TColourSpace {
  TSpaceKind Kind = skGray;
  int32_t Components = 1;
  std::vector<uint32_t> Palette;  // indexed: BMP palette entries
};

// Raw samples (after the generic filters) as a packed DIB: 1-bit gray and
// 1-bit indexed stay 1-bit, other gray and indexed images become 8-bit,
// colour becomes 24-bit. The plan is made, and its size checked, before
// anything of the image's size is allocated.
struct TRawPlan {
  int32_t Width = 0, Height = 0, Bpc = 0, OutBits = 0;
  TColourSpace Space;
  size_t InRowBytes = 0, Stride = 0;
  std::vector<uint32_t> Palette;
  size_t HeaderBytes() const { return 40 + 4 * Palette.size(); }
  size_t DibBytes() const { return HeaderBytes() + Stride * size_t(Height); }
};

TRawPlan PlanRaw(QPDFObjectHandle Dict, int64_t Width, int64_t Height);
// The 40-byte header and the palette of the plan's DIB at Out.
void WriteDibHeader(const TRawPlan& Plan, uint8_t* Out);
// The image's decoded samples into the DIB rows at Rows (bottom-up).
void DecodeRawRows(QPDFObjectHandle Image, const TRawPlan& Plan, uint8_t* Rows);

// ---- Content walks (formats/pdf_component_content.cpp) --------------------

// Content-stream walker that finds the first drawing of one image.
class TPlacementFinder : public QPDFObjectHandle::ParserCallbacks {
public:
  explicit TPlacementFinder(std::set<std::string> Names) : FNames(std::move(Names)) {}
  void handleObject(QPDFObjectHandle Object) override;
  void handleEOF() override {}

  bool Found = false;
  double Width = 0, Height = 0;

private:
  struct Matrix {
    double a = 1, b = 0, c = 0, d = 1;
  };
  std::set<std::string> FNames;
  std::vector<QPDFObjectHandle> FOperands;
  std::vector<Matrix> FStack;
  Matrix FMatrix;
};

// The image XObjects a page's own resources name (stencil masks included),
// by name.
std::map<std::string, QPDFObjectHandle> PageImages(QPDFObjectHandle Page);

// Bounds of the walk through a document's content streams, against hostile
// files; what lies beyond them is not looked at.
constexpr size_t kMaxContentBytes = size_t(16) << 20;      // one decoded content stream
constexpr size_t kMaxAllContentBytes = size_t(64) << 20;   // all of one document's
constexpr int32_t kMaxFormDepth = 32;                       // forms drawn inside forms
constexpr size_t kMaxFormsWalked = 4096;                    // forms entered in one document
constexpr size_t kMaxInlineImages = 10000;                  // inline images kept for one document

// One image a page draws: an image XObject, or an inline image turned into
// an image stream of its own.
struct TDrawnImage {
  QPDFObjectHandle Image;
  bool Inline = false;
};

// The walk's state over one document: what has been walked, and the bytes
// still allowed.
struct TImageWalk {
  QPDF* Document = nullptr;
  std::set<QPDFObjGen> FormsWalked;
  std::set<std::pair<QPDFObjGen, size_t>> InlineSeen;  // content stream, offset
  size_t ContentBytesLeft = kMaxAllContentBytes;
  size_t InlineImagesLeft = kMaxInlineImages;
  std::vector<TDrawnImage>* Out = nullptr;  // the images of the page being walked
};

// The images page Page draws, in drawing order (an image drawn twice listed
// twice).
std::vector<TDrawnImage> DrawnImages(TImageWalk& Walk, QPDFObjectHandle Page);

// Parses decoded content Data with Callbacks. The decoded copy lives in a
// document of its own, which goes with it; Data is freed before the parse.
void ParseDecodedContent(std::string& Data, QPDFObjectHandle::ParserCallbacks* Callbacks);

}  // namespace pdfimages
}  // namespace newvcl32
