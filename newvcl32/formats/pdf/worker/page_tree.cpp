// The page tree read for the opening's checks and page count
// (formats/pdf/worker/PdfPageTree.h).
//
//   TPlainReader       one object of an object stream's data, read when it
//                      is a dictionary written plainly: its /Kids, /Type and
//                      /Parent, every other value only skipped
//   TTreeObject::FromHandle   the same of an object qpdf read
//   ReadObjectList     the list of objects at an object stream's start
//   TPageTreeReader    objects read from their streams' data (the pages'
//                      kept from the opening's count, others decoded again
//                      within an allowance), or by qpdf
#include "formats/pdf/worker/PdfPageTree.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "formats/pdf/worker/PdfLimitChecks.h"

namespace newvcl32 {
namespace pdflimits {

namespace {

// Reads the dictionary at the start of its bytes as qpdf's parser reads
// it, and gives up (false) on anything qpdf might read otherwise or warn
// about: a comment, a name with #, a key given twice, a keyword other than
// true, false, null and the R of a reference, a number qpdf could not take
// as one, an indirect /Kids or /Type, data that ends within the object.
// What it takes is read as qpdf would read it; what it gives up on, qpdf
// reads.
class TPlainReader {
public:
  TPlainReader(const char* At, const char* End) : p(At), e(End) {}

  bool TopDictionary(TTreeObject& Out) {
    SkipWhite();
    if (e - p < 2 || p[0] != '<' || p[1] != '<') return false;
    p += 2;
    Out = TTreeObject();
    Out.Dictionary = true;
    return Dictionary(1, &Out);
  }

private:
  enum TKind { kOther, kInteger, kName, kReference, kNull };
  // Nesting beyond this is left to qpdf (its own bound lies far above).
  static constexpr int kMaxDepth = 64;

  static bool White(unsigned char c) { return IsPdfWhite(c); }
  static bool Delimiter(unsigned char c) { return IsPdfDelimiter(c); }
  static bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool HexDigit(unsigned char c) {
    return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  void SkipWhite() {
    while (p < e && White(static_cast<unsigned char>(*p))) ++p;
  }
  // The run of regular characters at p: a number, a keyword or a name's
  // text.
  std::string_view Regular() {
    const char* s = p;
    while (p < e && !White(static_cast<unsigned char>(*p)) && !Delimiter(static_cast<unsigned char>(*p))) ++p;
    return std::string_view(s, size_t(p - s));
  }
  static bool Unsigned(std::string_view S, size_t MaxDigits) {
    if (S.empty() || S.size() > MaxDigits) return false;
    for (char c : S)
      if (!Digit(static_cast<unsigned char>(c))) return false;
    return true;
  }
  static int64_t Value(std::string_view S) {
    int64_t v = 0;
    for (char c : S) v = v * 10 + (c - '0');
    return v;
  }
  // 1 for an integer, 2 for a real, 0 for neither, as qpdf's tokenizer
  // takes them (integers of at most 18 digits).
  static int Number(std::string_view S) {
    size_t i = S.empty() || (S[0] != '+' && S[0] != '-') ? 0 : 1;
    size_t digits = 0, dots = 0;
    for (; i < S.size(); ++i) {
      if (Digit(static_cast<unsigned char>(S[i]))) ++digits;
      else if (S[i] == '.') ++dots;
      else return 0;
    }
    if (digits == 0 || dots > 1) return 0;
    if (dots == 1) return 2;
    return digits <= 18 ? 1 : 0;
  }

  // One value; Name and Ref are set for a name and a reference, Items
  // (when given) takes an array's references, AllReferences false when
  // an item is anything else.
  bool Object(int Depth, TKind& Kind, std::string_view* Name, QPDFObjGen* Ref, std::vector<TTreeKid>* Items,
              bool* AllReferences) {
    Kind = kOther;
    if (Depth > kMaxDepth) return false;
    SkipWhite();
    if (p >= e) return false;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/') {
      ++p;
      const std::string_view name = Regular();
      if (name.empty() || name.find('#') != std::string_view::npos) return false;
      Kind = kName;
      if (Name) *Name = name;
      return true;
    }
    if (c == '(') {
      ++p;
      int open = 1;
      while (p < e) {
        const char ch = *p++;
        if (ch == '\\') {
          if (p >= e) return false;
          ++p;
        } else if (ch == '(') {
          ++open;
        } else if (ch == ')' && --open == 0) {
          return true;
        }
      }
      return false;
    }
    if (c == '<') {
      if (e - p >= 2 && p[1] == '<') {
        p += 2;
        return Dictionary(Depth + 1, nullptr);
      }
      ++p;
      while (p < e) {
        const unsigned char ch = static_cast<unsigned char>(*p++);
        if (ch == '>') return true;
        if (!HexDigit(ch) && !White(ch)) return false;
      }
      return false;
    }
    if (c == '[') {
      ++p;
      return Array(Depth + 1, Items, AllReferences);
    }
    if (Delimiter(c)) return false;
    const std::string_view token = Regular();
    if (token == "true" || token == "false") return true;
    if (token == "null") {
      Kind = kNull;
      return true;
    }
    const int number = Number(token);
    if (number == 0) return false;
    if (number == 1 && Unsigned(token, 10)) {
      // "N G R": a reference, as qpdf's parser makes one of two integers
      // before R.
      const char* back = p;
      SkipWhite();
      const std::string_view generation = Regular();
      SkipWhite();
      if (Unsigned(generation, 5) && p < e && *p == 'R' &&
          (e - p == 1 || White(static_cast<unsigned char>(p[1])) || Delimiter(static_cast<unsigned char>(p[1])))) {
        ++p;
        const int64_t object = Value(token), gen = Value(generation);
        if (object < 1 || object > INT_MAX || gen > 65535) return false;
        Kind = kReference;
        if (Ref) *Ref = QPDFObjGen(int(object), int(gen));
        return true;
      }
      p = back;
    }
    if (number == 1) Kind = kInteger;
    return true;
  }

  bool Array(int Depth, std::vector<TTreeKid>* Items, bool* AllReferences) {
    for (;;) {
      SkipWhite();
      if (p >= e) return false;
      if (*p == ']') {
        ++p;
        return true;
      }
      TKind kind;
      QPDFObjGen ref;
      if (!Object(Depth, kind, nullptr, &ref, nullptr, nullptr)) return false;
      if (Items) {
        if (kind == kReference) Items->push_back({ref, QPDFObjectHandle()});
        else if (AllReferences) *AllReferences = false;
      }
    }
  }

  // A dictionary after its "<<"; Top, when given, takes the keys the walk
  // needs.
  bool Dictionary(int Depth, TTreeObject* Top) {
    std::set<std::string_view> keys;
    for (;;) {
      SkipWhite();
      if (p >= e) return false;
      if (*p == '>') {
        if (e - p < 2 || p[1] != '>') return false;
        p += 2;
        return true;
      }
      if (*p != '/') return false;
      ++p;
      const std::string_view key = Regular();
      if (key.empty() || key.find('#') != std::string_view::npos || !keys.insert(key).second) return false;
      TKind kind;
      std::string_view name;
      if (Top && key == "Kids") {
        // qpdf takes a key whose value is null for a key not there.
        SkipWhite();
        const bool array = p < e && *p == '[';
        bool allReferences = true;
        if (!Object(Depth, kind, nullptr, nullptr, &Top->Kids, &allReferences)) return false;
        if (!allReferences || kind == kReference) return false;
        Top->HasKidsKey = kind != kNull;
        Top->KidsArray = array;
        if (!array) Top->Kids.clear();
        continue;
      }
      if (!Object(Depth, kind, &name, nullptr, nullptr, nullptr)) return false;
      if (!Top) continue;
      if (key == "Type") {
        if (kind == kReference) return false;
        Top->Type = kind == kName ? "/" + std::string(name) : std::string();
      } else if (key == "Parent") {
        Top->HasParent = kind != kNull;
      }
    }
  }

  const char* p;
  const char* e;
};

}  // namespace

TTreeObject TTreeObject::FromHandle(QPDFObjectHandle Object) {
  TTreeObject t;
  if (!Object.isDictionary()) return t;
  t.Dictionary = true;
  t.HasKidsKey = Object.hasKey("/Kids");
  QPDFObjectHandle kids = Object.getKey("/Kids");
  if (kids.isArray()) {
    t.KidsArray = true;
    const int count = kids.getArrayNItems();
    t.Kids.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      QPDFObjectHandle item = kids.getArrayItem(i);
      // A reference stays one: its object is read when the walk gets to it.
      if (item.isIndirect()) t.Kids.push_back({item.getObjGen(), QPDFObjectHandle()});
      else t.Kids.push_back({QPDFObjGen(), item});
    }
  }
  QPDFObjectHandle type = Object.getKey("/Type");
  if (type.isName()) t.Type = type.getName();
  t.HasParent = Object.hasKey("/Parent");
  return t;
}

namespace {

// The list of objects at the start of an object stream's decoded Data, as
// qpdf reads it: List takes each object's number and offset in Data, in
// the list's order. False for anything but Count pairs of plain numbers,
// each object once, their offsets rising within the data.
bool ReadObjectList(const std::string& Data, int64_t Count, int64_t First, std::vector<std::pair<int, size_t>>& List) {
  List.clear();
  if (First < 0 || Count < 0 || uint64_t(First) > Data.size()) return false;
  const char* p = Data.data();
  const char* end = Data.data() + First;
  auto white = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; };
  auto number = [&](int64_t& V) {
    while (p < end && white(*p)) ++p;
    const char* s = p;
    V = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - s < 10) V = V * 10 + (*p++ - '0');
    return p > s && (p == end || white(*p));
  };
  int64_t last = -1;
  std::set<int> seen;
  for (int64_t i = 0; i < Count; ++i) {
    int64_t object = 0, offset = 0;
    if (!number(object) || !number(offset)) return false;
    if (object < 1 || object > INT_MAX || offset <= last || uint64_t(First + offset) >= Data.size()) return false;
    last = offset;
    if (!seen.insert(int(object)).second) return false;
    List.emplace_back(int(object), size_t(First + offset));
  }
  return true;
}

// Whether Stream is an object stream qpdf reads without complaint: a
// stream of /Type /ObjStm with integers /N and /First (Count, First).
bool PlainObjectStream(QPDFObjectHandle Stream, int64_t& Count, int64_t& First) {
  if (!Stream.isStream()) return false;
  QPDFObjectHandle dict = Stream.getDict();
  QPDFObjectHandle type = dict.getKey("/Type"), count = dict.getKey("/N"), first = dict.getKey("/First");
  if (!type.isName() || type.getName() != "/ObjStm" || !count.isInteger() || !first.isInteger()) return false;
  Count = count.getIntValue();
  First = first.getIntValue();
  return true;
}

}  // namespace

// One object stream's decoded data and where its objects start, by number
// (and their place in its list); not Usable when qpdf is to read them.
struct TPageTreeReader::TStream {
  bool Usable = false;
  std::string Data;
  std::unordered_map<int, std::pair<size_t, size_t>> Objects;  // number: place in the list, offset
};

TPageTreeReader::TPageTreeReader(QPDF& Document, const std::map<QPDFObjGen, QPDFXRefEntry>& Table)
    : FDocument(Document), FTable(Table), FEncrypted(Document.isEncrypted()) {}

void TPageTreeReader::KeepPageObjects(int Number, QPDFObjectHandle Stream, const std::string& Data) {
  if (FEncrypted || FKeptBytes >= kKeptBytes || Data.find("/Page") == std::string::npos) return;
  int64_t count = 0, first = 0;
  std::vector<std::pair<int, size_t>> list;
  if (!PlainObjectStream(Stream, count, first) || !ReadObjectList(Data, count, first, list)) return;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t from = list[i].second, to = i + 1 < list.size() ? list[i + 1].second : Data.size();
    const char* text = Data.data() + from;
    // Most objects name no page: fonts, annotations, outlines.
    if (std::string_view(text, to - from).find("/Page") == std::string_view::npos) continue;
    if (FKeptBytes + (to - from) > kKeptBytes) return;
    FKeptBytes += to - from;
    FKept[list[i].first] = TKept{Number, i, std::string(text, to - from)};
  }
}

TPageTreeReader::~TPageTreeReader() = default;

TPageTreeReader::TStream* TPageTreeReader::Stream(int Number) {
  auto found = FStreams.find(Number);
  if (found != FStreams.end()) return found->second.get();
  auto s = std::make_unique<TStream>();
  try {
    QPDFObjectHandle stream = FDocument.getObjectByID(Number, 0);
    int64_t count = 0, first = 0;
    if (!FEncrypted && Decoded < FAllowance && PlainObjectStream(stream, count, first)) {
      // Decoded as the opening's count decoded it; every byte counted
      // again, against the allowance, and a stream that decodes to more
      // than is held at a time left to qpdf.
      TBudget budget{Decoded, std::min(FAllowance, Decoded + kHeldBytes)};
      TBudgetPipeline pipe(budget, &s->Data);
      bool decoded = false;
      try {
        decoded = stream.pipeStreamData(&pipe, nullptr, 0, qpdf_dl_specialized, true, false);
      } catch (const std::exception&) {
        decoded = false;
      }
      Decoded = budget.Used;
      std::vector<std::pair<int, size_t>> list;
      s->Usable = decoded && !pipe.Overflow && ReadObjectList(s->Data, count, first, list);
      for (size_t i = 0; s->Usable && i < list.size(); ++i) s->Objects[list[i].first] = {i, list[i].second};
    }
  } catch (const std::exception&) {
    s->Usable = false;
  }
  if (!s->Usable) {
    std::string().swap(s->Data);
    s->Objects.clear();
  }
  // The streams of a tree follow one another in most files: those held go
  // all at once when the next would hold too much.
  if (FHeld + s->Data.size() > kHeldBytes) {
    FStreams.clear();
    FHeld = 0;
  }
  FHeld += s->Data.size();
  return FStreams.emplace(Number, std::move(s)).first->second.get();
}

bool TPageTreeReader::ReadFromStream(QPDFObjGen Id, TTreeObject& Out) {
  if (Id.getGen() != 0) return false;
  const auto entry = FTable.find(Id);
  if (entry == FTable.end() || entry->second.getType() != 2) return false;
  const auto kept = FKept.find(Id.getObj());
  if (kept != FKept.end() && kept->second.Stream == entry->second.getObjStreamNumber() &&
      kept->second.Index == size_t(entry->second.getObjStreamIndex())) {
    const std::string& text = kept->second.Text;
    TPlainReader reader(text.data(), text.data() + text.size());
    // An object that runs on beyond the next one's start is read from its
    // stream whole.
    if (reader.TopDictionary(Out)) return true;
  }
  TStream* s = Stream(entry->second.getObjStreamNumber());
  if (!s->Usable) return false;
  const auto object = s->Objects.find(Id.getObj());
  if (object == s->Objects.end() || object->second.first != size_t(entry->second.getObjStreamIndex())) return false;
  TPlainReader reader(s->Data.data() + object->second.second, s->Data.data() + s->Data.size());
  return reader.TopDictionary(Out);
}

TTreeObject TPageTreeReader::Read(QPDFObjGen Id) {
  {
    TTreeObject plain;
    if (ReadFromStream(Id, plain)) {
      ++ReadFromStreams;
      return plain;
    }
  }
  ++ReadByQpdf;
  return TTreeObject::FromHandle(FDocument.getObject(Id));
}

}  // namespace pdflimits
}  // namespace newvcl32
