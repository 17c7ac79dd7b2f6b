// Bounds on the work a PDF may ask of the PDF component. A few bytes of PDF
// can name an image of a million pixels square, a stream that inflates to
// gigabytes or a page tree that repeats one page a million times; qpdf and
// poppler would do all of that work. Everything here is read from the
// document before the work, so that a refusal costs at most the budget it
// names.
//
//   EPdfLimit              the refusal, with a text naming what was refused
//   EncodedLimit           the bound of an image's data before its decoder
//   TBudgetPipeline, DecodeCounted   a stream's data decoded against a
//                          running budget
//   IntKey                 a dictionary's integer, clamped
//   CheckPredictors        predictor rows of a stream's filters
//   CheckDocumentBounds    object streams and the page tree, when loading
//   CheckPageDrawing       what a page draws, before poppler renders it
//   CheckFileStreams       cross-reference and object streams in the raw
//                          bytes, before qpdf opens the file
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "formats/PdfImages.h"
#include "formats/PdfLimits.h"
#include "platform/Exceptions.h"

namespace newvcl32 {
namespace pdflimits {

namespace {

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

}  // namespace

const char* const kImageDataTooLarge = "Image data too large";

uint64_t EncodedLimit(uint64_t Pixels) {
  if (Pixels >= kMaxEncodedImageBytes / 8) return kMaxEncodedImageBytes;
  return std::max(kMinEncodedImageBytes, Pixels * 8);
}

void TBudgetPipeline::write(unsigned char const* data, size_t len) {
  const uint64_t room = FBudget.Limit - FBudget.Used;
  const size_t taken = size_t(std::min<uint64_t>(len, room));
  if (FKeep) FKeep->append(reinterpret_cast<const char*>(data), taken);
  FBudget.Used += taken;
  if (len > room) {
    Overflow = true;
    throw std::length_error("decoded data beyond its budget");
  }
}

bool DecodeCounted(QPDFObjectHandle Stream, TBudget& Budget, std::string* Keep, bool* Decoded) {
  CheckPredictors(Stream.getDict(), kMaxPredictorRow);
  // Without a pipeline qpdf only tells whether it can undo the filters.
  if (Decoded) *Decoded = Stream.pipeStreamData(nullptr, 0, qpdf_dl_specialized, true, false);
  TBudgetPipeline pipe(Budget, Keep);
  try {
    Stream.pipeStreamData(&pipe, nullptr, 0, qpdf_dl_specialized, true, false);
  } catch (const std::length_error&) {
  } catch (const std::exception&) {
    // Damaged data decodes as far as it goes, as the readers take it.
  }
  return !pipe.Overflow;
}

int64_t IntKey(QPDFObjectHandle Dict, const char* Key, int64_t Default) {
  if (!Dict.isDictionary()) return Default;
  QPDFObjectHandle v = Dict.getKey(Key);
  if (v.isInteger()) return v.getIntValue();
  if (!v.isReal()) return Default;
  // A real beyond 64 bits (or not a number at all) has no integer to cast
  // to: it takes the nearest end, as a bound that refuses it.
  const double d = v.getNumericValue();
  if (std::isnan(d)) return Default;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

void CheckPredictors(QPDFObjectHandle Dict, uint64_t MaxRow) {
  if (!Dict.isDictionary()) return;
  QPDFObjectHandle filter = Dict.getKey("/Filter"), parms = Dict.getKey("/DecodeParms");
  std::vector<QPDFObjectHandle> all;
  if (parms.isDictionary()) all.push_back(parms);
  if (parms.isArray())
    for (int i = 0; i < parms.getArrayNItems() && i < 64; ++i) all.push_back(parms.getArrayItem(i));
  (void)filter;
  for (QPDFObjectHandle p : all) {
    if (!p.isDictionary() || IntKey(p, "/Predictor", 1) <= 1) continue;
    const int64_t columns = IntKey(p, "/Columns", 1), colors = IntKey(p, "/Colors", 1),
                  bits = IntKey(p, "/BitsPerComponent", 8);
    const double row = (double(columns) * double(colors) * double(bits) + 7) / 8;
    if (columns < 1 || colors < 1 || bits < 1 || row > double(MaxRow))
      throw EPdfLimit("Predictor rows of " + std::to_string(columns) + " columns, " + std::to_string(colors) +
                      " colours and " + std::to_string(bits) + " bits are invalid or longer than the " +
                      std::to_string(MaxRow) + " bytes allowed");
  }
}

void CheckDocumentBounds(QPDF& Document, uint64_t FileSize) {
  // Object streams: qpdf decodes one whole when it needs any object of it.
  TBudget budget{0, std::min<uint64_t>(kMaxObjectStreamBytes,
                                       std::max<uint64_t>(kMinObjectStreamBytes, FileSize * kObjectStreamRatio))};
  std::set<int> streams;
  for (const auto& entry : Document.getXRefTable())
    if (entry.second.getType() == 2) streams.insert(entry.second.getObjStreamNumber());
  for (int number : streams) {
    QPDFObjectHandle stream = Document.getObjectByID(number, 0);
    if (!stream.isStream()) continue;  // qpdf reports it when it gets there
    if (!DecodeCounted(stream, budget, nullptr))
      throw EPdfLimit("Object streams decode to more than " + Mebibytes(budget.Limit) + " for a file of " +
                      std::to_string(FileSize) + " bytes");
  }

  // The page tree: qpdf walks it recursively and copies every page it
  // meets again.
  struct TNode {
    QPDFObjectHandle Node;
    int Depth;
  };
  std::vector<TNode> todo;
  QPDFObjectHandle root = Document.getRoot();
  if (root.isDictionary()) todo.push_back({root.getKey("/Pages"), 0});
  std::set<QPDFObjGen> nodes, pages;
  uint64_t references = 0, repeats = 0;
  while (!todo.empty()) {
    TNode n = todo.back();
    todo.pop_back();
    if (!n.Node.isDictionary()) continue;
    QPDFObjectHandle kids = n.Node.getKey("/Kids");
    const QPDFObjGen id = n.Node.getObjGen();
    if (!kids.isArray()) {
      if (id.isIndirect() && !pages.insert(id).second && ++repeats > kMaxRepeatedPages)
        throw EPdfLimit("The page tree names pages more than " + std::to_string(kMaxRepeatedPages) +
                        " times over");
      continue;
    }
    if (id.isIndirect() && !nodes.insert(id).second) continue;  // a loop: qpdf refuses it
    if (n.Depth >= kMaxPageTreeDepth)
      throw EPdfLimit("The page tree is more than " + std::to_string(kMaxPageTreeDepth) + " levels deep");
    const int count = kids.getArrayNItems();
    references += uint64_t(count);
    if (references > kMaxPageReferences)
      throw EPdfLimit("The page tree holds more than " + std::to_string(kMaxPageReferences) + " entries");
    for (int i = count - 1; i >= 0; --i) todo.push_back({kids.getArrayItem(i), n.Depth + 1});
  }
}

// ---- What a page draws -----------------------------------------------------

namespace {

bool IsWhite(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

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

  // An image's dictionary: its size (counted when it is drawn), its CCITT
  // rows and predictor rows; the pixels its data is for.
  uint64_t CheckImageDictionary(QPDFObjectHandle Dict, bool Drawn) {
    const int64_t w = IntKey(Dict, "/Width", 0), h = IntKey(Dict, "/Height", 0);
    if (Drawn) {
      CheckImageSize(w, h);
    } else if (double(w) * double(h) > double(kMaxImagePixels) || w < 0 || h < 0) {
      CheckImageSize(w, h);
    }
    // CCITT rows and columns come from the decoder's parameters.
    QPDFObjectHandle parms = Dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() > 0) parms = parms.getArrayItem(parms.getArrayNItems() - 1);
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
        } else if (!DecodeCounted(o, Decoded, nullptr)) {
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

// The page's content as poppler runs it: each drawing of a form runs its
// content again, every image drawn (inline ones too) is checked.
class TDrawingWalk : public pdfimages::TContentWalk {
public:
  explicit TDrawingWalk(TPageWalk& Page) : TContentWalk(Page.Content), FPage(Page) {}

protected:
  void Image(QPDFObjectHandle Image) override {
    // An image drawn again adds its pixels only.
    const QPDFObjGen id = Image.getObjGen();
    auto drawn = FPage.ImagesDrawn.find(id);
    if (drawn == FPage.ImagesDrawn.end()) {
      const uint64_t before = FPage.PixelsDrawn;
      FPage.CheckImage(Image, true);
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
  void InlineImage(QPDFObjectHandle Dict, const std::string& Data, QPDFObjGen, size_t) override {
    const uint64_t pixels = FPage.CheckImageDictionary(Dict, true);
    if (!FPage.Coded.Within(Dict, Data, pixels)) throw EPdfLimit(kImageDataTooLarge);
  }
  void ContentCut() override {
    throw EPdfLimit(FPage.Prefix() + "draws content of more than " + Mebibytes(FPage.Content.Limit));
  }

private:
  TPageWalk& FPage;
};

}  // namespace

void CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks) {
  TPageWalk walk(Document, Checks, PageNumber);
  QPDFPageObjectHelper helper(Page);
  QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
  std::set<QPDFObjGen> seen;
  if (resources.isDictionary()) walk.Reach(resources, seen);
  QPDFObjectHandle annots = Page.getKey("/Annots");
  if (annots.isArray()) walk.Reach(annots, seen);
  TDrawingWalk(walk).WalkPage(Page);
}


// ---- Before qpdf reads the file --------------------------------------------
//
// qpdf decodes each cross-reference stream whole while it opens a file (one
// classic section after another may name the same stream again through
// /XRefStm) and keeps an entry for each object it lists; an encryption
// dictionary inside an object stream has that stream decoded whole too. The
// raw bytes are searched for such streams wherever they lie, since an offset
// may point anywhere, and their data decoded here into a counter.

namespace {

constexpr size_t npos = std::string::npos;

struct TRawScan {
  explicit TRawScan(const std::string& AData) : Data(AData) {}
  const std::string& Data;
  uint64_t Work = 0;
  uint64_t WorkLimit = 0;

  void Spend(uint64_t Bytes) {
    Work += Bytes;
    if (Work > WorkLimit)
      throw EPdfLimit("Finding the cross-reference and object streams takes more than " + Mebibytes(WorkLimit) +
                      " of reading for a file of " + std::to_string(Data.size()) + " bytes");
  }
  uint64_t Left() const { return WorkLimit - Work; }

  // The largest value of an object "N G obj <integer>" with the number and
  // generation of Id, -1 when there is none; the file is read for them once.
  std::map<QPDFObjGen, int64_t> Integers;
  bool IntegersRead = false;
  int64_t IntegerObject(QPDFObjGen Id) {
    if (!IntegersRead) {
      IntegersRead = true;
      Spend(Data.size());
      for (size_t at = Data.find("obj"); at != npos; at = Data.find("obj", at + 1)) {
        if (!KeywordAt(at, "obj")) continue;
        // Back over "N G " to the number.
        size_t b = at;
        auto backOver = [&](bool Digits) {
          while (b > 0 && (Digits ? std::isdigit(uint8_t(Data[b - 1])) != 0 : IsWhite(Data[b - 1]))) --b;
        };
        backOver(false);
        const size_t genEnd = b;
        backOver(true);
        const size_t genStart = b;
        backOver(false);
        const size_t numEnd = b;
        backOver(true);
        if (genStart == genEnd || b == numEnd || numEnd == genStart || genEnd - genStart > 9 || numEnd - b > 9)
          continue;
        const size_t value = SkipWhite(at + 3);
        size_t e = value;
        while (e < Data.size() && e - value < 18 && std::isdigit(uint8_t(Data[e]))) ++e;
        if (e == value || (e < Data.size() && !IsWhite(Data[e]) && !IsDelimiter(Data[e]))) continue;
        const QPDFObjGen id(std::stoi(Data.substr(b, numEnd - b)), std::stoi(Data.substr(genStart, genEnd - genStart)));
        const int64_t v = std::stoll(Data.substr(value, e - value));
        int64_t& known = Integers.emplace(id, -1).first->second;
        known = std::max(known, v);
      }
    }
    auto found = Integers.find(Id);
    return found == Integers.end() ? -1 : found->second;
  }

  // Word standing alone at At: white space or a delimiter (or the file's
  // ends) around it.
  bool KeywordAt(size_t At, const char* Word) const {
    const size_t n = std::strlen(Word);
    if (At + n > Data.size() || Data.compare(At, n, Word) != 0) return false;
    if (At > 0 && !IsWhite(Data[At - 1]) && !IsDelimiter(Data[At - 1])) return false;
    return At + n == Data.size() || IsWhite(Data[At + n]) || IsDelimiter(Data[At + n]);
  }

  size_t SkipWhite(size_t At) const {
    while (At < Data.size()) {
      if (IsWhite(Data[At])) {
        ++At;
      } else if (Data[At] == '%') {
        while (At < Data.size() && Data[At] != '\n' && Data[At] != '\r') ++At;
      } else {
        break;
      }
    }
    return At;
  }

  // The position after the dictionary opening at At, npos when it does not
  // close before a "stream" keyword or the end.
  size_t DictionaryEnd(size_t At) {
    const size_t n = Data.size(), stop = At + size_t(std::min<uint64_t>(Left(), n - At));
    size_t i = At;
    int depth = 0;
    auto done = [&](size_t Result) {
      Spend(i - At);
      return Result;
    };
    while (i < stop) {
      const char c = Data[i];
      if (c == '<' && i + 1 < n && Data[i + 1] == '<') {
        ++depth;
        i += 2;
      } else if (c == '>' && i + 1 < n && Data[i + 1] == '>') {
        i += 2;
        if (--depth == 0) return done(i);
      } else if (c == '(') {
        int level = 0;
        for (; i < stop; ++i) {
          if (Data[i] == '\\') {
            ++i;
          } else if (Data[i] == '(') {
            ++level;
          } else if (Data[i] == ')' && --level == 0) {
            ++i;
            break;
          }
        }
      } else if (c == '<') {
        while (i < stop && Data[i] != '>') ++i;
        ++i;
      } else if (c == '%') {
        while (i < stop && Data[i] != '\n' && Data[i] != '\r') ++i;
      } else if (c == 's' && KeywordAt(i, "stream")) {
        return done(npos);
      } else {
        ++i;
      }
    }
    i = std::min(i, stop);
    if (stop < n) Spend(Left() + 1);  // raises
    return done(npos);
  }
};

struct TRawStream {
  QPDFObjectHandle Dict;
  size_t DataStart = 0, DataEnd = 0;
};

// The stream whose dictionary holds the text at Inside: the object of one of
// the "obj" keywords before it whose dictionary encloses it and is followed
// by "stream"; false when there is none or it was found before (Counted).
// Ends is the dictionary ends found so far, by their starts.
bool FindEnclosingStream(TRawScan& Scan, QPDF& Scratch, size_t Inside, std::map<size_t, size_t>& Ends,
                         std::set<size_t>& Counted, TRawStream& Found) {
  const std::string& d = Scan.Data;
  size_t from = Inside;
  // A dictionary's strings may hold " obj " to hide it: the keywords before
  // are tried in turn, a few at most.
  for (int attempt = 0; attempt < 16 && from > 0; ++attempt) {
    const size_t at = d.rfind("obj", from - 1);
    Scan.Spend(from - (at == npos ? 0 : at));
    if (at == npos) return false;
    from = at;
    if (!Scan.KeywordAt(at, "obj")) continue;
    const size_t open = Scan.SkipWhite(at + 3);
    if (open + 1 >= d.size() || d[open] != '<' || d[open + 1] != '<') continue;
    auto known = Ends.find(open);
    const size_t close = known != Ends.end() ? known->second : (Ends[open] = Scan.DictionaryEnd(open));
    if (close == npos || close <= Inside) continue;
    if (!Counted.insert(open).second) return false;
    const size_t keyword = Scan.SkipWhite(close);
    if (!Scan.KeywordAt(keyword, "stream")) return false;
    size_t start = keyword + 6;
    if (start < d.size() && d[start] == '\r') ++start;
    if (start < d.size() && d[start] == '\n') ++start;
    try {
      Found.Dict = QPDFObjectHandle::parse(&Scratch, d.substr(open, close - open), "stream dictionary");
    } catch (const std::exception&) {
      return false;  // qpdf cannot read it either
    }
    if (!Found.Dict.isDictionary()) return false;
    Found.DataStart = start;
    // The stored data: qpdf takes /Length when "endstream" follows it and
    // looks for "endstream" otherwise; the longer of the two stretches is
    // counted (what a stretch decodes to is never less than what a shorter
    // one does). An indirect /Length counts as the largest integer object
    // of its number.
    const size_t endstream = d.find("endstream", start);
    Found.DataEnd = endstream == npos ? d.size() : endstream;
    Scan.Spend(Found.DataEnd - start);
    QPDFObjectHandle length = Found.Dict.getKey("/Length");
    int64_t stored = -1;
    if (length.isIndirect()) {
      stored = Scan.IntegerObject(length.getObjGen());
    } else if (length.isInteger()) {
      stored = length.getIntValue();
    }
    if (stored >= 0 && uint64_t(stored) <= d.size() - start)
      Found.DataEnd = std::max(Found.DataEnd, start + size_t(stored));
    return true;
  }
  return false;
}

// Stored data handed to qpdf's decoders in place, a piece at a time, so
// that a counter can stop them.
class TRawData : public QPDFObjectHandle::StreamDataProvider {
public:
  TRawData(const std::string& Data, size_t Start, size_t End) : FData(Data), FStart(Start), FEnd(End) {}
  void provideStreamData(QPDFObjGen const&, Pipeline* Out) override {
    for (size_t at = FStart; at < FEnd; at += kPiece)
      Out->write(reinterpret_cast<const unsigned char*>(FData.data()) + at, std::min(kPiece, FEnd - at));
    Out->finish();
  }

private:
  static constexpr size_t kPiece = 1 << 16;
  const std::string& FData;
  size_t FStart, FEnd;
};

bool NamesIndirectly(QPDFObjectHandle Value) {
  if (Value.isIndirect()) return true;
  if (Value.isArray())
    for (int i = 0; i < Value.getArrayNItems(); ++i)
      if (Value.getArrayItem(i).isIndirect()) return true;
  return false;
}

// Bytes of one cross-reference entry by the stream's /W, 1 when it gives
// none (qpdf refuses fields wider than 8 bytes before decoding).
uint64_t EntryBytes(QPDFObjectHandle Dict) {
  QPDFObjectHandle w = Dict.getKey("/W");
  if (!w.isArray() || w.isIndirect()) return 1;
  uint64_t sum = 0;
  for (int i = 0; i < w.getArrayNItems() && i < 3; ++i) {
    QPDFObjectHandle field = w.getArrayItem(i);
    if (field.isInteger() && !field.isIndirect()) sum += uint64_t(std::clamp<int64_t>(field.getIntValue(), 0, 8));
  }
  return std::max<uint64_t>(sum, 1);
}

size_t CountOf(const std::string& Data, const char* Text) {
  size_t count = 0;
  for (size_t at = Data.find(Text); at != npos; at = Data.find(Text, at + 1)) ++count;
  return count;
}

}  // namespace

void CheckFileStreams(const std::string& Data) {
  const uint64_t size = Data.size();
  TRawScan scan{Data};
  scan.WorkLimit = kMinScanBytes + size * kScanRatio;
  const uint64_t maxEntries = std::clamp<uint64_t>(size / kFileBytesPerXRefEntry, kMinXRefEntries, kMaxXRefEntries);
  TBudget objects{0, std::min<uint64_t>(kMaxObjectStreamBytes,
                                        std::max<uint64_t>(kMinObjectStreamBytes, size * kObjectStreamRatio))};
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  // Every classic section naming a hybrid file's stream has it decoded again.
  const uint64_t repeats = CountOf(Data, "/XRefStm");
  std::vector<size_t> places;
  for (const char* type : {"/XRef", "/ObjStm"}) {
    const size_t n = std::strlen(type);
    for (size_t at = Data.find(type); at != npos; at = Data.find(type, at + 1))
      if (at + n == Data.size() || IsWhite(Data[at + n]) || IsDelimiter(Data[at + n])) places.push_back(at);
  }
  scan.Spend(size * 3);
  std::sort(places.begin(), places.end());
  std::map<size_t, size_t> ends;
  std::set<size_t> counted;
  uint64_t entries = 0, largest = 0;
  auto refuseEntries = [&] {
    throw EPdfLimit("Cross-reference streams list more than " + std::to_string(maxEntries) +
                    " objects for a file of " + std::to_string(size) + " bytes");
  };
  for (size_t at : places) {
    TRawStream found;
    if (!FindEnclosingStream(scan, scratch, at, ends, counted, found)) continue;
    QPDFObjectHandle type = found.Dict.getKey("/Type");
    const bool xref = type.isNameAndEquals("/XRef");
    if (!xref && !type.isNameAndEquals("/ObjStm")) continue;
    if (NamesIndirectly(found.Dict.getKey("/Filter")) || NamesIndirectly(found.Dict.getKey("/DecodeParms")))
      throw EPdfLimit(std::string(xref ? "A cross-reference" : "An object") + " stream names its filters indirectly");
    scan.Spend(found.DataEnd - found.DataStart);
    QPDFObjectHandle stream = scratch.newStream();
    stream.replaceStreamData(std::make_shared<TRawData>(Data, found.DataStart, found.DataEnd),
                             found.Dict.getKey("/Filter"), found.Dict.getKey("/DecodeParms"));
    if (xref) {
      const uint64_t width = EntryBytes(found.Dict);
      TBudget decoded{0, (maxEntries - entries) * width + width};
      if (!DecodeCounted(stream, decoded, nullptr)) refuseEntries();
      const uint64_t listed = (decoded.Used + width - 1) / width;
      entries += listed;
      largest = std::max(largest, listed);
      if (entries > maxEntries) refuseEntries();
    } else if (!DecodeCounted(stream, objects, nullptr)) {
      throw EPdfLimit("Object streams decode to more than " + Mebibytes(objects.Limit) + " for a file of " +
                      std::to_string(size) + " bytes");
    }
  }
  if (double(entries) + double(repeats) * double(largest) > double(maxEntries)) refuseEntries();
}

}  // namespace pdflimits
}  // namespace newvcl32
