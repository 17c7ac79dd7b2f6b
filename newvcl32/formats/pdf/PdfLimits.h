// Bounds on the work a hostile PDF may ask of the PDF component, the one
// list that extraction, placement and the checks before drawing share
// (formats/pdf/limits.cpp).
//
//   kMax..., kMin..., k...Ratio   the bounds
//   EncodedLimit         the bound of an image's data before its decoder
//   EPdfLimit            the refusal of what exceeds one
//   TBudget              bytes used against a limit
//   TBudgetPipeline      decoded bytes counted (and kept) against a budget
//   DecodeCounted        a stream's data decoded against a budget
//   IntKey               a dictionary's integer, a real clamped to 64 bits
//   CheckPredictors      predictor rows of a stream's filters
//   CheckDocumentBounds  object streams and the page tree, at load
//   kMaxSavedStates, kDrawingBaseBytes, kDrawingPictureRatio, DrawingMemory
//                        what drawing a page may take (the checks before
//                        drawing are formats/pdf/PdfDrawingChecks.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/pdf/PdfComponent.h"

namespace newvcl32 {
namespace pdflimits {

// One image, extracted or drawn: pixels (the size of the largest page
// rendering) and the bytes of its decoded picture.
constexpr uint64_t kMaxImagePixels = uint64_t(PdfMaxRenderPixels);
constexpr uint64_t kMaxImageBytes = uint64_t(512) << 20;
// An image's sides, and its data before its picture decoder (JPEG, JPEG
// 2000, CCITT, JBIG2 and its global segments): at most twice its pixels at
// 32 bits, within kMinEncodedImageBytes and kMaxEncodedImageBytes
// (EncodedLimit). Extraction and drawing refuse more with kImageDataTooLarge.
constexpr int64_t kMaxImageSide = 1 << 20;
constexpr uint64_t kMaxEncodedImageBytes = uint64_t(256) << 20;
constexpr uint64_t kMinEncodedImageBytes = uint64_t(1) << 20;
extern const char* const kImageDataTooLarge;
// The JBIG2 decoder's memory for one image.
constexpr uint64_t kMaxJbig2Bytes = uint64_t(64) << 20;
// Content, walked by one content walk (formats/pdf/content_walk.cpp):
// the bytes one call decodes (a page before it is drawn or an image's
// placement is found, each form each time it is drawn; the images of a
// document, each form once), each form drawing counting kFormDrawingBytes
// more, forms nested at most kMaxFormDepth deep. Beyond them drawing is
// refused, the placement found before the cut kept and the images of what
// lies beyond not listed.
constexpr uint64_t kMaxContentBytes = uint64_t(64) << 20;
constexpr uint64_t kFormDrawingBytes = 256;
constexpr int kMaxFormDepth = 32;
// The images of a document: forms entered, inline images kept.
constexpr size_t kMaxFormsWalked = 4096;
constexpr size_t kMaxInlineImages = 10000;
// One page: the pixels of all its image drawings and the other streams it
// reaches (fonts, patterns, appearances), decoded once.
constexpr uint64_t kMaxPagePixelsDrawn = uint64_t(1) << 28;
constexpr uint64_t kMaxPageDecodedBytes = uint64_t(256) << 20;
// A predictor's row (Columns x Colors x BitsPerComponent): qpdf allocates
// two of them before reading any data; an image's own row is allowed too.
constexpr uint64_t kMaxPredictorRow = uint64_t(1) << 20;
// Object streams together decode to at most kObjectStreamRatio times the
// file's size, within these bounds.
constexpr uint64_t kMinObjectStreamBytes = uint64_t(32) << 20;
constexpr uint64_t kMaxObjectStreamBytes = uint64_t(512) << 20;
constexpr uint64_t kObjectStreamRatio = 8;
// The page tree: entries in all its nodes, pages named again, depth.
constexpr uint64_t kMaxPageReferences = uint64_t(1) << 22;
constexpr uint64_t kMaxRepeatedPages = 10000;
constexpr int kMaxPageTreeDepth = 512;
// Metadata and JBIG2 global segments, decoded whole.
constexpr uint64_t kMaxMetadataBytes = uint64_t(16) << 20;

struct EPdfLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

uint64_t EncodedLimit(uint64_t Pixels);

struct TBudget {
  uint64_t Used = 0;
  uint64_t Limit = 0;
};

// Counts decoded bytes against a budget, keeping them when asked; what
// goes beyond it sets Overflow, is kept as far as it fits, and stops the
// decoding with std::length_error.
class TBudgetPipeline : public Pipeline {
public:
  TBudgetPipeline(TBudget& Budget, std::string* Keep)
      : Pipeline("counted", nullptr), FBudget(Budget), FKeep(Keep) {}
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}
  bool Overflow = false;

private:
  TBudget& FBudget;
  std::string* FKeep;
};

// Decodes Stream's data through its generic filters, adding its size to
// Budget (and its bytes to Keep when given, as far as they fit); false once
// the budget is spent, the decoding stopped there. Damaged data counts as
// far as it decodes; Decoded tells whether the filters could be undone at
// all (data that cannot is counted as stored).
bool DecodeCounted(QPDFObjectHandle Stream, TBudget& Budget, std::string* Keep, bool* Decoded = nullptr);
// Dict's integer at Key: a real rounded toward zero and clamped to 64 bits,
// Default for anything else (a non-dictionary, a missing key, not a number).
int64_t IntKey(QPDFObjectHandle Dict, const char* Key, int64_t Default);
// Raises EPdfLimit when a predictor of the stream dictionary's filters has
// rows longer than MaxRow bytes (or no rows at all).
void CheckPredictors(QPDFObjectHandle Dict, uint64_t MaxRow);
// At load, before qpdf walks the document: object streams and page tree.
void CheckDocumentBounds(QPDF& Document, uint64_t FileSize);

// ---- Drawing a page ----------------------------------------------------
// Graphics states saved at once while a page is drawn: by q, and by each
// form, pattern cell, glyph procedure, soft mask or appearance drawn. The
// checks before drawing refuse a page that saves more (poppler keeps a
// copy of the whole state for each).
constexpr size_t kMaxSavedStates = 4096;
// The worker's memory while poppler draws a page: kDrawingBaseBytes beyond
// the open document (fonts, images decoded, poppler's own state) plus
// kDrawingPictureRatio times the picture at the 4 bytes a pixel poppler
// draws it with (the picture itself, its copy handed on, and room for
// transparency groups and soft masks, a picture each). Within the caller's
// cap, which stays the outer bound.
constexpr uint64_t kDrawingBaseBytes = uint64_t(256) << 20;
constexpr uint64_t kDrawingPictureRatio = 3;
// The drawing memory of a picture of Pixels pixels, by the bounds above.
constexpr uint64_t DrawingMemory(uint64_t Pixels) { return kDrawingBaseBytes + kDrawingPictureRatio * 4 * Pixels; }

}  // namespace pdflimits
}  // namespace newvcl32
