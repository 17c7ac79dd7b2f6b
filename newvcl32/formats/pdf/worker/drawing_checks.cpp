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
//   FunctionOperations   what a function runs for one evaluation
//   TDrawingWalk         the content walk as poppler draws, the costs of
//                        drawing counted (pixels, shading evaluations,
//                        tiling cells, glyph procedures, forms)
//   DrawingAllowances, DrawingContentBytes, CheckPageDrawing,
//   CheckBeforeDrawing
#include <algorithm>
#include <cmath>
#include <cstdio>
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
  TBudget Content{0, DrawingContentBytes()};  // content executed, forms each time drawn
  TBudget Decoded{0, kMaxPageDecodedBytes};  // every other stream the page reaches, once
  uint64_t PixelsDrawn = 0;
  std::map<QPDFObjGen, uint64_t> ImagesDrawn;  // the pixels of those checked as drawn
  std::set<QPDFObjGen> ImagesChecked;
  pdfimages::TDataBeforeDecoder Coded;
  uint64_t ImageMemory = 0;  // the largest need of a drawn image's decoders
  double Dpi = 72;
  // The costs of drawing (TDrawingAllowances).
  double Pixels = 0, ShadingEvaluations = 0, TilingCells = 0, GlyphRuns = 0, FormRuns = 0;

  void Count(double& Counter, double Amount, double Allowance, const char* What) {
    Counter += Amount;
    if (Counter > Allowance)
      throw EPdfLimit(Prefix() + "at " + FormatNumber(Dpi) + " dpi would draw more than " + FormatNumber(Allowance) +
                      " " + What);
  }
  static std::string FormatNumber(double Value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", Value);
    return text;
  }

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

// The operations a function runs for one evaluation: a PostScript
// calculator's tokens, a stitching function's and an array's parts added
// up, 1 for the others; Depth bounds the stitching followed.
double FunctionOperations(QPDFObjectHandle Function, int Depth = 0) {
  if (Depth > 8) return 1;
  if (Function.isArray()) {
    double sum = 0;
    for (int i = 0; i < Function.getArrayNItems(); ++i) sum += FunctionOperations(Function.getArrayItem(i), Depth + 1);
    return std::max(sum, 1.0);
  }
  QPDFObjectHandle dict = Function.isStream() ? Function.getDict() : Function;
  if (!dict.isDictionary()) return 1;
  const int64_t type = IntKey(dict, "/FunctionType", 0);
  if (type == 3) return 1 + FunctionOperations(dict.getKey("/Functions"), Depth + 1);
  if (type != 4 || !Function.isStream()) return 1;
  std::string program;
  try {
    DecodeGeneric(Function, program, size_t(1) << 20, false);
  } catch (const std::exception&) {
    return 1;
  }
  double tokens = 0;
  bool inToken = false;
  for (const char c : program) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
    if (c == '{' || c == '}') {
      ++tokens;
      inToken = false;
    } else if (!space && !inToken) {
      ++tokens;
      inToken = true;
    } else if (space) {
      inToken = false;
    }
  }
  return std::max(tokens, 1.0);
}

// The page's content as poppler runs it: each drawing of a form, a pattern's
// cell, a glyph's procedure, a soft mask's group or an appearance runs its
// content again, every image drawn (inline ones too) is checked, the
// graphics states saved are counted.
class TDrawingWalk : public pdfimages::TContentWalk {
public:
  // The page's default space: its crop box at Dpi, the picture its clip.
  TDrawingWalk(TPageWalk& Page, QPDFObjectHandle PageObject) : TContentWalk(Page.Content, true), FPage(Page) {
    TGeometry base;
    const double scale = Page.Dpi / 72;
    double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
    try {
      const QPDFObjectHandle::Rectangle box =
          QPDFPageObjectHelper(PageObject).getCropBox(false).getArrayAsRectangle();
      x0 = std::min(box.llx, box.urx), y0 = std::min(box.lly, box.ury);
      x1 = std::max(box.llx, box.urx), y1 = std::max(box.lly, box.ury);
    } catch (const std::exception&) {
    }
    base.M[0] = base.M[3] = scale;
    base.M[4] = -x0 * scale;
    base.M[5] = -y0 * scale;
    base.Clip[2] = (x1 - x0) * scale;
    base.Clip[3] = (y1 - y0) * scale;
    FGeometry.push_back(base);
  }

protected:
  // What the costs need of a graphics state: the transformation, the
  // clip's bounds (device pixels), the line width, whether what is painted
  // counts (not inside a glyph or a pattern's cell, counted as such) and
  // the operations a function-based shading filling with it evaluates.
  struct TGeometry {
    double M[6] = {1, 0, 0, 1, 0, 0};
    double Clip[4] = {0, 0, 0, 0};
    double LineWidth = 1;
    bool Counted = true;
    double FillShading = 0;
    // The text state a glyph is drawn with: the text matrix (its line's
    // start), the font size and the horizontal scaling.
    double Tm[6] = {1, 0, 0, 1, 0, 0}, Tlm[6] = {1, 0, 0, 1, 0, 0};
    double FontSize = 1, HScale = 1, Leading = 0;
  };
  // Row-vector products, as PDF writes its matrices: A then B.
  static void Multiply(const double* A, const double* B, double* Out) {
    const double r[6] = {A[0] * B[0] + A[1] * B[2],        A[0] * B[1] + A[1] * B[3],
                         A[2] * B[0] + A[3] * B[2],        A[2] * B[1] + A[3] * B[3],
                         A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
    std::copy(r, r + 6, Out);
  }
  void MoveLine(double Tx, double Ty) {
    const double t[6] = {1, 0, 0, 1, Tx, Ty};
    Multiply(t, Top().Tlm, Top().Tlm);
    std::copy(Top().Tlm, Top().Tlm + 6, Top().Tm);
  }
  TGeometry& Top() { return FGeometry.back(); }
  void Point(double X, double Y) {
    const double* m = Top().M;
    const double x = m[0] * X + m[2] * Y + m[4], y = m[1] * X + m[3] * Y + m[5];
    if (FPathPoints > 0) FPathLength += std::hypot(x - FLastX, y - FLastY);
    FLastX = x;
    FLastY = y;
    if (FPathPoints++ == 0) {
      FBox[0] = FBox[2] = x;
      FBox[1] = FBox[3] = y;
    } else {
      FBox[0] = std::min(FBox[0], x), FBox[1] = std::min(FBox[1], y);
      FBox[2] = std::max(FBox[2], x), FBox[3] = std::max(FBox[3], y);
    }
  }
  // The pixels of a box within the clip.
  double ClippedArea(const double* Box) {
    const double* c = Top().Clip;
    const double w = std::min(Box[2], c[2]) - std::max(Box[0], c[0]), h = std::min(Box[3], c[3]) - std::max(Box[1], c[1]);
    return w > 0 && h > 0 ? (w + 1) * (h + 1) : 0;
  }
  double LineWidthPixels() {
    const double* m = Top().M;
    return std::max(Top().LineWidth * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2])), 1.0);
  }
  void Paint(bool Fill, bool Stroke) {
    FPainted = 0;
    if (FPathPoints == 0) return;
    double area = 0;
    if (Fill) area = ClippedArea(FBox);
    if (Stroke) {
      const double w = LineWidthPixels();
      double box[4] = {FBox[0] - w, FBox[1] - w, FBox[2] + w, FBox[3] + w};
      area += std::min(ClippedArea(box), (FPathLength + w) * w);
    }
    FPainted = area;
    if (!Top().Counted) return;
    FPage.Count(FPage.Pixels, area, DrawingAllowances().Pixels, "pixels");
    if (Fill && Top().FillShading > 0)
      FPage.Count(FPage.ShadingEvaluations, area * Top().FillShading, DrawingAllowances().ShadingEvaluations,
                  "shading function evaluations");
  }
  void EndPath() {
    if (FClipNext && FPathPoints > 0) {
      double* c = Top().Clip;
      c[0] = std::max(c[0], FBox[0]), c[1] = std::max(c[1], FBox[1]);
      c[2] = std::min(c[2], FBox[2]), c[3] = std::min(c[3], FBox[3]);
    }
    FClipNext = false;
    FPathPoints = 0;
    FPathLength = 0;
  }
  // The bounds of the unit square drawn (an image) in the clip.
  void PaintUnitSquare() {
    FPathPoints = 0;
    FPathLength = 0;
    Point(0, 0), Point(1, 0), Point(0, 1), Point(1, 1);
    FPathPoints = 0;
    if (Top().Counted) FPage.Count(FPage.Pixels, ClippedArea(FBox), DrawingAllowances().Pixels, "pixels");
  }
  // The operations a shading evaluates for a pixel: those of its function
  // for a function-based one (type 1), none for the others (their colours
  // come from a table poppler makes once, or from their meshes).
  double ShadingOperations(QPDFObjectHandle Shading) {
    QPDFObjectHandle dict = Shading.isStream() ? Shading.getDict() : Shading;
    if (!dict.isDictionary() || IntKey(dict, "/ShadingType", 0) != 1) return 0;
    return FunctionOperations(dict.getKey("/Function")) + 10;
  }

  void Operator(const std::string& Op, const TOperands& Operands) override {
    if (Op.empty()) return;
    const size_t n = Operands.size();
    auto number = [&](size_t FromEnd) { return n >= FromEnd ? Operands.Number(n - FromEnd) : 0.0; };
    switch (Op[0]) {
      case 'c':
        if (Op == "cm" && n >= 6) {
          const double a = number(6), b = number(5), c = number(4), d = number(3), e = number(2), f = number(1);
          double* m = Top().M;
          const double r[6] = {a * m[0] + b * m[2],     a * m[1] + b * m[3],     c * m[0] + d * m[2],
                               c * m[1] + d * m[3],     e * m[0] + f * m[2] + m[4], e * m[1] + f * m[3] + m[5]};
          std::copy(r, r + 6, m);
        } else if (Op == "c" && n >= 6) {
          Point(number(6), number(5)), Point(number(4), number(3)), Point(number(2), number(1));
        } else if (Op == "cs") {
          Top().FillShading = 0;
        }
        return;
      case 'm':
      case 'l':
        if ((Op == "m" || Op == "l") && n >= 2) Point(number(2), number(1));
        return;
      case 'v':
      case 'y':
        if ((Op == "v" || Op == "y") && n >= 4) Point(number(4), number(3)), Point(number(2), number(1));
        return;
      case 'r':
        if (Op == "re" && n >= 4) {
          const double x = number(4), y = number(3), w = number(2), h = number(1);
          Point(x, y), Point(x + w, y), Point(x + w, y + h), Point(x, y + h), Point(x, y);
        } else if (Op == "rg") {
          Top().FillShading = 0;
        }
        return;
      case 'w':
        if (Op == "w" && n >= 1) Top().LineWidth = std::fabs(number(1));
        return;
      case 'W':
        if (Op == "W" || Op == "W*") FClipNext = true;
        return;
      case 'n':
        if (Op == "n") EndPath();
        return;
      case 'f':
      case 'F':
        if (Op == "f" || Op == "F" || Op == "f*") Paint(true, false), EndPath();
        return;
      case 'B':
      case 'b':
        if (Op == "B" || Op == "B*" || Op == "b" || Op == "b*") {
          Paint(true, true), EndPath();
        } else if (Op == "BT") {
          const double identity[6] = {1, 0, 0, 1, 0, 0};
          std::copy(identity, identity + 6, Top().Tm);
          std::copy(identity, identity + 6, Top().Tlm);
        }
        return;
      case 'S':
        if (Op == "S") Paint(false, true), EndPath();
        if (Op == "SC" || Op == "SCN") return;
        return;
      case 's':
        if (Op == "s") {
          Paint(false, true), EndPath();
        } else if (Op == "sh" && n >= 1 && Operands.IsName(n - 1)) {
          // The clip painted.
          const double area = ClippedArea(Top().Clip);
          FPainted = area;
          if (!Top().Counted) return;
          FPage.Count(FPage.Pixels, area, DrawingAllowances().Pixels, "pixels");
          const double operations = ShadingOperations(Resource("/Shading", Operands.Name(n - 1)));
          if (operations > 0)
            FPage.Count(FPage.ShadingEvaluations, area * operations, DrawingAllowances().ShadingEvaluations,
                        "shading function evaluations");
        } else if (Op == "scn") {
          Top().FillShading = 0;
          if (n >= 1 && Operands.IsName(n - 1)) {
            QPDFObjectHandle pattern = Resource("/Pattern", Operands.Name(n - 1));
            QPDFObjectHandle dict = pattern.isStream() ? pattern.getDict() : pattern;
            if (dict.isDictionary() && IntKey(dict, "/PatternType", 0) == 2)
              Top().FillShading = ShadingOperations(dict.getKey("/Shading"));
          }
        } else if (Op == "sc") {
          Top().FillShading = 0;
        }
        return;
      case 'g':
      case 'k':
        if (Op == "g" || Op == "k") Top().FillShading = 0;
        return;
      case 'T':
        if (Op == "Tm" && n >= 6) {
          const double m[6] = {number(6), number(5), number(4), number(3), number(2), number(1)};
          std::copy(m, m + 6, Top().Tm);
          std::copy(m, m + 6, Top().Tlm);
        } else if ((Op == "Td" || Op == "TD") && n >= 2) {
          if (Op == "TD") Top().Leading = -number(1);
          MoveLine(number(2), number(1));
        } else if (Op == "T*") {
          MoveLine(0, -Top().Leading);
        } else if (Op == "Tf" && n >= 1) {
          Top().FontSize = number(1);
          FGlyphFont = n >= 2 && Operands.IsName(n - 2) ? Resource("/Font", Operands.Name(n - 2)) : QPDFObjectHandle();
        } else if (Op == "Tz" && n >= 1) {
          Top().HScale = number(1) / 100;
        } else if (Op == "TL" && n >= 1) {
          Top().Leading = number(1);
        }
        return;
      case '\'':
      case '"':
        if (Op == "'" || Op == "\"") MoveLine(0, -Top().Leading);
        return;
      default: return;
    }
  }
  void SaveState(size_t Depth) override {
    if (Depth > kMaxSavedStates)
      throw EPdfLimit(FPage.Prefix() + "saves more than " + std::to_string(kMaxSavedStates) +
                      " graphics states at once");
    const TGeometry top = Top();
    FGeometry.resize(Depth + 1, top);
  }
  void RestoreState(size_t Depth) override {
    if (FGeometry.size() > Depth + 1) FGeometry.resize(Depth + 1);
  }
  void BeginDrawn(QPDFObjectHandle Content, TDrawing Kind) override {
    TGeometry& top = Top();
    top.FillShading = 0;
    if (Kind == dwGlyph) {
      FPage.Count(FPage.GlyphRuns, 1, DrawingAllowances().GlyphRuns, "Type 3 glyph procedures");
      // Glyph space: the font's matrix, the size and scaling, the text
      // matrix, then the page's (where the line starts: the glyphs'
      // advances along it are left out).
      double font[6] = {0.001, 0, 0, 0.001, 0, 0};
      QPDFObjectHandle matrix = FGlyphFont.isDictionary() ? FGlyphFont.getKey("/FontMatrix") : QPDFObjectHandle::newNull();
      if (matrix.isArray() && matrix.getArrayNItems() == 6)
        for (int i = 0; i < 6; ++i) font[i] = matrix.getArrayItem(i).isNumber() ? matrix.getArrayItem(i).getNumericValue() : 0;
      const double size[6] = {top.FontSize * top.HScale, 0, 0, top.FontSize, 0, 0};
      Multiply(font, size, font);
      Multiply(font, top.Tm, font);
      Multiply(font, top.M, top.M);
      return;
    }
    if (Kind == dwPatternCell) {
      // The cells that tile what was painted: the cell's steps through its
      // matrix onto the page's default space.
      QPDFObjectHandle dict = Content.getDict();
      const double xstep = std::fabs(NumberKey(dict, "/XStep")), ystep = std::fabs(NumberKey(dict, "/YStep"));
      double det = 1;
      QPDFObjectHandle matrix = dict.getKey("/Matrix");
      if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        double v[6];
        for (int i = 0; i < 6; ++i) v[i] = matrix.getArrayItem(i).isNumber() ? matrix.getArrayItem(i).getNumericValue() : 0;
        det = std::fabs(v[0] * v[3] - v[1] * v[2]);
      }
      const double scale = FPage.Dpi / 72, cell = xstep * ystep * det * scale * scale;
      const double cells = cell > 0 ? std::ceil(FPainted / cell) + 1 : FPainted + 1;
      FPage.Count(FPage.TilingCells, cells, DrawingAllowances().TilingCells, "tiling pattern cells");
      top.Counted = false;
      return;
    }
    FPage.Count(FPage.FormRuns, 1, DrawingAllowances().FormRuns, "forms");
    QPDFObjectHandle matrix = Content.getDict().getKey("/Matrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
      double v[6];
      for (int i = 0; i < 6; ++i) v[i] = matrix.getArrayItem(i).isNumber() ? matrix.getArrayItem(i).getNumericValue() : 0;
      double* m = top.M;
      const double r[6] = {v[0] * m[0] + v[1] * m[2],        v[0] * m[1] + v[1] * m[3],
                           v[2] * m[0] + v[3] * m[2],        v[2] * m[1] + v[3] * m[3],
                           v[4] * m[0] + v[5] * m[2] + m[4], v[4] * m[1] + v[5] * m[3] + m[5]};
      std::copy(r, r + 6, m);
    }
    // Poppler clips a form to its bounding box.
    QPDFObjectHandle bbox = Content.getDict().getKey("/BBox");
    if (bbox.isArray() && bbox.getArrayNItems() == 4) {
      double b[4];
      for (int i = 0; i < 4; ++i) b[i] = bbox.getArrayItem(i).isNumber() ? bbox.getArrayItem(i).getNumericValue() : 0;
      FPathPoints = 0;
      Point(b[0], b[1]), Point(b[2], b[1]), Point(b[0], b[3]), Point(b[2], b[3]);
      FClipNext = true;
      EndPath();
    }
  }
  void Image(QPDFObjectHandle Image) override {
    PaintUnitSquare();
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
  void InlineImage(QPDFObjectHandle Dict, const std::string& Data, QPDFObjGen, size_t) override {
    PaintUnitSquare();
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
  static double NumberKey(QPDFObjectHandle Dict, const char* Key) {
    QPDFObjectHandle v = Dict.getKey(Key);
    return v.isNumber() ? v.getNumericValue() : 0;
  }
  TPageWalk& FPage;
  std::vector<TGeometry> FGeometry;
  // The path being built: its bounds and length in device pixels.
  double FBox[4] = {0, 0, 0, 0};
  double FPathLength = 0, FLastX = 0, FLastY = 0;
  size_t FPathPoints = 0;
  bool FClipNext = false;
  // The pixels the last painting covered (a pattern's cells tile them).
  double FPainted = 0;
  // The font the last Tf chose (a Type 3 glyph's matrix is its).
  QPDFObjectHandle FGlyphFont;
};

}  // namespace

TDrawingAllowances& DrawingAllowances() {
  static TDrawingAllowances allowances{kMaxDrawnPixels, kMaxShadingEvaluations, kMaxTilingCells, kMaxGlyphRuns,
                                       kMaxFormRuns};
  return allowances;
}

uint64_t& DrawingContentBytes() {
  static uint64_t bytes = kMaxContentBytes;
  return bytes;
}

uint64_t CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks,
                          double Dpi) {
  CheckAnnotationCount(Page, "Page " + std::to_string(PageNumber));
  TPageWalk walk(Document, Checks, PageNumber);
  walk.Dpi = Dpi > 0 ? Dpi : 72;
  QPDFPageObjectHelper helper(Page);
  QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
  std::set<QPDFObjGen> seen;
  if (resources.isDictionary()) walk.Reach(resources, seen);
  QPDFObjectHandle annots = Page.getKey("/Annots");
  if (annots.isArray()) walk.Reach(annots, seen);
  TDrawingWalk drawing(walk, Page);
  drawing.WalkPage(Page);
  drawing.WalkAppearances(Page);
  return walk.ImageMemory;
}

void CheckBeforeDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, int32_t& Code, std::string& Text,
                        uint64_t* ImageMemory, double Dpi) {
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
      const uint64_t memory = CheckPageDrawing(Document, Page, PageNumber, checks, Dpi);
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
