// What the files of the PDF component's reading half share (namespace
// pdfimages): an embedded image's bounds, its data through the generic
// filters, and what each file gives the others.
//
//   EPdfImageError       a failure of the component's own checks
//   PipeGeneric, DecodeGeneric, FilterName, TFilterChain, ReadFilters,
//   DrawnFilters, FiltersReadAlike, IsGenericFilter, DecodeAsDrawn,
//   DataBeforeLastFilter, TDataBeforeDecoder, CheckCodedPicture, BoolKey
//                        stream data and keys (decoders.cpp)
//   Put16, Put32, WriteBmp, GrayPalette, WriteCcittTiff, JfifResolution
//                        image files (image_files.cpp); ImageResolution
//                        an image's stated resolution (document_read.cpp)
//   WriteJbig2Image      JBIG2 images (jbig2.cpp)
//   TColourSpace, TRawPlan, PlanRaw, WriteDibHeader, DecodeRawRows
//                        raw samples (samples.cpp)
//   TContentWalk         the one walk through content, as poppler runs it
//   TOperands            an operator's operands as the walk read them
//   PageImages, TDrawnImage, TImageWalk, TImageSearchAllowances,
//   ImageSearchAllowances, DrawnImages   the images a page draws;
//                        FindPlacement  the size of an image's first
//                        drawing (content_walk.cpp)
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

#include "formats/pdf/worker/PdfLimitChecks.h"
#include "formats/pdf/PdfLimits.h"
#include "platform/Streams.h"

namespace newvcl32 {
namespace pdfimages {

using pdflimits::EncodedLimit;
using pdflimits::EPdfLimit;
using pdflimits::IntKey;
using pdflimits::kMaxEncodedImageBytes;
using pdflimits::kMaxImageBytes;
using pdflimits::kMaxImagePixels;
using pdflimits::kMaxImageSide;
using pdflimits::kMaxJbig2Bytes;

// ---- Stream data and keys (formats/pdf/worker/decoders.cpp) -------------

// A failure of the component's own checks; its text becomes LastRenderError.
struct EPdfImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodes Stream's data through its generic filters (Flate, LZW, ASCII,
// run length) into Pipe, whose predictor rows may take MaxRow bytes; the
// stages before the last filter give at most StagesLimit bytes together
// (kImageDataTooLarge beyond). A pipe that has all it wants stops the data
// with std::length_error and answers Enough; otherwise a filter qpdf cannot
// undo and damaged data are errors.
void PipeGeneric(QPDFObjectHandle Stream, Pipeline& Pipe, uint64_t MaxRow, uint64_t StagesLimit,
                 const std::function<bool()>& Enough);
// Decodes Stream's data through its generic filters into Out, at most Limit
// bytes (the stages before the last filter at most Limit together, or
// kMinEncodedImageBytes). With Complete false a stream longer than Limit
// gives its first Limit bytes; otherwise it is an error.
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
// The filters poppler reads for a stream of dictionary Dict: /Filter, else
// /F; /DecodeParms, else /DP; a filter's parameters the item of the same
// place in an array of them (none beyond its end), or the dictionary given
// for a lone filter.
TFilterChain DrawnFilters(QPDFObjectHandle Dict);
// Whether qpdf undoes Dict's filters as poppler reads them: every one a
// generic filter, spelled in the keys both read, the parameters paired
// with them alike.
bool FiltersReadAlike(QPDFObjectHandle Dict);
// A filter qpdf undoes into data that is not a picture.
bool IsGenericFilter(const std::string& Name);
// Stream's data decoded as poppler decodes it, against Budget (the stages
// of a chain too), kept in Keep when given: by qpdf where it reads the
// filters as poppler does, otherwise through the generic filters of
// DrawnFilters one by one. Decoded, when given, tells whether every filter
// was undone; when one is not (a picture's coding, a Crypt filter, a name
// no reader knows) nothing is decoded or kept. False when Budget ran out.
bool DecodeAsDrawn(QPDFObjectHandle Stream, pdflimits::TBudget& Budget, std::string* Keep, bool* Decoded = nullptr);

// The image's data with every filter but the last applied (the last one is
// a picture coding the component hands on or decodes itself).
std::string DataBeforeLastFilter(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain,
                                 size_t Limit = kMaxEncodedImageBytes);
// Whether the data an image's picture decoder (DCT, JPX, CCITT, JBIG2) reads
// stays within the bound extraction holds it to (EncodedLimit of the
// image's Pixels), counted as DataBeforeLastFilter decodes it but not kept:
// true for an image without such a decoder, and for damaged data as far as
// it decodes. One scratch stream serves every count.
class TDataBeforeDecoder {
public:
  TDataBeforeDecoder();
  bool Within(QPDFObjectHandle Image, uint64_t Pixels);
  // An inline image, from its dictionary and data.
  bool Within(QPDFObjectHandle Dict, const std::string& Data, uint64_t Pixels);

private:
  QPDF FScratch;
  QPDFObjectHandle FStream;
};

// Refuses (EPdfImageError) the data of a picture decoder that would make
// more than kMaxImagePixels (a JPEG's frame headers, a JPEG 2000
// codestream's image size), and a JPEG of more scans than the JPEG reader
// reads (kMaxJpegScans), with the reader's own text; data a decoder cannot
// read is left to it.
void CheckCodedPicture(const std::string& Decoder, const std::string& Data);

bool BoolKey(QPDFObjectHandle Dict, const char* Key, bool Default);

// ---- Image files (formats/pdf/worker/image_files.cpp) -------------------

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
// The dots per inch an image's own data states (a JPEG's or a JPEG 2000
// file's), read within the bound extraction reads it with; 0 when it states
// none (formats/pdf/worker/document_read.cpp).
void ImageResolution(QPDF& Document, QPDFObjectHandle Image, int32_t& X, int32_t& Y);

// ---- JBIG2 (formats/pdf/worker/jbig2.cpp) ------------------------------

// A JBIG2 image of the document, its data and global segments read within
// what an image of its size needs, as a 1-bit BMP.
void WriteJbig2Image(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain, uint64_t Pixels,
                     TStream& Stream);

// ---- Raw samples (formats/pdf/worker/samples.cpp) ----------------------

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

// ---- Content walks (formats/pdf/worker/content_walk.cpp) --------------------

// The one walk through content, as poppler runs it: qpdf's tokenizer reads
// the tokens (names and strings decoded as qpdf and poppler decode them), a
// page's parts run as one stream, an operator sees the operands poppler
// keeps for it (the first kMaxOperands), an inline image's data ends where
// poppler ends it, and Do draws what the resources in force name. Content
// is decoded against Budget; what is done with what the walk meets is its
// users' (extraction, placement, the checks before drawing).
//
// Besides forms, poppler runs content of its own for a tiling pattern's
// cell at each painting with it, a Type3 font's glyph procedure at each
// glyph shown, a soft mask's group at each gs that sets it, and an
// annotation's appearance; a walk that follows them (FollowsAll) enters
// them through EnterDrawing. Each runs in a saved graphics state, as q
// saves one; SaveState tells how many are saved.
// The operands poppler keeps for an operator, as the walk read them: a
// number, name or string is held as its token (no object is made for it);
// an array or dictionary is passed over and made into an object only when
// asked for, read again from where it stands in the content. Held by the
// walk and used again for every operator.
class TOperands {
public:
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  bool IsNumber(size_t i) const;
  double Number(size_t i) const;
  bool IsName(size_t i) const;
  // A name operand's name, its slash included ("/Im0").
  const std::string& Name(size_t i) const { return FItems[i].Value; }
  // The operand as an object, as qpdf would have made it.
  QPDFObjectHandle Object(size_t i) const;

private:
  friend class TContentWalk;
  struct TItem {
    int Type = 0;  // QPDFTokenizer::token_type_e
    std::string Value;
    double Number = 0;
    long long Integer = 0;
    size_t At = 0;  // an array's or dictionary's opening in the content
    mutable QPDFObjectHandle Made;
  };
  TItem& Add();
  void Clear() { FCount = 0; }
  std::vector<TItem> FItems;
  size_t FCount = 0;
  const std::string* FData = nullptr;
};

class TContentWalk {
public:
  static constexpr size_t kMaxOperands = pdflimits::kMaxOperandsKept;
  explicit TContentWalk(pdflimits::TBudget& Budget, bool FollowsAll = false)
      : FBudget(Budget), FFollowsAll(FollowsAll) {}
  virtual ~TContentWalk() = default;
  // Page's content with its resources.
  void WalkPage(QPDFObjectHandle Page);
  // The normal appearance of each of Page's annotations (the state its /AS
  // names, every state when it names none), each drawn from the page.
  void WalkAppearances(QPDFObjectHandle Page);
  // Whether content was cut at the budget's end.
  bool Cut() const { return FCut; }

protected:
  // Content that poppler runs as a form is run: drawn with Do, or by
  // poppler itself for a page (FollowsAll).
  enum TDrawing { dwForm, dwPatternCell, dwGlyph, dwSoftMask, dwAppearance };
  // Every operator, with its operands, before the walk acts on it.
  virtual void Operator(const std::string& Op, const TOperands& Operands) {}
  // An image XObject drawn.
  virtual void Image(QPDFObjectHandle Image) {}
  // A form drawn, Depth 1 for one the page's content draws: whether to walk
  // its content (with its resources, or those in force when it has none).
  virtual bool EnterForm(QPDFObjectHandle Form, int Depth) { return false; }
  // Content of another kind drawn (FollowsAll only), at Depth as a form.
  virtual bool EnterDrawing(QPDFObjectHandle Content, TDrawing Kind, int Depth) { return false; }
  // A graphics state saved: Depth states are saved now (q, and each drawing
  // of content run as a form). Raise to refuse it.
  virtual void SaveState(size_t Depth) {}
  // An inline image: its dictionary as an image XObject's (abbreviations
  // spelled out, a named colour space looked up), its data, and where it
  // stands (the content stream and the offset of its data there).
  virtual void InlineImage(QPDFObjectHandle Dict, const std::string& Data, QPDFObjGen Stream, size_t Offset) {}
  // A stream of content whose filters no generic filter undoes (a
  // picture's coding, a Crypt filter, an unknown name): the walk reads
  // nothing from it. Raise to refuse it.
  virtual void ContentNotDecoded(QPDFObjectHandle Stream) {}
  // Content decoded to the end of the budget, before what was decoded is
  // walked: raise to refuse it; the walk goes on within what was decoded.
  virtual void ContentCut() {}
  // Whether the walk has what it wants (it ends there).
  virtual bool Done() { return false; }
  // The saved graphics states back to Depth (Q, and the end of a drawing
  // run as a form).
  virtual void RestoreState(size_t Depth) {}
  // Content run as a form begins, its state saved (FollowsAll; forms for
  // every walk).
  virtual void BeginDrawn(QPDFObjectHandle Content, TDrawing Kind) {}
  // What the resources in force name in Category (null for none), for the
  // operator in hand.
  QPDFObjectHandle Resource(const char* Category, const std::string& Name) const;
  // Content run as a form drawn from a page's content, with Resources in
  // force (a Type 3 glyph's procedure with its font's).
  void WalkDrawn(QPDFObjectHandle Content, const std::vector<QPDFObjectHandle>& Resources) {
    RunDrawn(Content, Resources, 1, dwGlyph);
  }

private:
  struct TPart {
    size_t Start;
    QPDFObjGen Stream;
  };
  // What poppler keeps in a graphics state that makes it run content:
  // the tiling patterns filling and stroking, the font.
  struct TState {
    QPDFObjectHandle FillCell, StrokeCell, Font;
  };
  void Decode(const std::vector<QPDFObjectHandle>& Streams, std::string& Data, std::vector<TPart>& Parts);
  // Resources: those in force, innermost last.
  void Run(const std::string& Data, const std::vector<TPart>& Parts, const std::vector<QPDFObjectHandle>& Resources,
           int Depth);
  void Draw(const std::string& Name, const std::vector<QPDFObjectHandle>& Resources, int Depth);
  // Content run as a form: a state saved (for a pattern's Cell without the
  // patterns), its own resources over those in force, the states it leaves
  // saved restored after it.
  void RunDrawn(QPDFObjectHandle Content, const std::vector<QPDFObjectHandle>& Resources, int Depth,
                TDrawing Kind = dwForm);
  // The graphics state's part above, followed through an operator (FollowsAll).
  void Follow(const std::string& Op, const TOperands& Operands, const std::vector<QPDFObjectHandle>& Resources,
              int Depth);
  void Paint(bool Fill, bool Stroke, const std::vector<QPDFObjectHandle>& Resources, int Depth);
  void ShowGlyphs(const TOperands& Operands, const std::vector<QPDFObjectHandle>& Resources, int Depth);
  void Save();
  void Restore(size_t Depth);
  size_t Saved() const { return FStates.size() - 1 + FUnkept; }
  pdflimits::TBudget& FBudget;
  const bool FFollowsAll;
  bool FCut = false;
  // The states saved, up to pdflimits::kMaxSavedStates kept; FUnkept more
  // counted.
  std::vector<TState> FStates{TState()};
  size_t FUnkept = 0;
  // Q restores no state saved before the drawing in hand began.
  size_t FGuard = 0;
  // The nesting of the array or dictionary being passed over.
  std::vector<char> FNesting;
  // The resources of the content being run.
  const std::vector<QPDFObjectHandle>* FRunResources = nullptr;
};

// The images search's state over one document: what has been walked, and
// the content bytes, forms and inline images still allowed (set from
// ImageSearchAllowances when the first page is searched).
struct TImageWalk {
  QPDF* Document = nullptr;
  std::set<QPDFObjGen> FormsWalked;
  std::set<std::pair<QPDFObjGen, size_t>> InlineSeen;  // content stream, offset
  // The Type 3 fonts of pages' resources whose glyphs were walked, and the
  // image XObjects those glyphs draw: letters, not images of the document.
  std::set<QPDFObjGen> FontsWalked, GlyphImages;
  pdflimits::TBudget Content{0, 0};
  size_t FormsLeft = 0, InlineImagesLeft = 0;
  bool Started = false;
};

// What the images search of one document may walk: content bytes
// (ContentBytes, and PageBytes more for each page of the document,
// MaxContentBytes at most; each form once), forms entered (Forms, and
// PageForms more a page, MaxForms at most) and inline images kept. The bounds of formats/pdf/PdfLimits.h; tests lower them.
struct TImageSearchAllowances {
  uint64_t ContentBytes, PageBytes, MaxContentBytes;
  size_t Forms, PageForms, MaxForms, InlineImages;
};
TImageSearchAllowances& ImageSearchAllowances();

// The image XObjects a page's own resources name (stencil masks included),
// by name; with Walk, but those that only the glyphs of Type 3 fonts draw.
std::map<std::string, QPDFObjectHandle> PageImages(QPDFObjectHandle Page, const TImageWalk* Walk = nullptr);

// One image a page draws: an image XObject, or an inline image turned into
// an image stream of its own.
struct TDrawnImage {
  QPDFObjectHandle Image;
  bool Inline = false;
};

// The images page Page draws, in the order of their first drawings, through
// forms (each once a document) and inline images; the glyphs of the Type 3
// fonts its resources name walked for the images they draw (GlyphImages).
// The search is whole or it fails: EPdfLimit names the allowance that ran
// out. A page whose content cannot be read draws no images.
std::vector<TDrawnImage> DrawnImages(TImageWalk& Walk, QPDFObjectHandle Page);

// The size of the first drawing on Page of the image XObject its resources
// name by one of Names (the page's content only, its forms not entered):
// true with Width and Height when it is drawn; false when it is not, or is
// not drawn before the content is cut at kMaxContentBytes (Cut set).
bool FindPlacement(QPDFObjectHandle Page, const std::set<std::string>& Names, double& Width, double& Height,
                   bool& Cut);

}  // namespace pdfimages
}  // namespace newvcl32
