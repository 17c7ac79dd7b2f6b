// The one walk through a PDF page's content, as poppler runs it, and its
// uses here: the images a page draws and the size of an image's first
// drawing (the checks before drawing use it too, formats/
// limits.cpp).
//
//   IsPopplerSpace, ReadOperand, LeadingNumber, MayBeNumber, SplitWord,
//   ReadCompound
//                        tokens as qpdf reads them, words that begin with a
//                        number split as poppler splits them
//   TResources           the resources in force, a form's over its caller's
//   InlineColourSpace, TInlineImage   an inline image's dictionary written
//                        as an image XObject's; UnfilteredLength, the bytes
//                        poppler reads as its data before it looks for EI
//   TContentWalk         decoding against the budget, the run, Do; the
//                        content poppler runs of its own (pattern cells,
//                        Type3 glyphs, soft masks, appearances) and the
//                        graphics states saved
//   TOperands            an operator's operands, held as read
//   SkipCompound         an array or dictionary passed over
//   ImageSearchAllowances, PageImages   the image XObjects a page's
//                        resources name, but Type 3 glyphs' own
//   TImageDrawings, TGlyphImages, DrawnImages   the images a page draws,
//                        those the glyphs of its Type 3 fonts draw, every
//                        allowance counted
//   TPlacementFinder, FindPlacement   the size of an image's first drawing
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "formats/pdf/worker/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

namespace {

using pdflimits::kMaxContentBytes;
using pdflimits::kMaxInlineImageOtherKeys;
using pdflimits::kMaxObjectNesting;
using TToken = QPDFTokenizer::Token;

// White space as poppler's lexer knows it (where it ends an inline image).
bool IsPopplerSpace(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// A token that is an object by itself; null for any other. Names and
// strings come decoded from the tokenizer; an integer beyond 64 bits is
// read as a real, as poppler reads it.
QPDFObjectHandle ReadOperand(const TToken& Token) {
  const std::string& v = Token.getValue();
  switch (Token.getType()) {
    case QPDFTokenizer::tt_integer: {
      errno = 0;
      const long long n = std::strtoll(v.c_str(), nullptr, 10);
      if (errno == ERANGE) return QPDFObjectHandle::newReal(std::strtod(v.c_str(), nullptr), 0, true);
      return QPDFObjectHandle::newInteger(n);
    }
    case QPDFTokenizer::tt_real: return QPDFObjectHandle::newReal(v);
    case QPDFTokenizer::tt_name: return QPDFObjectHandle::newName(v);
    case QPDFTokenizer::tt_string: return QPDFObjectHandle::newString(v);
    case QPDFTokenizer::tt_bool: return QPDFObjectHandle::newBool(v == "true");
    default: return QPDFObjectHandle::newNull();
  }
}

// The number a word begins with, as poppler's lexer reads it: a sign,
// digits and one point, then the rest of the word is the next token
// ("1000000x" is 1000000, then x). Length is the number's length; null
// when the word does not begin with a number.
QPDFObjectHandle LeadingNumber(const std::string& Word, size_t& Length) {
  size_t at = 0, digits = 0;
  bool point = false;
  if (at < Word.size() && (Word[at] == '-' || Word[at] == '+')) ++at;
  for (; at < Word.size(); ++at) {
    if (Word[at] >= '0' && Word[at] <= '9') {
      ++digits;
    } else if (Word[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || at == Word.size()) return QPDFObjectHandle::newNull();
  Length = at;
  const std::string text = Word.substr(0, at);
  errno = 0;
  if (!point) {
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != ERANGE) return QPDFObjectHandle::newInteger(n);
  }
  return QPDFObjectHandle::newReal(std::strtod(text.c_str(), nullptr), 0, true);
}

// Whether a word may begin with a number (a sign, a digit or a point): an
// operator does not, and is known without making an object.
bool MayBeNumber(const std::string& Word) {
  const char c = Word.empty() ? 0 : Word[0];
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A word token read again as poppler reads it: its leading number, the
// input set back to where the rest begins; null for any other word.
QPDFObjectHandle SplitWord(const TToken& Token, const std::shared_ptr<InputSource>& Input) {
  size_t length = 0;
  QPDFObjectHandle number = LeadingNumber(Token.getValue(), length);
  if (!number.isNull()) Input->seek(Input->getLastOffset() + qpdf_offset_t(length), SEEK_SET);
  return number;
}

bool Opens(QPDFTokenizer::token_type_e Type) {
  return Type == QPDFTokenizer::tt_array_open || Type == QPDFTokenizer::tt_dict_open;
}
bool IsObjectToken(QPDFTokenizer::token_type_e Type) {
  switch (Type) {
    case QPDFTokenizer::tt_integer:
    case QPDFTokenizer::tt_real:
    case QPDFTokenizer::tt_name:
    case QPDFTokenizer::tt_string:
    case QPDFTokenizer::tt_bool:
    case QPDFTokenizer::tt_null: return true;
    default: return false;
  }
}

// The array or dictionary that a token of type Open began, read to its
// close as poppler reads it: "]" closes an array, ">>" a dictionary; in a
// dictionary what stands where a key should is passed over. A word inside
// is kept as null; what is nested deeper than kMaxObjectNesting is read, not kept.
QPDFObjectHandle ReadCompound(QPDFTokenizer& Tokenizer, const std::shared_ptr<InputSource>& Input,
                              QPDFTokenizer::token_type_e Open) {
  struct TLevel {
    bool Dictionary;
    QPDFObjectHandle Object;  // uninitialized when not kept
    std::string Key;
    bool HasKey = false;
  };
  std::vector<TLevel> stack;
  auto open = [&](QPDFTokenizer::token_type_e Type) {
    const bool dictionary = Type == QPDFTokenizer::tt_dict_open;
    QPDFObjectHandle object;
    if (stack.size() < kMaxObjectNesting)
      object = dictionary ? QPDFObjectHandle::newDictionary() : QPDFObjectHandle::newArray();
    stack.push_back({dictionary, object, std::string(), false});
  };
  auto add = [&](QPDFObjectHandle Value) {
    TLevel& top = stack.back();
    if (!top.Object.isInitialized()) return;
    if (!top.Dictionary) {
      top.Object.appendItem(Value);
    } else if (!top.HasKey) {
      if (Value.isName()) {
        top.Key = Value.getName();
        top.HasKey = true;
      }
    } else {
      top.Object.replaceKey(top.Key, Value);
      top.HasKey = false;
    }
  };
  auto close = [&] {
    TLevel done = std::move(stack.back());
    stack.pop_back();
    if (!stack.empty()) add(done.Object.isInitialized() ? done.Object : QPDFObjectHandle::newNull());
    return done.Object;
  };
  open(Open);
  for (;;) {
    const TToken t = Tokenizer.readToken(Input, "content", true);
    const QPDFTokenizer::token_type_e type = t.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (Opens(type)) {
      open(type);
    } else if ((type == QPDFTokenizer::tt_array_close && !stack.back().Dictionary) ||
               (type == QPDFTokenizer::tt_dict_close && stack.back().Dictionary)) {
      QPDFObjectHandle done = close();
      if (stack.empty()) return done;
    } else if (IsObjectToken(type)) {
      add(ReadOperand(t));
    } else if (type == QPDFTokenizer::tt_word) {
      QPDFObjectHandle number = SplitWord(t, Input);
      add(number);  // the rest, a word, is read next
    }
  }
  // The content ended inside: what was read stands.
  QPDFObjectHandle outer;
  while (!stack.empty()) outer = close();
  return outer;
}

// Passes over the array or dictionary that a token of type Open began, as
// ReadCompound reads it, making nothing: Nesting is the walk's own, used
// again.
void SkipCompound(QPDFTokenizer& Tokenizer, const std::shared_ptr<InputSource>& Input,
                  QPDFTokenizer::token_type_e Open, std::vector<char>& Nesting) {
  Nesting.clear();
  Nesting.push_back(Open == QPDFTokenizer::tt_dict_open);
  for (;;) {
    const TToken t = Tokenizer.readToken(Input, "content", true);
    const QPDFTokenizer::token_type_e type = t.getType();
    if (type == QPDFTokenizer::tt_eof) return;
    if (Opens(type)) {
      Nesting.push_back(type == QPDFTokenizer::tt_dict_open);
    } else if ((type == QPDFTokenizer::tt_array_close && !Nesting.back()) ||
               (type == QPDFTokenizer::tt_dict_close && Nesting.back())) {
      Nesting.pop_back();
      if (Nesting.empty()) return;
    } else if (type == QPDFTokenizer::tt_word) {
      SplitWord(t, Input);
    }
  }
}

// The resources in force, innermost last: a form's own before those it is
// drawn with, as poppler looks names up.
using TResources = std::vector<QPDFObjectHandle>;

QPDFObjectHandle Lookup(const TResources& Resources, const char* Category, const std::string& Name) {
  for (auto r = Resources.rbegin(); r != Resources.rend(); ++r) {
    QPDFObjectHandle resources = *r;
    if (!resources.isDictionary()) continue;
    QPDFObjectHandle table = resources.getKey(Category);
    if (!table.isDictionary()) continue;
    QPDFObjectHandle found = table.getKey(Name);
    if (!found.isNull()) return found;
  }
  return QPDFObjectHandle::newNull();
}

// The full name of an inline image's colour space value, a named one looked
// up in the resources.
QPDFObjectHandle InlineColourSpace(QPDFObjectHandle Space, const TResources& Resources, bool Base = false) {
  if (Space.isName()) {
    static const std::map<std::string, std::string> kShort = {
        {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"}};
    const std::string n = Space.getName();
    auto found = kShort.find(n);
    if (found != kShort.end()) return QPDFObjectHandle::newName(found->second);
    if (n == "/DeviceGray" || n == "/DeviceRGB" || n == "/DeviceCMYK" || n == "/Indexed") return Space;
    QPDFObjectHandle named = Lookup(Resources, "/ColorSpace", n);
    return named.isNull() ? Space : named;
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

// An inline image's dictionary, entry by entry, written out as an image
// XObject's: abbreviations spelled out (a full key wins over its
// abbreviation wherever it stands, as poppler looks the full one up first),
// filters and colour spaces spelled out, keys other than the image's own
// kept up to kMaxInlineImageOtherKeys.
class TInlineImage {
public:
  void Add(QPDFObjectHandle Object) {
    if (!FHasKey) {
      // Poppler passes over what stands where a key should.
      if (Object.isName()) {
        FKey = Object.getName();
        FHasKey = true;
      }
      return;
    }
    FHasKey = false;
    static const std::map<std::string, std::string> kKeys = {
        {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"}, {"/DP", "/DecodeParms"},
        {"/F", "/Filter"},             {"/H", "/Height"},      {"/IM", "/ImageMask"}, {"/I", "/Interpolate"},
        {"/W", "/Width"}};
    static const std::set<std::string> kFull = {"/BitsPerComponent", "/ColorSpace", "/Decode",
                                                "/DecodeParms",      "/Filter",     "/Height",
                                                "/ImageMask",        "/Interpolate", "/Width"};
    std::string key = FKey;
    auto found = kKeys.find(key);
    const bool abbreviated = found != kKeys.end();
    if (abbreviated) key = found->second;
    if (key == "/Length" || key == "/L") return;
    if (abbreviated && FFull.count(key)) return;
    if (!abbreviated && kFull.count(key)) FFull.insert(key);
    if (!kFull.count(key) && !FEntries.count(key) && FOthers++ >= kMaxInlineImageOtherKeys) return;
    FEntries[key] = Object;
  }

  QPDFObjectHandle Dictionary(const TResources& Resources) const {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const auto& entry : FEntries) {
      QPDFObjectHandle value = entry.second;
      if (entry.first == "/Filter") {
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
      } else if (entry.first == "/ColorSpace") {
        value = InlineColourSpace(value, Resources);
      }
      dict.replaceKey(entry.first, value);
    }
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    return dict;
  }

private:
  std::map<std::string, QPDFObjectHandle> FEntries;
  std::set<std::string> FFull;  // keys given by their full names
  std::string FKey;
  bool FHasKey = false;
  size_t FOthers = 0;
};

// Components of a colour space (spelled out as an XObject's); 0 when
// poppler would not draw an image in it.
int64_t Components(QPDFObjectHandle Space) {
  std::string family;
  if (Space.isName()) family = Space.getName();
  if (Space.isArray() && Space.getArrayNItems() > 0 && Space.getArrayItem(0).isName())
    family = Space.getArrayItem(0).getName();
  if (family == "/DeviceGray" || family == "/CalGray" || family == "/Indexed" || family == "/Separation") return 1;
  if (family == "/DeviceRGB" || family == "/CalRGB" || family == "/Lab") return 3;
  if (family == "/DeviceCMYK") return 4;
  if (family == "/ICCBased" && Space.getArrayNItems() > 1 && Space.getArrayItem(1).isStream())
    return IntKey(Space.getArrayItem(1).getDict(), "/N", 0);
  if (family == "/DeviceN" && Space.getArrayNItems() > 1 && Space.getArrayItem(1).isArray())
    return Space.getArrayItem(1).getArrayNItems();
  return 0;
}

// The bytes poppler reads as an inline image's data before it looks for
// the EI that ends it: an unfiltered image's rows; none for an image it
// refuses, and none for filtered data, whose decoders' reach is not known
// here (its data ends at the first EI).
uint64_t UnfilteredLength(QPDFObjectHandle Dict) {
  QPDFObjectHandle filter = Dict.getKey("/Filter");
  if (filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0)) return 0;
  const bool mask = BoolKey(Dict, "/ImageMask", false);
  const int64_t w = IntKey(Dict, "/Width", 0), h = IntKey(Dict, "/Height", 0);
  const int64_t bpc = mask ? IntKey(Dict, "/BitsPerComponent", 1) : IntKey(Dict, "/BitsPerComponent", 0);
  const int64_t components = mask ? 1 : Components(Dict.getKey("/ColorSpace"));
  if (w < 1 || h < 1 || components < 1 || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) ||
      (mask && bpc != 1))
    return 0;
  const double bytes = std::ceil(double(w) * double(components) * double(bpc) / 8) * double(h);
  return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
}

// The names of the printable ASCII codes in the standard and the Windows
// encodings (where the two differ, both): a Type3 font without a
// difference for a code shows the glyph its base encoding names.
std::vector<std::string> AsciiGlyphNames(int Code) {
  static const char* const kNames[95] = {
      "space",     "exclam",   "quotedbl",     "numbersign", "dollar",     "percent",   "ampersand", "quoteright",
      "parenleft", "parenright", "asterisk",   "plus",       "comma",      "hyphen",    "period",    "slash",
      "zero",      "one",      "two",          "three",      "four",       "five",      "six",       "seven",
      "eight",     "nine",     "colon",        "semicolon",  "less",       "equal",     "greater",   "question",
      "at",        "A",        "B",            "C",          "D",          "E",         "F",         "G",
      "H",         "I",        "J",            "K",          "L",          "M",         "N",         "O",
      "P",         "Q",        "R",            "S",          "T",          "U",         "V",         "W",
      "X",         "Y",        "Z",            "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
      "quoteleft", "a",        "b",            "c",          "d",          "e",         "f",         "g",
      "h",         "i",        "j",            "k",          "l",          "m",         "n",         "o",
      "p",         "q",        "r",            "s",          "t",          "u",         "v",         "w",
      "x",         "y",        "z",            "braceleft",  "bar",        "braceright", "asciitilde"};
  if (Code < 32 || Code > 126) return {};
  std::vector<std::string> names = {std::string("/") + kNames[Code - 32]};
  if (Code == '\'') names.push_back("/quotesingle");
  if (Code == '`') names.push_back("/grave");
  return names;
}

// The glyph procedures a Type3 font runs for a code: the one its
// differences name, else those its base encoding may name.
std::vector<QPDFObjectHandle> GlyphProcedures(QPDFObjectHandle Font, int Code) {
  std::vector<QPDFObjectHandle> procedures;
  QPDFObjectHandle procs = Font.getKey("/CharProcs");
  if (!procs.isDictionary()) return procedures;
  std::vector<std::string> names;
  QPDFObjectHandle encoding = Font.getKey("/Encoding");
  QPDFObjectHandle differences = encoding.isDictionary() ? encoding.getKey("/Differences") : encoding;
  if (differences.isArray()) {
    // [code /name /name ... code /name ...]: the last name given wins.
    int64_t next = -1;
    const int n = differences.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = differences.getArrayItem(i);
      if (item.isInteger()) {
        next = item.getIntValue();
      } else if (item.isName() && next >= 0) {
        if (next == Code) names = {item.getName()};
        ++next;
      }
    }
  }
  if (names.empty()) names = AsciiGlyphNames(Code);
  for (const std::string& name : names) {
    QPDFObjectHandle proc = procs.getKey(name);
    if (proc.isStream()) procedures.push_back(proc);
  }
  return procedures;
}

}  // namespace

// ---- Operands ----------------------------------------------------------------

TOperands::TItem& TOperands::Add() {
  if (FCount == FItems.size()) FItems.emplace_back();
  TItem& item = FItems[FCount++];
  if (item.Made.isInitialized()) item.Made = QPDFObjectHandle();
  return item;
}

bool TOperands::IsNumber(size_t i) const {
  const int type = FItems[i].Type;
  return type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real;
}

double TOperands::Number(size_t i) const { return IsNumber(i) ? FItems[i].Number : 0; }

bool TOperands::IsName(size_t i) const { return FItems[i].Type == QPDFTokenizer::tt_name; }

QPDFObjectHandle TOperands::Object(size_t i) const {
  const TItem& item = FItems[i];
  if (item.Made.isInitialized()) return item.Made;
  switch (item.Type) {
    case QPDFTokenizer::tt_integer: item.Made = QPDFObjectHandle::newInteger(item.Integer); break;
    case QPDFTokenizer::tt_real: item.Made = QPDFObjectHandle::newReal(item.Value); break;
    case QPDFTokenizer::tt_name: item.Made = QPDFObjectHandle::newName(item.Value); break;
    case QPDFTokenizer::tt_string: item.Made = QPDFObjectHandle::newString(item.Value); break;
    case QPDFTokenizer::tt_bool: item.Made = QPDFObjectHandle::newBool(item.Value == "true"); break;
    case QPDFTokenizer::tt_array_open:
    case QPDFTokenizer::tt_dict_open: {
      // Read again from its opening, as the walk read it.
      Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(FData->data())), FData->size());
      auto input = std::make_shared<BufferInputSource>("content", &buffer);
      input->seek(qpdf_offset_t(item.At), SEEK_SET);
      QPDFTokenizer tokenizer;
      tokenizer.allowEOF();
      const TToken open = tokenizer.readToken(input, "content", true);
      item.Made = ReadCompound(tokenizer, input, open.getType());
      break;
    }
    default: item.Made = QPDFObjectHandle::newNull();
  }
  return item.Made;
}

// ---- The walk --------------------------------------------------------------

void TContentWalk::WalkPage(QPDFObjectHandle Page) {
  QPDFObjectHandle resources = QPDFPageObjectHelper(Page).getAttribute("/Resources", false);
  QPDFObjectHandle contents = Page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) streams.push_back(contents);
  if (contents.isArray())
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  std::string data;
  std::vector<TPart> parts;
  Decode(streams, data, parts);
  Run(data, parts, {resources}, 0);
}

void TContentWalk::WalkAppearances(QPDFObjectHandle Page) {
  QPDFObjectHandle resources = QPDFPageObjectHelper(Page).getAttribute("/Resources", false);
  QPDFObjectHandle annots = Page.getKey("/Annots");
  if (!annots.isArray()) return;
  const int n = annots.getArrayNItems();
  for (int i = 0; i < n && !Done() && !FCut; ++i) {
    QPDFObjectHandle annot = annots.getArrayItem(i);
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle ap = annot.getKey("/AP");
    QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    std::vector<QPDFObjectHandle> drawn;
    if (normal.isStream()) {
      drawn.push_back(normal);
    } else if (normal.isDictionary()) {
      QPDFObjectHandle state = annot.getKey("/AS");
      QPDFObjectHandle chosen = state.isName() ? normal.getKey(state.getName()) : QPDFObjectHandle::newNull();
      if (chosen.isStream()) {
        drawn.push_back(chosen);
      } else if (!state.isName()) {
        for (const std::string& key : normal.getKeys())
          if (normal.getKey(key).isStream()) drawn.push_back(normal.getKey(key));
      }
    }
    for (QPDFObjectHandle appearance : drawn) {
      if (Done() || FCut) break;
      if (EnterDrawing(appearance, dwAppearance, 1)) RunDrawn(appearance, {resources}, 1, dwAppearance);
    }
  }
}

void TContentWalk::Decode(const std::vector<QPDFObjectHandle>& Streams, std::string& Data, std::vector<TPart>& Parts) {
  // Counted first, so that the content is held once, in a block of its size
  // rather than in one that doubled past it.
  pdflimits::TBudget count = FBudget;
  uint64_t bytes = 0;
  for (QPDFObjectHandle stream : Streams) {
    if (!stream.isStream()) continue;
    const uint64_t before = count.Used;
    bool decoded = false;
    const bool whole = DecodeAsDrawn(stream, count, nullptr, &decoded);
    bytes += (decoded ? count.Used - before : 0) + 1;
    if (!whole) break;
  }
  Data.reserve(Data.size() + size_t(bytes));
  // Poppler runs a page's parts as one stream.
  for (QPDFObjectHandle stream : Streams) {
    if (!stream.isStream()) continue;
    const size_t start = Data.size();
    Parts.push_back({start, stream.getObjGen()});
    bool decoded = false;
    const bool whole = DecodeAsDrawn(stream, FBudget, &Data, &decoded);
    // Coded by a filter that cannot be undone: not content.
    if (!decoded) {
      Data.resize(start);
      ContentNotDecoded(stream);
    }
    Data += '\n';
    if (!whole) {
      FCut = true;
      ContentCut();
      return;
    }
  }
}

void TContentWalk::Run(const std::string& Data, const std::vector<TPart>& Parts, const TResources& Resources,
                       int Depth) {
  if (Data.empty()) return;
  struct TInForce {
    const TResources*& At;
    const TResources* Before;
    ~TInForce() { At = Before; }
  } inForce{FRunResources, FRunResources};
  FRunResources = &Resources;
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(Data.data())), Data.size());
  auto input = std::make_shared<BufferInputSource>("content", &buffer);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  // Operands are held as read, in one list for the whole run: an operator
  // costs no allocation (objects are made only for what is asked).
  TOperands operands;
  operands.FData = &Data;
  bool inImage = false;  // between BI and ID
  TInlineImage image;
  while (!Done()) {
    const TToken t = tokenizer.readToken(input, "content", true);
    const QPDFTokenizer::token_type_e type = t.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (!inImage) {
      // Poppler keeps the first operands; the others are read all the same.
      const bool kept = operands.size() < kMaxOperands;
      if (Opens(type)) {
        if (kept) {
          TOperands::TItem& item = operands.Add();
          item.Type = type;
          item.At = size_t(input->getLastOffset());
        }
        SkipCompound(tokenizer, input, type, FNesting);
        continue;
      }
      if (IsObjectToken(type)) {
        if (kept) {
          TOperands::TItem& item = operands.Add();
          item.Type = type;
          item.Value = t.getValue();
          if (type == QPDFTokenizer::tt_integer) {
            errno = 0;
            item.Integer = std::strtoll(item.Value.c_str(), nullptr, 10);
            item.Number = double(item.Integer);
            if (errno == ERANGE) {
              item.Made = ReadOperand(t);
              item.Type = QPDFTokenizer::tt_real;
              item.Number = item.Made.getNumericValue();
            }
          } else if (type == QPDFTokenizer::tt_real) {
            item.Number = std::strtod(item.Value.c_str(), nullptr);
          }
        }
        continue;
      }
      if (type != QPDFTokenizer::tt_word) continue;  // what poppler refuses and passes over
      // A number with bytes glued after it is a number to poppler.
      QPDFObjectHandle number = MayBeNumber(t.getValue()) ? SplitWord(t, input) : QPDFObjectHandle();
      if (number.isInitialized() && !number.isNull()) {
        if (kept) {
          TOperands::TItem& item = operands.Add();
          item.Made = number;
          item.Type = number.isInteger() ? QPDFTokenizer::tt_integer : QPDFTokenizer::tt_real;
          item.Integer = number.isInteger() ? number.getIntValue() : 0;
          item.Number = number.getNumericValue();
        }
        continue;
      }
    } else {
      QPDFObjectHandle operand;
      if (Opens(type)) {
        operand = ReadCompound(tokenizer, input, type);
      } else if (IsObjectToken(type)) {
        operand = ReadOperand(t);
      } else if (type != QPDFTokenizer::tt_word) {
        continue;
      } else {
        QPDFObjectHandle number = SplitWord(t, input);
        if (!number.isNull()) operand = number;
      }
      if (operand.isInitialized()) {
        image.Add(operand);
        continue;
      }
    }
    const std::string& op = t.getValue();
    if (inImage) {
      // Words in an inline image's dictionary are passed over, up to ID.
      if (op != "ID") continue;
      inImage = false;
      // The data begins after the byte that follows ID and ends at the
      // first EI followed by white space from where poppler has read the
      // image's data.
      const size_t size = Data.size();
      const size_t begin = std::min(size, size_t(input->tell()) + 1);
      const QPDFObjectHandle dict = image.Dictionary(Resources);
      size_t at = begin + size_t(std::min<uint64_t>(UnfilteredLength(dict), size - begin));
      size_t end = size, next = size;
      for (; at + 2 < size; ++at) {
        const void* e = std::memchr(Data.data() + at, 'E', size - 2 - at);
        if (!e) break;
        at = size_t(static_cast<const char*>(e) - Data.data());
        if (Data[at + 1] == 'I' && IsPopplerSpace(Data[at + 2])) {
          end = at;
          next = at + 2;
          break;
        }
      }
      if (next == size && size - begin >= 2 && Data.compare(size - 2, 2, "EI") == 0) end = size - 2;
      auto part = std::upper_bound(Parts.begin(), Parts.end(), begin,
                                   [](size_t Offset, const TPart& Part) { return Offset < Part.Start; });
      const TPart& in = part == Parts.begin() ? Parts.front() : *std::prev(part);
      InlineImage(dict, Data.substr(begin, end - begin), in.Stream, begin - in.Start);
      // A stencil mask paints with the fill colour, a pattern's cell too.
      if (FFollowsAll && BoolKey(dict, "/ImageMask", false)) Paint(true, false, Resources, Depth);
      input->seek(qpdf_offset_t(next), SEEK_SET);
      image = TInlineImage();
      operands.Clear();
      continue;
    }
    Operator(op, operands);
    if (FFollowsAll) Follow(op, operands, Resources, Depth);
    if (op == "BI") {
      inImage = true;
    } else if (op == "ID") {
      // Without BI before it: poppler passes over the byte after it and
      // reads on as content.
      input->seek(std::min<qpdf_offset_t>(input->tell() + 1, qpdf_offset_t(Data.size())), SEEK_SET);
    } else if (op == "Do" && !operands.empty() && operands.IsName(operands.size() - 1)) {
      Draw(operands.Name(operands.size() - 1), Resources, Depth);
    }
    operands.Clear();
  }
}

QPDFObjectHandle TContentWalk::Resource(const char* Category, const std::string& Name) const {
  return FRunResources ? Lookup(*FRunResources, Category, Name) : QPDFObjectHandle::newNull();
}

void TContentWalk::Draw(const std::string& Name, const TResources& Resources, int Depth) {
  QPDFObjectHandle x = Lookup(Resources, "/XObject", Name);
  if (!x.isStream()) return;
  QPDFObjectHandle dict = x.getDict();
  if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
    Image(x);
    if (FFollowsAll && BoolKey(dict, "/ImageMask", false)) Paint(true, false, Resources, Depth);
  } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && EnterForm(x, Depth + 1)) {
    RunDrawn(x, Resources, Depth + 1);
  }
}

void TContentWalk::RunDrawn(QPDFObjectHandle Content, const TResources& Resources, int Depth, TDrawing Kind) {
  const bool cell = Kind == dwPatternCell;
  // A drawing costs more than its content: an empty form drawn millions
  // of times is bounded too.
  if (FBudget.Limit - FBudget.Used < pdflimits::kFormDrawingBytes) {
    FBudget.Used = FBudget.Limit;
    FCut = true;
    ContentCut();
    return;
  }
  FBudget.Used += pdflimits::kFormDrawingBytes;
  std::string data;
  std::vector<TPart> parts;
  Decode({Content}, data, parts);
  TResources resources = Resources;
  QPDFObjectHandle own = Content.getDict().getKey("/Resources");
  if (own.isDictionary()) resources.push_back(own);
  // Poppler saves the state around the drawing and restores whatever the
  // content left saved.
  const size_t before = Saved(), guard = FGuard;
  Save();
  FGuard = Saved();
  // A cell is drawn in gray, not in the pattern it is the cell of.
  if (cell) FStates.back().FillCell = FStates.back().StrokeCell = QPDFObjectHandle();
  BeginDrawn(Content, Kind);
  Run(data, parts, resources, Depth);
  Restore(before);
  FGuard = guard;
}

// ---- Graphics states and the content poppler runs of its own ---------------

void TContentWalk::Save() {
  if (FStates.size() <= pdflimits::kMaxSavedStates) {
    const TState top = FStates.back();
    FStates.push_back(top);
  } else {
    ++FUnkept;
  }
  SaveState(Saved());
}

void TContentWalk::Restore(size_t Depth) {
  while (Saved() > Depth) {
    if (FUnkept > 0) {
      --FUnkept;
    } else {
      FStates.pop_back();
    }
  }
  RestoreState(Depth);
}

void TContentWalk::Follow(const std::string& Op, const TOperands& Operands, const TResources& Resources, int Depth) {
  if (Op.empty()) return;
  TState& state = FStates.back();
  const size_t n = Operands.size();
  // The name the last operand (or the one before it) is, empty for none.
  static const std::string kNone;
  const std::string& last = n >= 1 && Operands.IsName(n - 1) ? Operands.Name(n - 1) : kNone;
  const std::string& before = n >= 2 && Operands.IsName(n - 2) ? Operands.Name(n - 2) : kNone;
  switch (Op[0]) {
    case 'q':
      if (Op == "q") Save();
      return;
    case 'Q':
      if (Op == "Q" && Saved() > FGuard) Restore(Saved() - 1);
      return;
    case 'f':
    case 'F':
      if (Op == "f" || Op == "F" || Op == "f*") Paint(true, false, Resources, Depth);
      return;
    case 'B':
    case 'b':
      if (Op == "B" || Op == "B*" || Op == "b" || Op == "b*") Paint(true, true, Resources, Depth);
      return;
    case 'S':
    case 's':
      if (Op == "S" || Op == "s") {
        Paint(false, true, Resources, Depth);
      } else if (Op == "scn" || Op == "SCN") {
        // A tiling pattern's cell is drawn at each painting with it.
        QPDFObjectHandle cell;
        if (!last.empty()) {
          QPDFObjectHandle pattern = Lookup(Resources, "/Pattern", last);
          if (pattern.isStream() && IntKey(pattern.getDict(), "/PatternType", 0) == 1) cell = pattern;
        }
        (Op == "scn" ? state.FillCell : state.StrokeCell) = cell;
      } else if (Op == "sc" || Op == "SC") {
        (Op == "sc" ? state.FillCell : state.StrokeCell) = QPDFObjectHandle();
      }
      return;
    case 'T':
      if (Op == "Tf") {
        state.Font = QPDFObjectHandle();
        if (!before.empty()) {
          QPDFObjectHandle font = Lookup(Resources, "/Font", before);
          if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3")) state.Font = font;
        }
      } else if (Op == "Tj" || Op == "TJ") {
        ShowGlyphs(Operands, Resources, Depth);
      }
      return;
    case '\'':
    case '"':
      if (Op == "'" || Op == "\"") ShowGlyphs(Operands, Resources, Depth);
      return;
    case 'g':
      if (Op == "g") {
        state.FillCell = QPDFObjectHandle();
      } else if (Op == "gs" && !last.empty()) {
        // A soft mask's group is drawn when gs sets it.
        QPDFObjectHandle gs = Lookup(Resources, "/ExtGState", last);
        QPDFObjectHandle mask = gs.isDictionary() ? gs.getKey("/SMask") : QPDFObjectHandle::newNull();
        QPDFObjectHandle group = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle::newNull();
        if (group.isStream() && EnterDrawing(group, dwSoftMask, Depth + 1))
          RunDrawn(group, Resources, Depth + 1, dwSoftMask);
      }
      return;
    case 'G':
      if (Op == "G") state.StrokeCell = QPDFObjectHandle();
      return;
    case 'r':
    case 'k':
    case 'c':
      if (Op == "rg" || Op == "k" || Op == "cs") state.FillCell = QPDFObjectHandle();
      return;
    case 'R':
    case 'K':
    case 'C':
      if (Op == "RG" || Op == "K" || Op == "CS") state.StrokeCell = QPDFObjectHandle();
      return;
    default: return;
  }
}

void TContentWalk::Paint(bool Fill, bool Stroke, const TResources& Resources, int Depth) {
  for (const bool fill : {true, false}) {
    if (fill ? !Fill : !Stroke) continue;
    // Copied: the cell's own content may change the state it came from.
    QPDFObjectHandle cell = fill ? FStates.back().FillCell : FStates.back().StrokeCell;
    if (cell.isInitialized() && !Done() && !FCut && EnterDrawing(cell, dwPatternCell, Depth + 1))
      RunDrawn(cell, Resources, Depth + 1, dwPatternCell);
  }
}

void TContentWalk::ShowGlyphs(const TOperands& Operands, const TResources& Resources, int Depth) {
  QPDFObjectHandle font = FStates.back().Font;
  if (!font.isInitialized()) {
    Paint(true, false, Resources, Depth);
    return;
  }
  if (Operands.empty()) return;
  std::vector<QPDFObjectHandle> strings;
  QPDFObjectHandle shown = Operands.Object(Operands.size() - 1);
  if (shown.isArray()) {
    for (int i = 0; i < shown.getArrayNItems(); ++i)
      if (shown.getArrayItem(i).isString()) strings.push_back(shown.getArrayItem(i));
  } else if (shown.isString()) {
    strings.push_back(shown);
  }
  // Each glyph shown runs its procedure, the font's resources over those in
  // force; the procedures of a code are looked up once an operator.
  TResources resources = Resources;
  QPDFObjectHandle own = font.getKey("/Resources");
  if (own.isDictionary()) resources.push_back(own);
  std::map<int, std::vector<QPDFObjectHandle>> procedures;
  for (QPDFObjectHandle s : strings) {
    for (unsigned char code : s.getStringValue()) {
      auto found = procedures.find(code);
      if (found == procedures.end()) found = procedures.emplace(code, GlyphProcedures(font, code)).first;
      for (QPDFObjectHandle proc : found->second) {
        if (Done() || FCut) return;
        if (EnterDrawing(proc, dwGlyph, Depth + 1)) RunDrawn(proc, resources, Depth + 1, dwGlyph);
      }
    }
  }
}

// ---- Images a page draws ---------------------------------------------------

TImageSearchAllowances& ImageSearchAllowances() {
  static TImageSearchAllowances allowances{pdflimits::kImageSearchBaseBytes, pdflimits::kImageSearchPageBytes,
                                           pdflimits::kMaxImageSearchBytes, pdflimits::kMaxFormsWalked,
                                           pdflimits::kImageSearchPageForms, pdflimits::kMaxImageSearchForms,
                                           pdflimits::kMaxInlineImages};
  return allowances;
}

std::map<std::string, QPDFObjectHandle> PageImages(QPDFObjectHandle Page, const TImageWalk* Walk) {
  std::map<std::string, QPDFObjectHandle> images;
  QPDFObjectHandle resources = QPDFPageObjectHelper(Page).getAttribute("/Resources", false);
  if (!resources.isDictionary()) return images;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return images;
  for (const std::string& name : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(name);
    if (!x.isStream() || !x.getDict().getKey("/Subtype").isNameAndEquals("/Image")) continue;
    if (Walk && Walk->GlyphImages.count(x.getObjGen())) continue;
    images[name] = x;
  }
  return images;
}

namespace {

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

// Lists the images drawn, in drawing order: image XObjects at their first
// Do, forms entered at theirs (each once a document), inline images where
// they stand (each once, though its content be run again). What it may
// walk is counted; at the end of an allowance it fails, the allowance
// named, rather than give a list without what lies beyond.
class TImageDrawings : public TContentWalk {
public:
  TImageDrawings(TImageWalk& Walk, std::vector<TDrawnImage>& Out)
      : TContentWalk(Walk.Content), FWalk(Walk), FOut(Out) {}

protected:
  void Image(QPDFObjectHandle Image) override {
    if (FListed.insert(Image.getObjGen()).second) FOut.push_back({Image, false});
  }
  bool EnterForm(QPDFObjectHandle Form, int Depth) override {
    // A form drawn again (or drawing itself) adds nothing.
    if (FWalk.FormsWalked.count(Form.getObjGen())) return false;
    if (Depth > pdflimits::kMaxFormDepth)
      throw pdflimits::EPdfLimit("The images of the document are drawn by forms nested more than " +
                                 std::to_string(pdflimits::kMaxFormDepth) + " deep");
    if (FWalk.FormsLeft == 0)
      throw pdflimits::EPdfLimit("The images of the document are drawn through more than " +
                                 std::to_string(FWalk.FormsWalked.size()) + " forms");
    --FWalk.FormsLeft;
    FWalk.FormsWalked.insert(Form.getObjGen());
    return true;
  }
  void InlineImage(QPDFObjectHandle Dict, const std::string& Data, QPDFObjGen Stream, size_t Offset) override {
    if (!FWalk.InlineSeen.insert({Stream, Offset}).second) return;
    if (FWalk.InlineImagesLeft == 0)
      throw pdflimits::EPdfLimit("The document draws more than " + std::to_string(FWalk.InlineSeen.size() - 1) +
                                 " inline images");
    --FWalk.InlineImagesLeft;
    QPDFObjectHandle image = QPDFObjectHandle::newStream(FWalk.Document, Data);
    image.replaceDict(Dict);
    FOut.push_back({image, true});
  }
  void ContentCut() override {

    throw pdflimits::EPdfLimit("The images of the document are drawn by content of more than " +
                               Mebibytes(FWalk.Content.Limit));
  }

private:
  TImageWalk& FWalk;
  std::vector<TDrawnImage>& FOut;
  std::set<QPDFObjGen> FListed;
};

// The image XObjects the glyph procedures of a Type 3 font draw, each
// procedure run once with the font's resources over the page's, the forms
// it draws entered (each once a walk): within the search's content.
class TGlyphImages : public TContentWalk {
public:
  TGlyphImages(TImageWalk& Walk) : TContentWalk(Walk.Content), FWalk(Walk) {}
  void WalkFont(QPDFObjectHandle Font, QPDFObjectHandle PageResources) {
    QPDFObjectHandle procs = Font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    TResources resources = {PageResources};
    QPDFObjectHandle own = Font.getKey("/Resources");
    if (own.isDictionary()) resources.push_back(own);
    for (const std::string& name : procs.getKeys()) {
      QPDFObjectHandle proc = procs.getKey(name);
      if (proc.isStream()) WalkDrawn(proc, resources);
    }
  }

protected:
  void Image(QPDFObjectHandle Image) override { FWalk.GlyphImages.insert(Image.getObjGen()); }
  bool EnterForm(QPDFObjectHandle Form, int Depth) override {
    return Depth <= pdflimits::kMaxFormDepth && FForms.insert(Form.getObjGen()).second;
  }
  void ContentCut() override {
    throw pdflimits::EPdfLimit("The images of the document are drawn by content of more than " +
                               Mebibytes(FWalk.Content.Limit));
  }

private:
  TImageWalk& FWalk;
  std::set<QPDFObjGen> FForms;
};

}  // namespace

std::vector<TDrawnImage> DrawnImages(TImageWalk& Walk, QPDFObjectHandle Page) {
  if (!Walk.Started) {
    const TImageSearchAllowances& allowances = ImageSearchAllowances();
    const uint64_t pages = Walk.Document ? Walk.Document->getAllPages().size() : 1;
    const double bytes = double(allowances.ContentBytes) + double(allowances.PageBytes) * double(pages);
    Walk.Content = {0, uint64_t(std::min(bytes, double(allowances.MaxContentBytes)))};
    Walk.FormsLeft = size_t(std::min(double(allowances.Forms) + double(allowances.PageForms) * double(pages),
                                     double(allowances.MaxForms)));
    Walk.InlineImagesLeft = allowances.InlineImages;
    Walk.Started = true;
  }
  std::vector<TDrawnImage> drawn;
  try {
    TImageDrawings(Walk, drawn).WalkPage(Page);
    // The glyphs of the Type 3 fonts the page's resources name: the images
    // they draw are letters (poppler's image listing does not run them).
    QPDFObjectHandle resources = QPDFPageObjectHelper(Page).getAttribute("/Resources", false);
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    if (fonts.isDictionary()) {
      TGlyphImages glyphs(Walk);
      for (const std::string& name : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(name);
        if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type3")) continue;
        if (font.isIndirect() && !Walk.FontsWalked.insert(font.getObjGen()).second) continue;
        glyphs.WalkFont(font, resources);
      }
    }
  } catch (const pdflimits::EPdfLimit&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A page whose contents cannot be read draws no images we can give.
  }
  return drawn;
}

// ---- An image's first drawing ----------------------------------------------

namespace {

// Follows the transformation matrix to the first drawing of one image.
class TPlacementFinder : public TContentWalk {
public:
  TPlacementFinder(pdflimits::TBudget& Budget, const std::set<std::string>& Names)
      : TContentWalk(Budget), FNames(Names) {}
  bool Found = false;
  double Width = 0, Height = 0;

protected:
  void Operator(const std::string& Op, const TOperands& Operands) override {
    if (Op == "q") {
      if (FStack.size() < pdflimits::kMaxSavedStates) FStack.push_back(FMatrix);
    } else if (Op == "Q") {
      if (!FStack.empty()) {
        FMatrix = FStack.back();
        FStack.pop_back();
      }
    } else if (Op == "cm" && Operands.size() >= 6) {
      double m[6];
      bool numbers = true;
      for (size_t i = 0; i < 6; ++i) {
        const size_t at = Operands.size() - 6 + i;
        numbers = numbers && Operands.IsNumber(at);
        m[i] = numbers ? Operands.Number(at) : 0;
      }
      if (numbers) {
        const TMatrix& c = FMatrix;
        FMatrix = {m[0] * c.a + m[1] * c.c, m[0] * c.b + m[1] * c.d, m[2] * c.a + m[3] * c.c,
                   m[2] * c.b + m[3] * c.d};
      }
    } else if (Op == "Do" && !Found && !Operands.empty() && Operands.IsName(Operands.size() - 1) &&
               FNames.count(Operands.Name(Operands.size() - 1)) > 0) {
      Found = true;
      Width = std::hypot(FMatrix.a, FMatrix.b);
      Height = std::hypot(FMatrix.c, FMatrix.d);
    }
  }
  bool Done() override { return Found; }

private:
  struct TMatrix {
    double a = 1, b = 0, c = 0, d = 1;
  };
  const std::set<std::string>& FNames;
  std::vector<TMatrix> FStack;
  TMatrix FMatrix;
};

}  // namespace

bool FindPlacement(QPDFObjectHandle Page, const std::set<std::string>& Names, double& Width, double& Height,
                   bool& Cut) {
  pdflimits::TBudget budget{0, kMaxContentBytes};
  TPlacementFinder finder(budget, Names);
  finder.WalkPage(Page);
  Cut = finder.Cut() && !finder.Found;
  Width = finder.Width;
  Height = finder.Height;
  return finder.Found;
}

}  // namespace pdfimages
}  // namespace newvcl32
