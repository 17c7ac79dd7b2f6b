// Bounds on the work a PDF may ask of the PDF component. A few bytes of PDF
// can name an image of a million pixels square, a stream that inflates to
// gigabytes or a page tree that repeats one page a million times; qpdf and
// poppler would do all of that work. Everything here is read from the
// document before the work, so that a refusal costs at most the budget it
// names. What qpdf does while it reads the file itself (cross-reference and
// object streams, repairs) is held by the worker's cap (formats/PdfWorker.h).
//
//   EPdfLimit              the refusal, with a text naming what was refused
//   DecodeCounted          a stream's data decoded against a running budget
//   CheckPredictors        predictor rows of a stream's filters
//   CheckDocumentBounds    object streams and the page tree, when loading
//   CheckPageDrawing       what a page draws, before poppler renders it
#include <algorithm>
#include <cctype>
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

#include "formats/PdfComponentImpl.h"
#include "platform/Exceptions.h"

namespace newvcl32 {
namespace pdflimits {

namespace {

// Counts decoded bytes against a budget (keeping them when asked); beyond
// it the decoding is stopped.
class TCountingPipeline : public Pipeline {
public:
  TCountingPipeline(TBudget& Budget, std::string* Keep) : Pipeline("counted", nullptr), FBudget(Budget), FKeep(Keep) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > FBudget.Limit - FBudget.Used) {
      Overflow = true;
      throw std::length_error("decoded data beyond its budget");
    }
    FBudget.Used += len;
    if (FKeep) FKeep->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool Overflow = false;

private:
  TBudget& FBudget;
  std::string* FKeep;
};

int64_t IntOf(QPDFObjectHandle Dict, const char* Key, int64_t Default) {
  if (!Dict.isDictionary()) return Default;
  QPDFObjectHandle v = Dict.getKey(Key);
  if (v.isInteger()) return v.getIntValue();
  if (v.isReal()) {
    const double d = v.getNumericValue();
    return d > 9e18 ? INT64_MAX : d < -9e18 ? INT64_MIN : int64_t(d);
  }
  return Default;
}

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

}  // namespace

bool DecodeCounted(QPDFObjectHandle Stream, TBudget& Budget, std::string* Keep) {
  CheckPredictors(Stream.getDict(), kMaxPredictorRow);
  TCountingPipeline pipe(Budget, Keep);
  try {
    Stream.pipeStreamData(&pipe, nullptr, 0, qpdf_dl_specialized, true, false);
  } catch (const std::length_error&) {
  } catch (const std::exception&) {
    // Damaged data decodes as far as it goes, as the readers take it.
  }
  return !pipe.Overflow;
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
    if (!p.isDictionary() || IntOf(p, "/Predictor", 1) <= 1) continue;
    const int64_t columns = IntOf(p, "/Columns", 1), colors = IntOf(p, "/Colors", 1),
                  bits = IntOf(p, "/BitsPerComponent", 8);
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
  TBudget Content{0, kMaxPageContentBytes};  // content executed, forms each time drawn
  TBudget Decoded{0, kMaxPageDecodedBytes};  // every other stream the page reaches, once
  uint64_t PixelsDrawn = 0;
  std::set<QPDFObjGen> ImagesChecked;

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

  // An image stream: its size and, once, what its own decoders refuse.
  void CheckImage(QPDFObjectHandle Image, bool Drawn) {
    QPDFObjectHandle dict = Image.getDict();
    const int64_t w = IntOf(dict, "/Width", 0), h = IntOf(dict, "/Height", 0);
    if (Drawn) {
      CheckImageSize(w, h);
    } else if (double(w) * double(h) > double(kMaxImagePixels) || w < 0 || h < 0) {
      CheckImageSize(w, h);
    }
    if (Image.getObjGen().isIndirect() && !ImagesChecked.insert(Image.getObjGen()).second) return;
    // CCITT rows and columns come from the decoder's parameters.
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() > 0) parms = parms.getArrayItem(parms.getArrayNItems() - 1);
    if (parms.isDictionary() && (parms.hasKey("/Columns") || parms.hasKey("/Rows")) &&
        IntOf(parms, "/Predictor", 1) <= 1) {
      const int64_t columns = IntOf(parms, "/Columns", 1728), rows = IntOf(parms, "/Rows", h);
      if (double(columns) * double(std::max<int64_t>(rows, 0)) > double(kMaxImagePixels) || columns < 0)
        throw EPdfLimit(Prefix() + "draws coded data of " + std::to_string(columns) + " x " + std::to_string(rows) +
                        " pixels, more than the " + std::to_string(kMaxImagePixels) + " pixels allowed");
    }
    CheckPredictors(dict, std::max<uint64_t>(kMaxPredictorRow, uint64_t(std::max<int64_t>(w, 0)) * 8));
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

  QPDFObjectHandle Lookup(QPDFObjectHandle Resources, const char* Category, const std::string& Name) {
    if (!Resources.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle table = Resources.getKey(Category);
    return table.isDictionary() ? table.getKey(Name) : QPDFObjectHandle::newNull();
  }

  // Content bytes as poppler executes them: each drawing of a form runs its
  // content again.
  void Run(const std::string& Content, QPDFObjectHandle Resources, int Depth) {
    const size_t n = Content.size();
    std::string lastName;
    size_t i = 0;
    auto word = [&](size_t from) {
      size_t j = from;
      while (j < n && !IsWhite(Content[j]) && !IsDelimiter(Content[j])) ++j;
      return j;
    };
    while (i < n) {
      const char c = Content[i];
      if (IsWhite(c)) {
        ++i;
      } else if (c == '%') {
        while (i < n && Content[i] != '\n' && Content[i] != '\r') ++i;
      } else if (c == '(') {
        int level = 0;
        for (; i < n; ++i) {
          if (Content[i] == '\\') {
            ++i;
          } else if (Content[i] == '(') {
            ++level;
          } else if (Content[i] == ')' && --level == 0) {
            ++i;
            break;
          }
        }
      } else if (c == '/') {
        const size_t j = word(i + 1);
        lastName = "/" + Content.substr(i + 1, j - i - 1);
        i = j;
      } else if (IsDelimiter(c)) {
        ++i;
      } else {
        const size_t j = word(i);
        const std::string op = Content.substr(i, j - i);
        i = j;
        if (op == "Do") {
          Draw(Lookup(Resources, "/XObject", lastName), Resources, Depth);
        } else if (op == "BI") {
          i = InlineImage(Content, i);
        }
      }
    }
  }

  // The inline image from after BI: its size checked, the position after
  // its EI returned.
  size_t InlineImage(const std::string& Content, size_t At) {
    const size_t n = Content.size();
    size_t id = Content.find("ID", At);
    while (id != std::string::npos && !((id == 0 || IsWhite(Content[id - 1]) || IsDelimiter(Content[id - 1])) &&
                                        (id + 2 >= n || IsWhite(Content[id + 2]))))
      id = Content.find("ID", id + 2);
    if (id == std::string::npos) return n;
    // Keys of the dictionary between BI and ID, with their values.
    const std::string head = Content.substr(At, id - At);
    auto value = [&](const char* longKey, const char* shortKey) -> int64_t {
      for (const char* key : {longKey, shortKey}) {
        size_t k = 0;
        while ((k = head.find(key, k)) != std::string::npos) {
          const size_t after = k + std::strlen(key);
          if (after < head.size() && !IsWhite(head[after]) && !IsDelimiter(head[after])) {
            k = after;
            continue;
          }
          return std::strtoll(head.c_str() + after, nullptr, 10);
        }
      }
      return 1;
    };
    CheckImageSize(value("/Width", "/W"), value("/Height", "/H"));
    // The data runs to an EI between white space, as poppler finds it.
    size_t e = id + 3;
    while ((e = Content.find("EI", e)) != std::string::npos) {
      if (IsWhite(Content[e - 1]) && (e + 2 >= n || IsWhite(Content[e + 2]) || IsDelimiter(Content[e + 2])))
        return e + 2;
      e += 2;
    }
    return n;
  }

  void Draw(QPDFObjectHandle XObject, QPDFObjectHandle Resources, int Depth) {
    if (!XObject.isStream()) return;
    QPDFObjectHandle dict = XObject.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
      CheckImage(XObject, true);
    } else if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
      if (Depth >= kMaxFormDepth)
        throw EPdfLimit(Prefix() + "nests forms more than " + std::to_string(kMaxFormDepth) + " deep");
      std::string content;
      if (!DecodeCounted(XObject, Content, &content))
        throw EPdfLimit(Prefix() + "draws content of more than " + Mebibytes(Content.Limit));
      QPDFObjectHandle own = dict.getKey("/Resources");
      Run(content, own.isDictionary() ? own : Resources, Depth + 1);
    }
  }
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
  QPDFObjectHandle contents = Page.getKey("/Contents");
  std::vector<QPDFObjectHandle> parts;
  if (contents.isStream()) parts.push_back(contents);
  if (contents.isArray())
    for (int i = 0; i < contents.getArrayNItems(); ++i) parts.push_back(contents.getArrayItem(i));
  // Poppler runs the parts as one stream.
  std::string content;
  for (QPDFObjectHandle part : parts) {
    if (!part.isStream()) continue;
    if (!DecodeCounted(part, walk.Content, &content))
      throw EPdfLimit(walk.Prefix() + "draws content of more than " + Mebibytes(walk.Content.Limit));
    content += '\n';
  }
  walk.Run(content, resources, 0);
}

}  // namespace pdflimits
}  // namespace newvcl32
