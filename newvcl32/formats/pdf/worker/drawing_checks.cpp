// The checks before poppler draws a page, in the worker
// (formats/pdf/worker/PdfDrawingChecks.h): everything the page draws (its content,
// the forms, pattern cells, Type3 glyphs, soft masks and annotation
// appearances it runs, each as often as poppler runs it) walked by the one
// content walk within the bounds of formats/pdf/PdfLimits.h; every image it
// reaches checked as extraction checks it (the picture its JPEG or JPEG 2000
// data codes, a JPEG's scans, a JPEG 2000 structure, JBIG2 decoded within
// its budgets); the memory the decoders of the images it draws need.
//
//   SpaceComponents, DecodeMemory   what an image's decoder holds in poppler
//   EPdfContentError     content the checks cannot read
//   TPageWalk            a page's budgets and its images' checks
//   TDrawingWalk         the content walk as poppler draws
//   CheckPageDrawing, CheckBeforeDrawing
#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "formats/Jpeg2000.h"
#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/worker/PdfDrawingChecks.h"
#include "formats/pdf/worker/PdfImages.h"
#include "formats/pdf/PdfLimits.h"
#include "platform/Streams.h"

namespace newvcl32 {
namespace pdflimits {

using namespace pdfimages;

namespace {

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

// The components of samples in colour space Space, 0 when it does not say
// (a name of the page's resources, a space poppler would not know).
int64_t SpaceComponents(QPDFObjectHandle Space) {
  std::string family;
  if (Space.isName()) family = Space.getName();
  else if (Space.isArray() && Space.getArrayNItems() > 0 && Space.getArrayItem(0).isName())
    family = Space.getArrayItem(0).getName();
  if (family == "/DeviceGray" || family == "/CalGray" || family == "/G" || family == "/Indexed" || family == "/I" ||
      family == "/Separation")
    return 1;
  if (family == "/DeviceRGB" || family == "/CalRGB" || family == "/RGB" || family == "/Lab") return 3;
  if (family == "/DeviceCMYK" || family == "/CMYK") return 4;
  if (!Space.isArray() || Space.getArrayNItems() < 2) return 0;
  QPDFObjectHandle second = Space.getArrayItem(1);
  if (family == "/ICCBased" && second.isStream()) {
    const int64_t n = IntKey(second.getDict(), "/N", 0);
    return n >= 1 && n <= 4 ? n : 0;
  }
  if (family == "/DeviceN" && second.isArray()) return std::max(second.getArrayNItems(), 1);
  return 0;
}

// What the decoder of the image of dictionary Dict holds while poppler
// draws it, by the bounds of formats/pdf/PdfLimits.h: a colour space that
// does not say counts 4 components (the data decides).
double DecodeMemory(QPDFObjectHandle Dict) {
  // The decoder poppler would make, whatever key names it.
  const std::string decoder = DrawnFilters(Dict).Last();
  const double pixels =
      double(std::max<int64_t>(IntKey(Dict, "/Width", 0), 0)) * double(std::max<int64_t>(IntKey(Dict, "/Height", 0), 0));
  if (decoder == "/JBIG2Decode") return 2 * pixels / 8;
  if (decoder != "/JPXDecode" && decoder != "/DCTDecode") return 0;
  int64_t components = BoolKey(Dict, "/ImageMask", false) ? 1 : SpaceComponents(Dict.getKey("/ColorSpace"));
  if (components == 0) components = 4;
  if (decoder == "/DCTDecode") return double(kDctSampleBytes) * pixels * double(components);
  if (IntKey(Dict, "/SMaskInData", 0) != 0) ++components;
  return double(kJpxSampleBytes) * pixels * double(components + 1);
}

// Content the checks cannot read: the page is not drawn.
struct EPdfContentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TPageWalk {
  TPageWalk(QPDF& ADocument, const TPageChecks& AChecks, int32_t APageNumber)
      : Document(ADocument), Checks(AChecks), PageNumber(APageNumber) {}
  QPDF& Document;
  const TPageChecks& Checks;
  int32_t PageNumber;
  TBudget Content{0, kMaxContentBytes};      // content executed, forms each time drawn
  TBudget Decoded{0, kMaxPageDecodedBytes};  // every other stream the page reaches, once
  uint64_t PixelsDrawn = 0;
  std::map<QPDFObjGen, uint64_t> ImagesDrawn;  // the pixels of those checked as drawn
  std::set<QPDFObjGen> ImagesChecked;
  pdfimages::TDataBeforeDecoder Coded;
  uint64_t ImageMemory = 0;  // the largest need of a drawn image's decoders

  std::string Prefix() const { return "Page " + std::to_string(PageNumber) + " "; }

  void CheckImageSize(int64_t Width, int64_t Height) {
    const double pixels = double(Width) * double(Height);
    if (Width < 0 || Height < 0 || pixels > double(kMaxImagePixels))
      throw EPdfLimit(Prefix() + "draws an image of " + std::to_string(Width) + " x " + std::to_string(Height) +
                      " pixels, more than the " + std::to_string(kMaxImagePixels) + " pixels allowed");
    PixelsDrawn += uint64_t(pixels);
    if (PixelsDrawn > kMaxPagePixelsDrawn)
      throw EPdfLimit(Prefix() + "draws images of more than " + std::to_string(kMaxPagePixelsDrawn) +
                      " pixels together");
  }

  // The chain poppler is given for an image drawn (formats/pdf/worker/as_read.cpp
  // writes it as ReadFilters reads it) is the one checked here: generic
  // filters, then at most one picture's coding, last. A picture decoded
  // before another filter, a Crypt filter or an unknown one would be
  // decoded by poppler beyond the checks, or dropped by it.
  void CheckImageFilters(QPDFObjectHandle Dict) {
    // Keys only poppler reads as the filters or their parameters would
    // have it decode what the checks did not read.
    if ((Dict.getKey("/Filter").isNull() && !Dict.getKey("/F").isNull()) ||
        (Dict.getKey("/DecodeParms").isNull() && !Dict.getKey("/DP").isNull()))
      throw EPdfImageError("Unsupported image filter: its filters are named by /F or /DP");
    const TFilterChain chain = ReadFilters(Dict);
    for (size_t i = 0; i < chain.Names.size(); ++i) {
      const std::string& name = chain.Names[i];
      const bool picture = name == "/DCTDecode" || name == "/JPXDecode" || name == "/CCITTFaxDecode" ||
                           name == "/JBIG2Decode";
      if (!IsGenericFilter(name) && !(picture && i + 1 == chain.Names.size()))
        throw EPdfImageError("Unsupported image filter" + (name.empty() ? std::string() : " " + name));
    }
  }

  // An image's dictionary: its size (counted when it is drawn), its CCITT
  // rows and predictor rows; the pixels its data is for.
  uint64_t CheckImageDictionary(QPDFObjectHandle Dict, bool Drawn) {
    const int64_t w = IntKey(Dict, "/Width", 0), h = IntKey(Dict, "/Height", 0);
    if (Drawn) {
      CheckImageSize(w, h);
    } else if (double(w) * double(h) > double(kMaxImagePixels) || w < 0 || h < 0) {
      CheckImageSize(w, h);
    }
    // CCITT rows and columns come from the decoder's parameters: the last
    // filter's, paired as poppler is given them (formats/pdf/worker/as_read.cpp).
    QPDFObjectHandle parms = ReadFilters(Dict).LastParms();
    if (parms.isDictionary() && (parms.hasKey("/Columns") || parms.hasKey("/Rows")) &&
        IntKey(parms, "/Predictor", 1) <= 1) {
      const int64_t columns = IntKey(parms, "/Columns", 1728), rows = IntKey(parms, "/Rows", h);
      if (double(columns) * double(std::max<int64_t>(rows, 0)) > double(kMaxImagePixels) || columns < 0)
        throw EPdfLimit(Prefix() + "draws coded data of " + std::to_string(columns) + " x " + std::to_string(rows) +
                        " pixels, more than the " + std::to_string(kMaxImagePixels) + " pixels allowed");
    }
    CheckPredictors(Dict, std::max<uint64_t>(kMaxPredictorRow, uint64_t(std::max<int64_t>(w, 0)) * 8));
    return uint64_t(std::max<int64_t>(w, 0)) * uint64_t(std::max<int64_t>(h, 0));
  }

  // An image stream: its dictionary and, once, what its own decoders
  // refuse: data before its picture decoder beyond extraction's bound, and
  // what Checks.Image refuses.
  void CheckImage(QPDFObjectHandle Image, bool Drawn) {
    QPDFObjectHandle dict = Image.getDict();
    const uint64_t pixels = CheckImageDictionary(dict, Drawn);
    if (Image.getObjGen().isIndirect() && !ImagesChecked.insert(Image.getObjGen()).second) return;
    if (!Coded.Within(Image, pixels)) throw EPdfLimit(kImageDataTooLarge);
    if (Checks.Image) Checks.Image(Image);
  }

  // The memory the decoders of an image drawn need (its masks' with its
  // own), against kMaxDrawnImageDecodeBytes.
  void CountDecoding(QPDFObjectHandle Dict) {
    double need = DecodeMemory(Dict);
    for (const char* mask : {"/SMask", "/Mask"}) {
      QPDFObjectHandle m = Dict.getKey(mask);
      if (m.isStream()) need += DecodeMemory(m.getDict());
    }
    if (need > double(kMaxDrawnImageDecodeBytes))
      throw EPdfLimit(Prefix() + "draws an image that needs more than " + Mebibytes(kMaxDrawnImageDecodeBytes) +
                      " to decode");
    ImageMemory = std::max(ImageMemory, uint64_t(need));
  }

  // Every stream reachable from Object (images checked, the rest decoded
  // once against the budget), not climbing back to the page tree.
  void Reach(QPDFObjectHandle Object, std::set<QPDFObjGen>& Seen) {
    std::vector<QPDFObjectHandle> todo = {Object};
    while (!todo.empty()) {
      QPDFObjectHandle o = todo.back();
      todo.pop_back();
      if (o.isIndirect() && !Seen.insert(o.getObjGen()).second) continue;
      if (o.isStream()) {
        QPDFObjectHandle dict = o.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
          CheckImage(o, false);
        } else if (!DecodeAsDrawn(o, Decoded, nullptr)) {
          throw EPdfLimit(Prefix() + "uses streams that decode to more than " + Mebibytes(Decoded.Limit));
        }
        todo.push_back(dict);
      } else if (o.isArray()) {
        const int n = o.getArrayNItems();
        for (int i = 0; i < n; ++i) {
          QPDFObjectHandle item = o.getArrayItem(i);
          if (item.isArray() || item.isDictionary() || item.isStream()) todo.push_back(item);
        }
      } else if (o.isDictionary()) {
        for (const std::string& key : o.getKeys()) {
          if (key == "/Parent" || key == "/P" || key == "/Dest" || key == "/A" || key == "/Next" || key == "/Prev" ||
              key == "/First" || key == "/Last")
            continue;
          QPDFObjectHandle item = o.getKey(key);
          if (item.isArray() || item.isDictionary() || item.isStream()) todo.push_back(item);
        }
      }
    }
  }
};

// The page's content as poppler runs it: each drawing of a form, a pattern's
// cell, a glyph's procedure, a soft mask's group or an appearance runs its
// content again, every image drawn (inline ones too) is checked, the
// graphics states saved are counted.
class TDrawingWalk : public pdfimages::TContentWalk {
public:
  explicit TDrawingWalk(TPageWalk& Page) : TContentWalk(Page.Content, true), FPage(Page) {}

protected:
  void Image(QPDFObjectHandle Image) override {
    // An image drawn again adds its pixels only.
    const QPDFObjGen id = Image.getObjGen();
    auto drawn = FPage.ImagesDrawn.find(id);
    if (drawn == FPage.ImagesDrawn.end()) {
      const uint64_t before = FPage.PixelsDrawn;
      FPage.CheckImage(Image, true);
      FPage.CountDecoding(Image.getDict());
      FPage.CheckImageFilters(Image.getDict());
      if (id.isIndirect()) FPage.ImagesDrawn[id] = FPage.PixelsDrawn - before;
    } else if ((FPage.PixelsDrawn += drawn->second) > kMaxPagePixelsDrawn) {
      FPage.CheckImageSize(0, 0);  // raises
    }
  }
  bool EnterForm(QPDFObjectHandle, int Depth) override {
    if (Depth > kMaxFormDepth)
      throw EPdfLimit(FPage.Prefix() + "nests forms more than " + std::to_string(kMaxFormDepth) + " deep");
    return true;
  }
  // Pattern cells, glyph procedures, soft masks' groups and appearances are
  // drawn as forms are, within the same bounds.
  bool EnterDrawing(QPDFObjectHandle Content, TDrawing, int Depth) override { return EnterForm(Content, Depth); }
  void SaveState(size_t Depth) override {
    if (Depth > kMaxSavedStates)
      throw EPdfLimit(FPage.Prefix() + "saves more than " + std::to_string(kMaxSavedStates) +
                      " graphics states at once");
  }
  void InlineImage(QPDFObjectHandle Dict, const std::string& Data, QPDFObjGen, size_t) override {
    const uint64_t pixels = FPage.CheckImageDictionary(Dict, true);
    if (!FPage.Coded.Within(Dict, Data, pixels)) throw EPdfLimit(kImageDataTooLarge);
    // Coded data behind other filters is decoded only as far as it is
    // counted.
    const TFilterChain chain = ReadFilters(Dict);
    if (chain.Filters.size() == 1) CheckCodedPicture(chain.Last(), Data);
    FPage.CountDecoding(Dict);
    FPage.CheckImageFilters(Dict);
  }
  // Content no generic filter undoes is not drawn as it was meant: poppler
  // would decode a picture's coding as content, beyond every bound here.
  void ContentNotDecoded(QPDFObjectHandle Stream) override {
    const TFilterChain chain = DrawnFilters(Stream.getDict());
    std::string names;
    for (const std::string& name : chain.Names) names += (names.empty() ? "" : " ") + (name.empty() ? "?" : name);
    throw EPdfContentError(FPage.Prefix() + "draws content coded with filters that cannot be undone (" + names + ")");
  }
  void ContentCut() override {
    throw EPdfLimit(FPage.Prefix() + "draws content of more than " + Mebibytes(FPage.Content.Limit));
  }

private:
  TPageWalk& FPage;
};

}  // namespace

uint64_t CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks) {
  TPageWalk walk(Document, Checks, PageNumber);
  QPDFPageObjectHelper helper(Page);
  QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
  std::set<QPDFObjGen> seen;
  if (resources.isDictionary()) walk.Reach(resources, seen);
  QPDFObjectHandle annots = Page.getKey("/Annots");
  if (annots.isArray()) walk.Reach(annots, seen);
  TDrawingWalk drawing(walk);
  drawing.WalkPage(Page);
  drawing.WalkAppearances(Page);
  return walk.ImageMemory;
}

void CheckBeforeDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, int32_t& Code, std::string& Text,
                        uint64_t* ImageMemory) {
  Code = 0;
  Text.clear();
  if (ImageMemory) *ImageMemory = 0;
  try {
    try {
      TPageChecks checks;
      checks.Image = [&](QPDFObjectHandle Image) {
        const TFilterChain chain = ReadFilters(Image.getDict());
        if (chain.Last() != "/JBIG2Decode" && chain.Last() != "/JPXDecode" && chain.Last() != "/DCTDecode") return;
        const uint64_t pixels = uint64_t(std::max<int64_t>(IntKey(Image.getDict(), "/Width", 0), 0)) *
                                uint64_t(std::max<int64_t>(IntKey(Image.getDict(), "/Height", 0), 0));
        if (chain.Last() != "/JBIG2Decode") {
          // Poppler's codecs meet the picture size, the scans and the
          // structure the readers refuse.
          const std::string data = DataBeforeLastFilter(Document, Image, chain, EncodedLimit(pixels));
          CheckCodedPicture(chain.Last(), data);
          if (chain.Last() == "/DCTDecode") return;
          try {
            CheckJPEG2000Budget(reinterpret_cast<const uint8_t*>(data.data()), data.size());
          } catch (const EJpeg2000Error& e) {
            throw EPdfImageError(e.what());
          }
          return;
        }
        TMemoryStream decoded;
        WriteJbig2Image(Document, Image, chain, pixels, decoded);
      };
      const uint64_t memory = CheckPageDrawing(Document, Page, PageNumber, checks);
      if (ImageMemory) *ImageMemory = memory;
    } catch (const EPdfLimit& e) {
      Code = pdfErrRenderTooLarge;
      Text = e.what();
    } catch (const EPdfImageError& e) {
      Code = pdfErrRender;
      Text = "Page " + std::to_string(PageNumber) + " draws an image that cannot be decoded: " + e.what();
    } catch (const EPdfContentError& e) {
      Code = pdfErrRender;
      Text = e.what();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // What qpdf cannot read it leaves out of the document poppler draws
      // (formats/pdf/worker/PdfAsRead.h), or poppler refuses it.
    }
  } catch (const std::bad_alloc&) {
    Code = pdfErrRender;
    Text = "Not enough memory to render the page";
  }
}

}  // namespace pdflimits
}  // namespace newvcl32
