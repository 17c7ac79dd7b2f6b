// Walks through a PDF page's content: the first drawing of an image, for
// its placement, and the images a page draws, in drawing order, through
// forms and inline images.
//
//   TPlacementFinder     the first drawing of one image and its size
//   PageImages           the image XObjects a page's resources name
//   ParseDecodedContent  decoded content parsed by qpdf
//   InlineColourSpace, InlineImageDictionary   an inline image as an
//                        image XObject
//   TImageDrawings, WalkContentStream   the images a content stream draws
//   DrawnImages          the images a page draws
#include <algorithm>
#include <cmath>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "formats/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

void TPlacementFinder::handleObject(QPDFObjectHandle Object) {
  if (!Object.isOperator()) {
    if (FOperands.size() < 16) FOperands.push_back(Object);
    return;
  }
  const std::string op = Object.getOperatorValue();
  if (op == "q") {
    if (FStack.size() < 4096) FStack.push_back(FMatrix);
  } else if (op == "Q") {
    if (!FStack.empty()) {
      FMatrix = FStack.back();
      FStack.pop_back();
    }
  } else if (op == "cm" && FOperands.size() >= 6) {
    double m[6];
    bool numbers = true;
    for (size_t i = 0; i < 6; ++i) {
      QPDFObjectHandle v = FOperands[FOperands.size() - 6 + i];
      numbers = numbers && v.isNumber();
      m[i] = numbers ? v.getNumericValue() : 0;
    }
    if (numbers) {
      const Matrix& c = FMatrix;
      FMatrix = {m[0] * c.a + m[1] * c.c, m[0] * c.b + m[1] * c.d, m[2] * c.a + m[3] * c.c,
                 m[2] * c.b + m[3] * c.d};
    }
  } else if (op == "Do" && !Found && !FOperands.empty() && FOperands.back().isName() &&
             FNames.count(FOperands.back().getName())) {
    Found = true;
    Width = std::hypot(FMatrix.a, FMatrix.b);
    Height = std::hypot(FMatrix.c, FMatrix.d);
  }
  FOperands.clear();
}

std::map<std::string, QPDFObjectHandle> PageImages(QPDFObjectHandle Page) {
  std::map<std::string, QPDFObjectHandle> images;
  QPDFObjectHandle resources = QPDFPageObjectHelper(Page).getAttribute("/Resources", false);
  if (!resources.isDictionary()) return images;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return images;
  for (const std::string& name : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(name);
    if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Image")) images[name] = x;
  }
  return images;
}

// ---- Images a page draws ---------------------------------------------------

namespace {

void WalkContentStream(TImageWalk& Walk, QPDFObjectHandle Content, QPDFObjectHandle Resources, int32_t Depth);

}  // namespace

void ParseDecodedContent(std::string& Data, QPDFObjectHandle::ParserCallbacks* Callbacks) {
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  QPDFObjectHandle copy = QPDFObjectHandle::newStream(&scratch, Data);
  Data.clear();
  Data.shrink_to_fit();
  QPDFObjectHandle::parseContentStream(copy, Callbacks);
}

namespace {

// The full name of an inline image's colour space value, a named one looked
// up in the resources.
QPDFObjectHandle InlineColourSpace(QPDFObjectHandle Space, QPDFObjectHandle Resources, bool Base = false) {
  if (Space.isName()) {
    static const std::map<std::string, std::string> kShort = {
        {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"}};
    const std::string n = Space.getName();
    auto found = kShort.find(n);
    if (found != kShort.end()) return QPDFObjectHandle::newName(found->second);
    if (n == "/DeviceGray" || n == "/DeviceRGB" || n == "/DeviceCMYK" || n == "/Indexed") return Space;
    QPDFObjectHandle named = Resources.isDictionary() ? Resources.getKey("/ColorSpace") : QPDFObjectHandle();
    if (named.isDictionary() && named.hasKey(n)) return named.getKey(n);
    return Space;
  }
  if (!Base && Space.isArray() && Space.getArrayNItems() >= 2) {
    // [/I base hival lookup]: its family and base may be short or named too.
    QPDFObjectHandle items = QPDFObjectHandle::newArray();
    for (int i = 0; i < Space.getArrayNItems(); ++i) {
      QPDFObjectHandle item = Space.getArrayItem(i);
      items.appendItem(i <= 1 ? InlineColourSpace(item, Resources, i == 1) : item);
    }
    return items;
  }
  return Space;
}

// An inline image's dictionary written out as an image XObject's.
QPDFObjectHandle InlineImageDictionary(std::vector<QPDFObjectHandle>& Entries, QPDFObjectHandle Resources) {
  static const std::map<std::string, std::string> kKeys = {
      {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"}, {"/DP", "/DecodeParms"},
      {"/F", "/Filter"},             {"/H", "/Height"},      {"/IM", "/ImageMask"}, {"/I", "/Interpolate"},
      {"/W", "/Width"}};
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  for (size_t i = 0; i + 1 < Entries.size(); i += 2) {
    if (!Entries[i].isName()) break;
    std::string key = Entries[i].getName();
    auto found = kKeys.find(key);
    if (found != kKeys.end()) key = found->second;
    if (key == "/Length" || key == "/L") continue;
    QPDFObjectHandle value = Entries[i + 1];
    if (key == "/Filter") {
      if (value.isName()) {
        value = QPDFObjectHandle::newName(FilterName(value));
      } else if (value.isArray()) {
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        for (int j = 0; j < value.getArrayNItems(); ++j) {
          QPDFObjectHandle f = value.getArrayItem(j);
          names.appendItem(f.isName() ? QPDFObjectHandle::newName(FilterName(f)) : f);
        }
        value = names;
      }
    } else if (key == "/ColorSpace") {
      value = InlineColourSpace(value, Resources);
    }
    dict.replaceKey(key, value);
  }
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  return dict;
}

// Content-stream walker that lists the images drawn, in drawing order:
// image XObjects at their Do, forms entered at theirs, inline images where
// they stand.
class TImageDrawings : public QPDFObjectHandle::ParserCallbacks {
public:
  TImageDrawings(TImageWalk& Walk, QPDFObjectHandle Resources, int32_t Depth)
      : FWalk(Walk), FResources(Resources), FDepth(Depth) {}
  // The content stream being parsed (inline images are told apart by it).
  QPDFObjGen Stream;

  void handleObject(QPDFObjectHandle Object, size_t Offset, size_t) override {
    if (Object.isInlineImage()) {
      if (FInImage) AddInline(Object.getInlineImageValue(), Offset);
      FInImage = false;
      FOperands.clear();
      return;
    }
    if (!Object.isOperator()) {
      if (FInDictionary) {
        if (FOperands.size() < 64) FOperands.push_back(Object);
      } else {
        if (FOperands.size() >= 8) FOperands.erase(FOperands.begin());
        FOperands.push_back(Object);
      }
      return;
    }
    const std::string op = Object.getOperatorValue();
    if (op == "BI") {
      FInDictionary = true;
      FOperands.clear();
      return;
    }
    if (op == "ID") {
      FInImage = FInDictionary;  // image data without BI before it is no image
      FInDictionary = false;
      FEntries = std::move(FOperands);
      FOperands.clear();
      return;
    }
    FInDictionary = FInImage = false;
    if (op == "Do" && !FOperands.empty() && FOperands.back().isName()) Draw(FOperands.back().getName());
    FOperands.clear();
  }
  void handleEOF() override {}

private:
  void Draw(const std::string& Name) {
    if (!FResources.isDictionary()) return;
    QPDFObjectHandle xobjects = FResources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle x = xobjects.getKey(Name);
    if (!x.isStream()) return;
    QPDFObjectHandle dict = x.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
      FWalk.Out->push_back({x, false});
    } else if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
      // Each form once: a form drawn again (or drawing itself) adds nothing.
      if (FDepth >= kMaxFormDepth || FWalk.FormsWalked.size() >= kMaxFormsWalked ||
          !FWalk.FormsWalked.insert(x.getObjGen()).second)
        return;
      // A form without resources of its own uses those it is drawn with.
      QPDFObjectHandle resources = dict.getKey("/Resources");
      WalkContentStream(FWalk, x, resources.isDictionary() ? resources : FResources, FDepth + 1);
    }
  }

  void AddInline(const std::string& Data, size_t Offset) {
    if (FWalk.InlineImagesLeft == 0 || !FWalk.InlineSeen.insert({Stream, Offset}).second) return;
    --FWalk.InlineImagesLeft;
    QPDFObjectHandle image = QPDFObjectHandle::newStream(FWalk.Document, Data);
    image.replaceDict(InlineImageDictionary(FEntries, FResources));
    FWalk.Out->push_back({image, true});
  }

  TImageWalk& FWalk;
  QPDFObjectHandle FResources;
  int32_t FDepth;
  std::vector<QPDFObjectHandle> FOperands, FEntries;
  bool FInDictionary = false, FInImage = false;
};

// Decodes Content (at most what the walk still allows) and lists the images
// it draws. Damaged data ends the stream's walk where it fails.
void WalkContentStream(TImageWalk& Walk, QPDFObjectHandle Content, QPDFObjectHandle Resources, int32_t Depth) {
  if (!Content.isStream() || Walk.ContentBytesLeft == 0) return;
  std::string data;
  {
    TLimitedPipeline pipe(data, std::min(kMaxContentBytes, Walk.ContentBytesLeft));
    bool filtered = true;
    try {
      Content.pipeStreamData(&pipe, &filtered, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
      // What was decoded before the failure or the limit is walked.
    }
    if (!filtered) data.clear();  // coded by a filter that cannot be undone: not content
  }
  Walk.ContentBytesLeft -= data.size();
  if (data.empty()) return;
  TImageDrawings drawings(Walk, Resources, Depth);
  drawings.Stream = Content.getObjGen();
  try {
    ParseDecodedContent(data, &drawings);
  } catch (const std::exception&) {
    // A content stream that cannot be parsed further draws nothing more.
  }
}

}  // namespace

std::vector<TDrawnImage> DrawnImages(TImageWalk& Walk, QPDFObjectHandle Page) {
  std::vector<TDrawnImage> drawn;
  Walk.Out = &drawn;
  try {
    QPDFPageObjectHelper page(Page);
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    for (QPDFObjectHandle content : page.getPageContents()) WalkContentStream(Walk, content, resources, 0);
  } catch (const std::exception&) {
    // A page whose contents cannot be read draws no images we can give.
  }
  Walk.Out = nullptr;
  return drawn;
}

}  // namespace pdfimages
}  // namespace newvcl32
