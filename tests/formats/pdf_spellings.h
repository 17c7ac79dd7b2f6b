// The same PDF file in other spellings the syntax allows, made mechanically
// from the files the test fixtures build (well-formed: a header line,
// `N G obj ... endobj` objects with optional streams, classic cross-reference
// sections or cross-reference streams, trailers, startxref).
//
//   TToken, TItem, TPdf  the file as read: each object's tokens (names
//                        decoded), stream data byte for byte, sections
//   Parse                a fixture's bytes into a TPdf
//   TSyntax              how tokens are spelled: the white space between
//                        them, names escaped (all or some), decoy comments
//                        and strings in every dictionary
//   Emit                 a TPdf in a syntax, its offsets and cross-reference
//                        data (tables and streams, zero padding included)
//                        made again for where things now lie
//   EndWithSection       a section made the file's last, startxref naming it
//   BehindPrev           an update appended: the root object restated in a
//                        small plain section whose /Prev reaches the file's
//   BehindXRefStm        a cross-reference stream made a hybrid file's
//                        /XRefStm, behind a classic section
//   InObjectStreams      every object but streams moved into an object stream
//                        listed by a cross-reference stream
//   Spelled              a fixture in a syntax and a structure
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace spellings {

struct TToken {
  bool Name = false;
  std::string Text;  // a name's bytes decoded, without the slash; else as written
};
using TTokens = std::vector<TToken>;

inline TToken NameToken(const std::string& Text) { return {true, Text}; }
inline TToken RawToken(const std::string& Text) { return {false, Text}; }

struct TClassicEntry {
  uint64_t Offset;
  int Gen;
  char Type;  // 'n' or 'f'
};

struct TItem {
  enum EKind { Object, ObjectStream, Classic, StartXref } Kind = Object;
  uint64_t OldOffset = 0;  // where it began in the file read (or a made-up anchor)
  // Object and ObjectStream
  int Num = 0, Gen = 0;
  TTokens Body;  // a stream's dictionary
  bool Stream = false;
  std::string Data;
  std::vector<TItem> Inner;  // an object stream's objects
  // Classic: subsections (first object, entries) and the trailer
  std::vector<std::pair<int, std::vector<TClassicEntry>>> Subsections;
  TTokens Trailer;
  // StartXref
  uint64_t Target = 0;
};

struct TPdf {
  std::string Header;
  std::vector<TItem> Items;
  uint32_t NextAnchor = 0xF0000000u;  // made-up offsets of added items, beyond any fixture
};

// ---- Reading ------------------------------------------------------------

inline bool IsWhite(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
inline bool IsDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

class TReader {
 public:
  explicit TReader(const std::string& Bytes) : B(Bytes) {}
  const std::string& B;
  size_t P = 0;

  void SkipWhite() {
    while (P < B.size()) {
      if (IsWhite(B[P])) {
        ++P;
      } else if (B[P] == '%') {
        while (P < B.size() && B[P] != '\n' && B[P] != '\r') ++P;
      } else {
        break;
      }
    }
  }
  bool At(const char* Word) {
    SkipWhite();
    const size_t n = std::strlen(Word);
    return B.compare(P, n, Word) == 0 && (P + n >= B.size() || IsWhite(B[P + n]) || IsDelimiter(B[P + n]));
  }
  TToken Next() {
    SkipWhite();
    if (P >= B.size()) throw std::runtime_error("unexpected end of file");
    const char c = B[P];
    if (c == '/') {
      std::string name;
      ++P;
      while (P < B.size() && !IsWhite(B[P]) && !IsDelimiter(B[P])) {
        if (B[P] == '#' && P + 2 < B.size()) {
          name += char(std::stoi(B.substr(P + 1, 2), nullptr, 16));
          P += 3;
        } else {
          name += B[P++];
        }
      }
      return NameToken(name);
    }
    if (c == '(') {
      const size_t start = P++;
      int depth = 1;
      while (P < B.size() && depth > 0) {
        if (B[P] == '\\') {
          P += 2;
          continue;
        }
        if (B[P] == '(') ++depth;
        if (B[P] == ')') --depth;
        ++P;
      }
      return RawToken(B.substr(start, P - start));
    }
    if (c == '<' || c == '>') {
      if (P + 1 < B.size() && B[P + 1] == c) {
        P += 2;
        return RawToken(std::string(2, c));
      }
      if (c == '>') throw std::runtime_error("stray >");
      const size_t end = B.find('>', P);
      const size_t start = P;
      P = end + 1;
      return RawToken(B.substr(start, P - start));
    }
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++P;
      return RawToken(std::string(1, c));
    }
    const size_t start = P;
    while (P < B.size() && !IsWhite(B[P]) && !IsDelimiter(B[P])) ++P;
    return RawToken(B.substr(start, P - start));
  }
  // Tokens of one object: a dictionary or array whole, else one token.
  TTokens Value() {
    TTokens out{Next()};
    if (out[0].Name) return out;
    int depth = (out[0].Text == "<<" || out[0].Text == "[") ? 1 : 0;
    while (depth > 0) {
      out.push_back(Next());
      const TToken& t = out.back();
      if (!t.Name && (t.Text == "<<" || t.Text == "[")) ++depth;
      if (!t.Name && (t.Text == ">>" || t.Text == "]")) --depth;
    }
    return out;
  }
};

// The entries of a dictionary's tokens (the outer << >> included): key and
// value tokens, values whole (a reference `a b R` kept as one value).
inline std::vector<std::pair<std::string, TTokens>> Entries(const TTokens& Dict) {
  std::vector<std::pair<std::string, TTokens>> out;
  size_t i = 1;
  while (i + 1 < Dict.size()) {
    if (!Dict[i].Name) throw std::runtime_error("dictionary key expected: " + Dict[i].Text);
    const std::string key = Dict[i++].Text;
    TTokens value{Dict[i]};
    int depth = 0;
    if (!Dict[i].Name && (Dict[i].Text == "<<" || Dict[i].Text == "[")) depth = 1;
    ++i;
    while (depth > 0) {
      const TToken& t = Dict[i++];
      value.push_back(t);
      if (!t.Name && (t.Text == "<<" || t.Text == "[")) ++depth;
      if (!t.Name && (t.Text == ">>" || t.Text == "]")) --depth;
    }
    if (i + 1 < Dict.size() && !Dict[i].Name && Dict[i + 1].Text == "R" && value.size() == 1 && !value[0].Name) {
      value.push_back(Dict[i++]);
      value.push_back(Dict[i++]);
    }
    out.emplace_back(key, value);
  }
  return out;
}

inline TTokens Dictionary(const std::vector<std::pair<std::string, TTokens>>& Entries) {
  TTokens out{RawToken("<<")};
  for (const auto& e : Entries) {
    out.push_back(NameToken(e.first));
    out.insert(out.end(), e.second.begin(), e.second.end());
  }
  out.push_back(RawToken(">>"));
  return out;
}

inline const TTokens* Find(const std::vector<std::pair<std::string, TTokens>>& Entries, const std::string& Key) {
  for (const auto& e : Entries)
    if (e.first == Key) return &e.second;
  return nullptr;
}

inline TPdf Parse(const std::string& Bytes) {
  TPdf pdf;
  const size_t eol = Bytes.find('\n');
  pdf.Header = Bytes.substr(0, eol + 1);
  TReader r(Bytes);
  r.P = eol + 1;
  for (;;) {
    r.SkipWhite();
    if (r.P >= Bytes.size()) break;
    TItem item;
    item.OldOffset = r.P;
    if (r.At("startxref")) {
      r.Next();
      item.Kind = TItem::StartXref;
      item.Target = std::stoull(r.Next().Text);
      r.SkipWhite();  // %%EOF is a comment
    } else if (r.At("xref")) {
      r.Next();
      item.Kind = TItem::Classic;
      while (!r.At("trailer")) {
        const int first = std::stoi(r.Next().Text), count = std::stoi(r.Next().Text);
        std::vector<TClassicEntry> entries;
        for (int i = 0; i < count; ++i) {
          r.SkipWhite();
          unsigned long long offset = 0;
          int gen = 0;
          char type = 0;
          if (std::sscanf(Bytes.c_str() + r.P, "%10llu %5d %c", &offset, &gen, &type) != 3)
            throw std::runtime_error("cross-reference entry");
          entries.push_back({offset, gen, type});
          r.P += 18;
        }
        item.Subsections.emplace_back(first, entries);
      }
      r.Next();
      item.Trailer = r.Value();
    } else {
      item.Num = std::stoi(r.Next().Text);
      item.Gen = std::stoi(r.Next().Text);
      if (r.Next().Text != "obj") throw std::runtime_error("obj expected");
      for (;;) {
        if (r.At("endobj")) {
          r.Next();
          break;
        }
        if (r.At("stream")) {
          r.Next();
          if (Bytes[r.P] == '\r') ++r.P;
          if (Bytes[r.P] == '\n') ++r.P;
          const auto entries = Entries(item.Body);
          const TTokens* length = Find(entries, "Length");
          if (!length || length->size() != 1) throw std::runtime_error("a stream's /Length must be direct");
          const size_t n = std::stoull((*length)[0].Text);
          item.Stream = true;
          item.Data = Bytes.substr(r.P, n);
          r.P += n;
          if (r.Next().Text != "endstream") throw std::runtime_error("endstream expected");
          continue;
        }
        const TTokens value = r.Value();
        item.Body.insert(item.Body.end(), value.begin(), value.end());
      }
    }
    pdf.Items.push_back(std::move(item));
  }
  return pdf;
}

// ---- Spelling -----------------------------------------------------------

struct TSyntax {
  char Space = ' ';             // between tokens
  bool Escape = false;          // every byte of names as #xx
  std::set<std::string> Only;   // when not empty, only these names escaped
  bool Decoys = false;          // a comment and a string of keywords in every dictionary
};

// Keywords a search of the raw bytes might take for the structure.
inline std::string DecoyComment() { return "% 1 0 obj << /Type /XRef /Type /ObjStm >> stream endstream endobj"; }
inline std::string DecoyString() {
  std::string s = "(1 0 obj << /Type /XRef >> stream";
  for (int i = 0; i < 20; ++i) s += " obj";
  return s + " endstream endobj trailer startxref xref)";
}

inline std::string SpellName(const std::string& Name, const TSyntax& Syntax) {
  std::string out = "/";
  const bool escape = Syntax.Escape && (Syntax.Only.empty() || Syntax.Only.count(Name) > 0);
  for (unsigned char c : Name) {
    if (escape || c < 0x21 || c > 0x7E || c == '#' || IsDelimiter(char(c))) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// ---- Cross-reference stream data, made again without holding it --------

struct TSink {
  virtual ~TSink() = default;
  virtual void Put(const unsigned char* Data, size_t Size) = 0;
  virtual void Finish() = 0;
};

struct TStringSink : TSink {
  std::string Out;
  void Put(const unsigned char* Data, size_t Size) override { Out.append(reinterpret_cast<const char*>(Data), Size); }
  void Finish() override {}
};

struct TInflater : TSink {
  explicit TInflater(TSink& Next) : N(Next) {
    if (inflateInit(&Z) != Z_OK) throw std::runtime_error("inflateInit");
  }
  ~TInflater() override { inflateEnd(&Z); }
  void Put(const unsigned char* Data, size_t Size) override {
    Z.next_in = const_cast<unsigned char*>(Data);
    Z.avail_in = uInt(Size);
    while (Z.avail_in > 0 && !Ended) {
      Z.next_out = Buffer;
      Z.avail_out = sizeof Buffer;
      const int rc = inflate(&Z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("inflate");
      N.Put(Buffer, sizeof Buffer - Z.avail_out);
      if (rc == Z_STREAM_END) Ended = true;
      if (rc == Z_BUF_ERROR) break;
    }
  }
  void Finish() override { N.Finish(); }
  TSink& N;
  z_stream Z{};
  bool Ended = false;
  unsigned char Buffer[1 << 16];
};

struct TDeflater : TSink {
  explicit TDeflater(TSink& Next) : N(Next) {
    if (deflateInit(&Z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  }
  ~TDeflater() override { deflateEnd(&Z); }
  void Run(const unsigned char* Data, size_t Size, int Flush) {
    Z.next_in = const_cast<unsigned char*>(Data);
    Z.avail_in = uInt(Size);
    int rc;
    do {
      Z.next_out = Buffer;
      Z.avail_out = sizeof Buffer;
      rc = deflate(&Z, Flush);
      N.Put(Buffer, sizeof Buffer - Z.avail_out);
    } while (Z.avail_out == 0 || (Flush == Z_FINISH && rc != Z_STREAM_END));
  }
  void Put(const unsigned char* Data, size_t Size) override { Run(Data, Size, Z_NO_FLUSH); }
  void Finish() override {
    Run(nullptr, 0, Z_FINISH);
    N.Finish();
  }
  TSink& N;
  z_stream Z{};
  unsigned char Buffer[1 << 16];
};

// Rows of W[0] + W[1] + W[2] bytes; the offset of each row of type 1 moved
// to where its object now lies. Rows of zeros (free objects) pass as they are.
struct TRowMapper : TSink {
  TRowMapper(TSink& Next, const int (&Widths)[3], const std::map<uint64_t, uint64_t>& Anchors)
      : N(Next), A(Anchors) {
    std::copy(Widths, Widths + 3, W);
    Row.reserve(size_t(W[0] + W[1] + W[2]));
  }
  void Put(const unsigned char* Data, size_t Size) override {
    const size_t width = size_t(W[0] + W[1] + W[2]);
    size_t i = 0;
    while (i < Size) {
      if (Row.empty() && Size - i >= width) {
        // Whole rows straight from the input; only rows of type 1 change.
        size_t end = i + (Size - i) / width * width;
        std::string rows(reinterpret_cast<const char*>(Data + i), end - i);
        for (size_t r = 0; r < rows.size(); r += width) Map(reinterpret_cast<unsigned char*>(&rows[r]));
        N.Put(reinterpret_cast<const unsigned char*>(rows.data()), rows.size());
        i = end;
        continue;
      }
      Row.push_back(char(Data[i++]));
      if (Row.size() == width) {
        Map(reinterpret_cast<unsigned char*>(&Row[0]));
        N.Put(reinterpret_cast<const unsigned char*>(Row.data()), Row.size());
        Row.clear();
      }
    }
  }
  void Map(unsigned char* R) const {
    uint64_t type = W[0] == 0 ? 1 : 0;
    for (int k = 0; k < W[0]; ++k) type = type << 8 | R[k];
    if (type != 1) return;
    uint64_t offset = 0;
    for (int k = 0; k < W[1]; ++k) offset = offset << 8 | R[W[0] + k];
    const auto found = A.find(offset);
    if (found == A.end()) return;
    uint64_t moved = found->second;
    for (int k = W[1] - 1; k >= 0; --k, moved >>= 8) R[W[0] + k] = static_cast<unsigned char>(moved & 255);
  }
  void Finish() override {
    N.Put(reinterpret_cast<const unsigned char*>(Row.data()), Row.size());
    N.Finish();
  }
  TSink& N;
  int W[3];
  const std::map<uint64_t, uint64_t>& A;
  std::string Row;
};

// A cross-reference stream's data for the new offsets, through the same
// filters; empty when its filters are not plain Flate (named indirectly,
// with parameters): then it is kept as it was.
inline bool RemakeXRefData(const TItem& Item, const std::map<uint64_t, uint64_t>& Anchors, std::string& Out) {
  const auto entries = Entries(Item.Body);
  if (Find(entries, "DecodeParms")) return false;
  int layers = 0;
  if (const TTokens* filter = Find(entries, "Filter")) {
    for (const TToken& t : *filter) {
      if (t.Name && t.Text == "FlateDecode") {
        ++layers;
      } else if (t.Name || (t.Text != "[" && t.Text != "]")) {
        return false;
      }
    }
  }
  const TTokens* w = Find(entries, "W");
  if (!w || w->size() != 5) return false;
  int widths[3];
  for (int k = 0; k < 3; ++k) widths[k] = std::stoi((*w)[size_t(k) + 1].Text);
  TStringSink sink;
  std::vector<std::unique_ptr<TSink>> chain;
  TSink* next = &sink;
  for (int i = 0; i < layers; ++i) {
    chain.push_back(std::make_unique<TDeflater>(*next));
    next = chain.back().get();
  }
  chain.push_back(std::make_unique<TRowMapper>(*next, widths, Anchors));
  next = chain.back().get();
  for (int i = 0; i < layers; ++i) {
    chain.push_back(std::make_unique<TInflater>(*next));
    next = chain.back().get();
  }
  next->Put(reinterpret_cast<const unsigned char*>(Item.Data.data()), Item.Data.size());
  next->Finish();
  Out = std::move(sink.Out);
  return true;
}

inline bool IsXRefStream(const TItem& Item) {
  if (Item.Kind != TItem::Object || !Item.Stream) return false;
  const auto entries = Entries(Item.Body);
  const TTokens* type = Find(entries, "Type");
  return type && type->size() == 1 && (*type)[0].Name && (*type)[0].Text == "XRef";
}

// ---- Writing ------------------------------------------------------------

class TWriter {
 public:
  TWriter(const TSyntax& Syntax) : S(Syntax) {}
  const TSyntax& S;
  std::map<uint64_t, uint64_t> Anchors;  // offset read -> offset written
  std::string Out;

  uint64_t Moved(uint64_t Old) const {
    const auto found = Anchors.find(Old);
    return found == Anchors.end() ? Old : found->second;
  }
  void Space() { Out += S.Space; }
  // Tokens with the integers after /Prev and /XRefStm moved, and /Length
  // given when Length is not empty.
  std::string Spell(const TTokens& Tokens, const std::string& Length = "") const {
    std::string out;
    for (size_t i = 0; i < Tokens.size(); ++i) {
      const TToken& t = Tokens[i];
      if (i > 0) out += S.Space;
      if (t.Name) {
        out += SpellName(t.Text, S);
        continue;
      }
      const TToken* key = i > 0 ? &Tokens[i - 1] : nullptr;
      if (key && key->Name && (key->Text == "Prev" || key->Text == "XRefStm")) {
        out += std::to_string(Moved(std::stoull(t.Text)));
      } else if (key && key->Name && key->Text == "Length" && !Length.empty()) {
        out += Length;
      } else {
        out += t.Text;
      }
      if (S.Decoys && t.Text == "<<") {
        out += S.Space + DecoyComment() + (S.Space == '\r' ? "\r" : "\n") + SpellName("Note", S) + S.Space +
               DecoyString();
      }
    }
    return out;
  }
  void ObjectText(int Num, int Gen, const std::string& Dict, const std::string* Data) {
    Out += std::to_string(Num) + S.Space + std::to_string(Gen) + S.Space + "obj" + S.Space + Dict;
    if (Data) {
      Out += S.Space;
      Out += "stream\n";  // the one place the syntax asks for a line feed
      Out += *Data;
      Out += S.Space;
      Out += "endstream";
    }
    Out += S.Space;
    Out += "endobj";
    Out += S.Space;
  }
  void Item(const TItem& I) {
    Anchors[I.OldOffset] = Out.size();
    switch (I.Kind) {
      case TItem::Object: {
        if (!I.Stream) {
          ObjectText(I.Num, I.Gen, Spell(I.Body), nullptr);
        } else {
          std::string data;
          if (!IsXRefStream(I) || !RemakeXRefData(I, Anchors, data)) data = I.Data;
          ObjectText(I.Num, I.Gen, Spell(I.Body, std::to_string(data.size())), &data);
        }
        break;
      }
      case TItem::ObjectStream: {
        std::string offsets, objects;
        for (const TItem& inner : I.Inner) {
          offsets += std::to_string(inner.Num) + S.Space + std::to_string(objects.size()) + S.Space;
          objects += Spell(inner.Body) + S.Space;
        }
        const std::string data = Deflate(offsets + objects);
        TTokens dict = Dictionary({{"Type", {NameToken("ObjStm")}},
                                   {"N", {RawToken(std::to_string(I.Inner.size()))}},
                                   {"First", {RawToken(std::to_string(offsets.size()))}},
                                   {"Filter", {NameToken("FlateDecode")}},
                                   {"Length", {RawToken(std::to_string(data.size()))}}});
        ObjectText(I.Num, I.Gen, Spell(dict), &data);
        break;
      }
      case TItem::Classic: {
        Out += "xref\n";
        for (const auto& sub : I.Subsections) {
          Out += std::to_string(sub.first) + " " + std::to_string(sub.second.size()) + "\n";
          for (const TClassicEntry& e : sub.second) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010llu %05d %c \n",
                          static_cast<unsigned long long>(e.Type == 'n' ? Moved(e.Offset) : e.Offset), e.Gen, e.Type);
            Out += entry;
          }
        }
        Out += "trailer";
        Out += S.Space;
        Out += Spell(I.Trailer);
        Out += S.Space;
        break;
      }
      case TItem::StartXref:
        Out += "startxref";
        Out += S.Space;
        Out += std::to_string(Moved(I.Target));
        Out += S.Space;
        Out += "%%EOF\n";
        break;
    }
  }
  static std::string Deflate(const std::string& Data) {
    TStringSink sink;
    TDeflater d(sink);
    d.Put(reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
    d.Finish();
    return sink.Out;
  }
};

inline std::string Emit(const TPdf& Pdf, const TSyntax& Syntax) {
  TWriter w(Syntax);
  w.Out = Pdf.Header;
  for (const TItem& item : Pdf.Items) w.Item(item);
  return w.Out;
}

// ---- Structure ----------------------------------------------------------

// The section startxref names, and the item of it.
inline TItem& LastSection(TPdf& Pdf) {
  const uint64_t target = Pdf.Items.back().Target;
  for (TItem& item : Pdf.Items)
    if (item.OldOffset == target && item.Kind != TItem::StartXref) return item;
  throw std::runtime_error("startxref names no section");
}

inline TTokens SectionDictionary(const TItem& Section) {
  return Section.Kind == TItem::Classic ? Section.Trailer : Section.Body;
}

// A number no object has: beyond those stored plainly and the section's
// /Size (objects in object streams are known only through it).
inline int FreeNumber(const TPdf& Pdf, const TItem& Section) {
  int largest = 0;
  for (const TItem& item : Pdf.Items) {
    largest = std::max(largest, item.Num);
    for (const TItem& inner : item.Inner) largest = std::max(largest, inner.Num);
  }
  const auto entries = Entries(SectionDictionary(Section));
  const TTokens* size = Find(entries, "Size");
  return std::max<int>(largest + 1, size && size->size() == 1 ? std::stoi((*size)[0].Text) : 0);
}

inline std::string Row(int Type, uint32_t Field2, uint16_t Field3) {
  std::string row(1, char(Type));
  for (int s = 24; s >= 0; s -= 8) row += char((Field2 >> s) & 255);
  return row + char(Field3 >> 8) + char(Field3 & 255);
}

// Entries of the section's dictionary that a trailer keeps (not those that
// describe a stream, nor the chain).
inline std::vector<std::pair<std::string, TTokens>> TrailerEntries(const TItem& Section) {
  std::vector<std::pair<std::string, TTokens>> out;
  static const std::set<std::string> dropped = {"Type", "W", "Index", "Filter", "DecodeParms", "Length", "Prev",
                                                "XRefStm"};
  for (auto& e : Entries(SectionDictionary(Section)))
    if (!dropped.count(e.first)) out.push_back(e);
  return out;
}

// Section as the file's last cross-reference section, startxref naming it.
inline void EndWithSection(TPdf& Pdf, TItem Section) {
  TItem start;
  start.Kind = TItem::StartXref;
  start.OldOffset = Pdf.NextAnchor++;
  start.Target = Section.OldOffset;
  Pdf.Items.push_back(std::move(Section));
  Pdf.Items.push_back(start);
}
// An update: the root object restated, in a section of the form of the last
// one (a classic section, or a small cross-reference stream without
// filters), whose /Prev is the file's section.
inline void BehindPrev(TPdf& Pdf) {
  TItem& last = LastSection(Pdf);
  const uint64_t previous = last.OldOffset;
  const bool classic = last.Kind == TItem::Classic;
  auto trailer = TrailerEntries(last);
  const TTokens* root = Find(trailer, "Root");
  if (!root || root->size() != 3) throw std::runtime_error("no /Root");
  const int rootNum = std::stoi((*root)[0].Text);
  TItem restated;
  for (const TItem& item : Pdf.Items)
    if (item.Kind == TItem::Object && item.Num == rootNum) restated = item;
  if (restated.Num != rootNum) throw std::runtime_error("the root is not a plain object");
  Pdf.Items.pop_back();  // startxref
  restated.OldOffset = Pdf.NextAnchor++;
  Pdf.Items.push_back(restated);
  TItem section;
  section.OldOffset = Pdf.NextAnchor++;
  if (classic) {
    section.Kind = TItem::Classic;
    section.Subsections = {{rootNum, {{restated.OldOffset, restated.Gen, 'n'}}}};
    trailer.emplace_back("Prev", TTokens{RawToken(std::to_string(previous))});
    section.Trailer = Dictionary(trailer);
  } else {
    const int own = FreeNumber(Pdf, last);
    std::vector<std::pair<std::string, TTokens>> dict = {{"Type", {NameToken("XRef")}}};
    for (auto& e : trailer)
      if (e.first != "Size") dict.push_back(e);
    section.Num = own;
    section.Stream = true;
    section.Data = Row(1, uint32_t(restated.OldOffset), 0) + Row(1, uint32_t(section.OldOffset), 0);
    dict.emplace_back("Size", TTokens{RawToken(std::to_string(own + 1))});
    dict.emplace_back("W", TTokens{RawToken("["), RawToken("1"), RawToken("4"), RawToken("2"), RawToken("]")});
    dict.emplace_back("Index", TTokens{RawToken("["), RawToken(std::to_string(rootNum)), RawToken("1"),
                                       RawToken(std::to_string(own)), RawToken("1"), RawToken("]")});
    dict.emplace_back("Prev", TTokens{RawToken(std::to_string(previous))});
    dict.emplace_back("Length", TTokens{RawToken(std::to_string(section.Data.size()))});
    section.Body = Dictionary(dict);
  }
  EndWithSection(Pdf, std::move(section));
}

// The file's cross-reference stream reached through /XRefStm of a classic
// section listing every object stored plainly.
inline void BehindXRefStm(TPdf& Pdf) {
  TItem& last = LastSection(Pdf);
  if (!IsXRefStream(last)) throw std::runtime_error("not a cross-reference stream");
  auto trailer = TrailerEntries(last);
  trailer.emplace_back("XRefStm", TTokens{RawToken(std::to_string(last.OldOffset))});
  TItem section;
  section.Kind = TItem::Classic;
  section.OldOffset = Pdf.NextAnchor++;
  section.Subsections = {{0, {{0, 65535, 'f'}}}};
  std::map<int, const TItem*> plain;
  for (const TItem& item : Pdf.Items)
    if (item.Kind == TItem::Object) plain[item.Num] = &item;
  for (const auto& p : plain) {
    if (section.Subsections.back().first + int(section.Subsections.back().second.size()) != p.first)
      section.Subsections.push_back({p.first, {}});
    section.Subsections.back().second.push_back({p.second->OldOffset, p.second->Gen, 'n'});
  }
  section.Trailer = Dictionary(trailer);
  Pdf.Items.pop_back();
  EndWithSection(Pdf, std::move(section));
}

// A file of one classic section made one whose objects (streams apart) lie
// in an object stream, listed by a cross-reference stream.
inline void InObjectStreams(TPdf& Pdf) {
  TItem& last = LastSection(Pdf);
  if (last.Kind != TItem::Classic) throw std::runtime_error("not a classic section");
  auto trailer = TrailerEntries(last);
  const int streamNum = FreeNumber(Pdf, last), xrefNum = streamNum + 1;
  TItem objects;
  objects.Kind = TItem::ObjectStream;
  objects.Num = streamNum;
  objects.OldOffset = Pdf.NextAnchor++;
  std::vector<TItem> kept;
  std::map<int, std::string> rows;
  for (TItem& item : Pdf.Items) {
    if (item.Kind != TItem::Object) continue;
    if (item.Stream) {
      rows[item.Num] = Row(1, uint32_t(item.OldOffset), 0);
      kept.push_back(std::move(item));
    } else {
      rows[item.Num] = Row(2, uint32_t(streamNum), uint16_t(objects.Inner.size()));
      objects.Inner.push_back(std::move(item));
    }
  }
  TItem xref;
  xref.Num = xrefNum;
  xref.Stream = true;
  xref.OldOffset = Pdf.NextAnchor++;
  rows[0] = Row(0, 0, 65535);
  rows[streamNum] = Row(1, uint32_t(objects.OldOffset), 0);
  rows[xrefNum] = Row(1, uint32_t(xref.OldOffset), 0);
  for (int i = 0; i <= xrefNum; ++i) xref.Data += rows.count(i) ? rows[i] : Row(0, 0, 0);
  std::vector<std::pair<std::string, TTokens>> dict = {{"Type", {NameToken("XRef")}}};
  for (auto& e : trailer)
    if (e.first != "Size") dict.push_back(e);
  dict.emplace_back("Size", TTokens{RawToken(std::to_string(xrefNum + 1))});
  dict.emplace_back("W", TTokens{RawToken("["), RawToken("1"), RawToken("4"), RawToken("2"), RawToken("]")});
  dict.emplace_back("Length", TTokens{RawToken(std::to_string(xref.Data.size()))});
  xref.Body = Dictionary(dict);
  Pdf.Items = std::move(kept);
  Pdf.Items.push_back(std::move(objects));
  EndWithSection(Pdf, std::move(xref));
}

enum class EStructure { AsIs, BehindPrev, BehindXRefStm, InObjectStreams };

inline std::string Spelled(const std::string& Plain, const TSyntax& Syntax, EStructure Structure = EStructure::AsIs) {
  TPdf pdf = Parse(Plain);
  switch (Structure) {
    case EStructure::AsIs: break;
    case EStructure::BehindPrev: BehindPrev(pdf); break;
    case EStructure::BehindXRefStm: BehindXRefStm(pdf); break;
    case EStructure::InObjectStreams: InObjectStreams(pdf); break;
  }
  return Emit(pdf, Syntax);
}

}  // namespace spellings
