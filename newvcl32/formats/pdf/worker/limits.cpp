// Bounds on the work a PDF may ask of the PDF component. A few bytes of PDF
// can name an image of a million pixels square, a stream that inflates to
// gigabytes or a page tree that repeats one page a million times; qpdf and
// poppler would do all of that work. Everything here is read from the
// document before the work, so that a refusal costs at most the budget it
// names. What qpdf does while it reads the file itself (cross-reference and
// object streams, repairs) is held by the worker's cap (formats/pdf/PdfWorker.h);
// what a page draws is checked by formats/pdf/worker/drawing_checks.cpp.
//
//   EPdfLimit              the refusal, with a text naming what was refused
//   EncodedLimit           the bound of an image's data before its decoder
//   TBudgetPipeline, DecodeCounted   a stream's data decoded against a
//                          running budget
//   CountInnerStages       the output of each filter of a chain but the last
//                          counted against a budget
//   IntKey                 a dictionary's integer, clamped
//   CheckAnnotationCount   a page's annotations, counted
//   CheckPredictors        predictor rows of a stream's filters
//   CheckDocumentBounds    objects, object streams and the page tree, when
//                          loading (the tree read through
//                          formats/pdf/worker/PdfPageTree.h, its pages
//                          counted), and the bytes read token by token then
//                          (formats/pdf/worker/PdfCountedSource.h)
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
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "formats/pdf/worker/PdfCountedSource.h"
#include "formats/pdf/worker/PdfImages.h"
#include "formats/pdf/worker/PdfLimitChecks.h"
#include "formats/pdf/worker/PdfPageTree.h"
#include "formats/pdf/PdfLimits.h"
#include "platform/Exceptions.h"

namespace newvcl32 {
namespace pdflimits {

namespace {

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

// An object stream's decoded bytes counted against a budget, and the values
// qpdf would make of them (numbers, names, strings, keywords, arrays,
// dictionaries: one object each, a reference three), read as its lexer
// reads them without keeping them. The bytes themselves are kept in Keep,
// when given, as long as they come to at most KeepMax (Kept tells).
class TObjectStreamCount : public TBudgetPipeline {
public:
  TObjectStreamCount(TBudget& Budget, std::string* Keep = nullptr, size_t KeepMax = 0)
      : TBudgetPipeline(Budget, nullptr), FKeep(Keep), FKeepMax(KeepMax) {
    if (FKeep) FKeep->clear();
  }
  void write(unsigned char const* data, size_t len) override {
    TBudgetPipeline::write(data, len);
    for (size_t i = 0; i < len; ++i) Take(data[i]);
    if (!FKeep || !Kept) return;
    if (FKeep->size() + len > FKeepMax) {
      Kept = false;
      FKeep->clear();
      return;
    }
    FKeep->append(reinterpret_cast<const char*>(data), len);
  }
  uint64_t Values = 0;
  bool Kept = true;

private:
  enum TState { sBetween, sRegular, sComment, sString, sStringEscape, sHex, sAngle };
  static bool IsWhite(unsigned char c) { return IsPdfWhite(c); }
  static bool IsDelimiter(unsigned char c) { return IsPdfDelimiter(c); }
  void Take(unsigned char c) {
    switch (FState) {
      case sComment:
        if (c == '\n' || c == '\r') FState = sBetween;
        return;
      case sString:
        if (c == '\\') FState = sStringEscape;
        else if (c == '(') ++FDepth;
        else if (c == ')' && --FDepth == 0) FState = sBetween;
        return;
      case sStringEscape:
        FState = sString;
        return;
      case sHex:
        if (c == '>') FState = sBetween;
        return;
      case sAngle:
        // "<<" opens a dictionary, anything else a hexadecimal string.
        FState = c == '<' ? sBetween : c == '>' ? sBetween : sHex;
        return;
      case sRegular:
        if (!IsWhite(c) && !IsDelimiter(c)) return;
        FState = sBetween;
        break;
      case sBetween:
        break;
    }
    if (IsWhite(c) || c == ')' || c == '>' || c == ']' || c == '}') return;
    ++Values;
    if (c == '%') {
      --Values;
      FState = sComment;
    } else if (c == '(') {
      FState = sString;
      FDepth = 1;
    } else if (c == '<') {
      FState = sAngle;
    } else if (c == '[' || c == '{') {
      FState = sBetween;
    } else {
      FState = sRegular;  // a number, a keyword, or a name after its slash
    }
  }
  TState FState = sBetween;
  uint64_t FDepth = 0;
  std::string* FKeep;
  size_t FKeepMax;
};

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

bool CountInnerStages(QPDFObjectHandle Stream, qpdf_stream_decode_level_e Level, TBudget& Budget) {
  QPDFObjectHandle dict = Stream.getDict();
  QPDFObjectHandle filters = dict.getKey("/Filter");
  if (!filters.isArray() || filters.getArrayNItems() < 2) return true;
  // A chain qpdf cannot undo whole is handed on as stored, at no cost.
  if (!Stream.pipeStreamData(nullptr, 0, Level, true, false)) return true;
  // Parameters as qpdf pairs them with the filters: an array one for each,
  // anything else the same for all.
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  const int count = filters.getArrayNItems();
  if (parms.isArray() && parms.getArrayNItems() != count) return true;
  std::string data;
  {
    Pl_String stored("stored", nullptr, data);
    try {
      Stream.pipeStreamData(&stored, 0, qpdf_dl_none, true, false);
    } catch (const std::exception&) {
    }
  }
  // Each stage is decoded whole before the next, from a scratch stream of
  // its own: qpdf pipes a chain's stages into one another, and the last
  // one's output is all a counting pipe at the end could see.
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  QPDFObjectHandle stage = QPDFObjectHandle::newStream(&scratch);
  std::string out;
  for (int i = 0; i + 1 < count; ++i) {
    // Arrays of their own: the scratch document takes no object of the
    // document into its own dictionary.
    QPDFObjectHandle filter = QPDFObjectHandle::newArray(), parm = QPDFObjectHandle::newArray();
    filter.appendItem(filters.getArrayItem(i));
    parm.appendItem(parms.isArray() ? parms.getArrayItem(i) : parms.isDictionary() ? parms : QPDFObjectHandle::newNull());
    stage.replaceStreamData(data, filter, parm);
    out.clear();
    TBudgetPipeline pipe(Budget, &out);
    try {
      stage.pipeStreamData(&pipe, 0, Level, true, false);
    } catch (const std::exception&) {
      // Damaged data: the next stage reads what this one gave before it
      // stopped, as it would in the chain.
    }
    if (pipe.Overflow) return false;
    data.swap(out);
  }
  return true;
}

bool DecodeCounted(QPDFObjectHandle Stream, TBudget& Budget, std::string* Keep, bool* Decoded) {
  CheckPredictors(Stream.getDict(), kMaxPredictorRow);
  if (!CountInnerStages(Stream, qpdf_dl_specialized, Budget)) {
    if (Decoded) *Decoded = true;
    return false;
  }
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

void CheckAnnotationCount(QPDFObjectHandle Page, const std::string& Named) {
  QPDFObjectHandle annots = Page.getKey("/Annots");
  if (annots.isArray() && size_t(annots.getArrayNItems()) > kMaxCopiedAnnotations)
    throw EPdfLimit(Named + " has more than " + std::to_string(kMaxCopiedAnnotations) + " annotations");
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
  QPDFObjectHandle parms = Dict.getKey("/DecodeParms");
  std::vector<QPDFObjectHandle> all;
  if (parms.isDictionary()) all.push_back(parms);
  if (parms.isArray())
    for (int i = 0; i < parms.getArrayNItems() && i < 64; ++i) all.push_back(parms.getArrayItem(i));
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

namespace {

void CheckBounds(QPDF& Document, uint64_t FileSize, TPageTreeFacts* Tree);

}  // namespace

void CheckDocumentBounds(QPDF& Document, uint64_t FileSize, TPageTreeFacts* Tree) {
  // The objects read here are counted by the document's source: a failure
  // after it refused (an object qpdf took for damaged) follows from that.
  CheckTokenAllowance(Document);
  try {
    CheckBounds(Document, FileSize, Tree);
  } catch (...) {
    CheckTokenAllowance(Document);
    throw;
  }
  CheckTokenAllowance(Document);
}

namespace {

void CheckBounds(QPDF& Document, uint64_t FileSize, TPageTreeFacts* Tree) {
  // Objects: qpdf has read an entry for each, and keeps it.
  const std::map<QPDFObjGen, QPDFXRefEntry>& table = Document.getXRefTable();
  if (table.size() > kMaxObjects)
    throw EPdfLimit("The document has more than " + std::to_string(kMaxObjects) + " objects");
  // Object streams: qpdf decodes one whole when it needs any object of it.
  // A file's size buys at most the ceilings, whatever it is (a hole in a
  // file costs nothing to store).
  FileSize = std::min(FileSize, kMaxDocumentBytes);
  TBudget budget{0, std::min<uint64_t>(kMaxObjectStreamBytes,
                                       std::max<uint64_t>(kMinObjectStreamBytes, FileSize * kObjectStreamRatio))};
  // What qpdf makes of them when it first needs one of their objects: an
  // object for each value, each of them a hundred bytes and more.
  const uint64_t values =
      std::min(kMaxObjectStreamValues, std::max(kMinObjectStreamValues, FileSize * kObjectStreamValueRatio));
  uint64_t counted = 0;
  std::set<int> streams;
  for (const auto& entry : table)
    if (entry.second.getType() == 2) streams.insert(entry.second.getObjStreamNumber());
  if (streams.size() > kMaxObjectStreams)
    throw EPdfLimit("The document's objects lie in more than " + std::to_string(kMaxObjectStreams) +
                    " object streams");
  // The page tree's objects are read from the streams' data as counted
  // here (the pages' objects kept for it), not parsed whole by qpdf.
  TPageTreeReader reader(Document, table);
  std::string data;
  for (int number : streams) {
    QPDFObjectHandle stream = Document.getObjectByID(number, 0);
    if (!stream.isStream()) continue;  // qpdf reports it when it gets there
    CheckPredictors(stream.getDict(), kMaxPredictorRow);
    TObjectStreamCount count(budget, &data, TPageTreeReader::kHeldBytes);
    bool whole = false;
    if (CountInnerStages(stream, qpdf_dl_specialized, budget)) {
      try {
        whole = stream.pipeStreamData(&count, nullptr, 0, qpdf_dl_specialized, true, false);
      } catch (const std::length_error&) {
      } catch (const std::exception&) {
        // Damaged data: qpdf reports it when it gets there.
      }
    } else {
      count.Overflow = true;
    }
    if (whole && count.Kept && !count.Overflow) reader.KeepPageObjects(number, stream, data);
    if (count.Overflow)
      throw EPdfLimit("Object streams decode to more than " + Mebibytes(budget.Limit) + " for a file of " +
                      std::to_string(FileSize) + " bytes");
    counted += count.Values;
    if (counted > values)
      throw EPdfLimit("Object streams hold more than " + std::to_string(values) + " values for a file of " +
                      std::to_string(FileSize) + " bytes");
  }

  // The page tree: qpdf walks it recursively and copies every page it
  // meets again. Its entries are counted before their objects are read
  // (each costs qpdf a read of its object): the count decides, not the
  // time the reading took. The objects are read from their streams' data
  // where they are written plainly (qpdf would parse their whole streams
  // for them), by qpdf otherwise: the walk sees what qpdf's objects say.
  // Streams whose objects were not kept are decoded again, at most once
  // over in all.
  reader.SetDecodeAllowance(budget.Used);
  struct TNode {
    QPDFObjGen Id;            // indirect: the object Id
    QPDFObjectHandle Direct;  // otherwise this object
    int Depth;
  };
  std::vector<TNode> todo;
  QPDFObjectHandle root = Document.getRoot();
  if (root.isDictionary()) {
    QPDFObjectHandle top = root.getKey("/Pages");
    if (top.isIndirect()) todo.push_back({top.getObjGen(), QPDFObjectHandle(), 0});
    else todo.push_back({QPDFObjGen(), top, 0});
  }
  // Whether the tree is one qpdf lists as it stands (TPageTreeFacts), and
  // its pages then.
  const size_t warnings = Document.numWarnings();
  bool plain = !todo.empty();
  int64_t leaves = 0;
  std::set<QPDFObjGen> nodes, pages;
  uint64_t references = 0, repeats = 0;
  while (!todo.empty()) {
    const TNode n = todo.back();
    todo.pop_back();
    const bool isRoot = n.Depth == 0;
    const TTreeObject object = n.Id.isIndirect() ? reader.Read(n.Id) : TTreeObject::FromHandle(n.Direct);
    if (!object.Dictionary) {
      plain = false;
      continue;
    }
    const QPDFObjGen id = n.Id;
    if (!object.KidsArray) {
      if (isRoot || object.HasKidsKey || object.Type != "/Page" || !id.isIndirect()) plain = false;
      ++leaves;
      if (id.isIndirect() && !pages.insert(id).second) {
        plain = false;
        if (++repeats > kMaxRepeatedPages)
          throw EPdfLimit("The page tree names pages more than " + std::to_string(kMaxRepeatedPages) +
                          " times over");
      }
      continue;
    }
    if (id.isIndirect() && !nodes.insert(id).second) {  // a loop: qpdf refuses it
      plain = false;
      continue;
    }
    if (object.Type != "/Pages" || !id.isIndirect() || (isRoot && object.HasParent)) plain = false;
    if (n.Depth >= kMaxPageTreeDepth)
      throw EPdfLimit("The page tree is more than " + std::to_string(kMaxPageTreeDepth) + " levels deep");
    const size_t count = object.Kids.size();
    references += uint64_t(count);
    if (references > kMaxPageReferences)
      throw EPdfLimit("The page tree holds more than " + std::to_string(kMaxPageReferences) + " entries");
    for (size_t i = count; i-- > 0;) {
      const TTreeKid& kid = object.Kids[i];
      todo.push_back({kid.Id, kid.Direct, n.Depth + 1});
    }
  }
  if (Tree) {
    Tree->Pages = plain && Document.numWarnings() == warnings ? leaves : -1;
    Tree->ReadFromStreams = reader.ReadFromStreams;
    Tree->ReadByQpdf = reader.ReadByQpdf;
  }
}

}  // namespace

}  // namespace pdflimits
}  // namespace newvcl32
