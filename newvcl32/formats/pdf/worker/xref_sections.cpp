// The cross-reference sections of a document counted before qpdf reads them
// (formats/pdf/worker/PdfLimitChecks.h). qpdf follows every section's /Prev
// and reads, each time, the section and the stream a classic section's
// /XRefStm names, however often the file names one: a file of a few KB may
// make it read one stream a thousand times. None of that can be counted
// while qpdf does it, so the chain is walked here first, as qpdf walks it
// (the same input, the same tokens, lines and searches), and what qpdf
// would read is counted against the bounds of formats/pdf/PdfLimits.h.
// Where qpdf would give up on the chain (and rebuild the table from the
// objects of the file), the walk ends too.
//
//   TFromHeader               offsets counted from the PDF header
//   TRead, TNumbers           what reading a section costs; the object
//                             numbers listed
//   TSectionWalk              the chain, walked and counted
//   CheckCrossReferenceSections   the walk of a document's chain
//   MemorySource, OpenCounted   a document opened through a counted source
//                             (formats/pdf/worker/PdfCountedSource.h)
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include "formats/pdf/worker/PdfCountedSource.h"
#include "formats/pdf/worker/PdfLimitChecks.h"

namespace newvcl32 {
namespace pdflimits {

namespace {

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

// When something comes before the PDF header, qpdf counts every offset of
// the file from the header.
class TFromHeader : public InputSource {
public:
  TFromHeader(std::shared_ptr<InputSource> Source, qpdf_offset_t Start) : FSource(std::move(Source)), FStart(Start) {}
  qpdf_offset_t findAndSkipNextEOL() override { return FSource->findAndSkipNextEOL() - FStart; }
  std::string const& getName() const override { return FSource->getName(); }
  qpdf_offset_t tell() override { return FSource->tell() - FStart; }
  void seek(qpdf_offset_t Offset, int Whence) override {
    if (Whence == SEEK_SET) {
      if (Offset > std::numeric_limits<qpdf_offset_t>::max() - FStart) throw std::range_error("seek beyond the file");
      FSource->seek(Offset + FStart, Whence);
    } else {
      FSource->seek(Offset, Whence);
    }
    if (tell() < 0) throw std::runtime_error("seek before the header");
  }
  void rewind() override { seek(0, SEEK_SET); }
  size_t read(char* Buffer, size_t Length) override {
    const size_t n = FSource->read(Buffer, Length);
    setLastOffset(FSource->getLastOffset() - FStart);
    return n;
  }
  void unreadCh(char Ch) override { FSource->unreadCh(Ch); }

private:
  std::shared_ptr<InputSource> FSource;
  qpdf_offset_t FStart;
};

class TFinder : public InputSource::Finder {
public:
  explicit TFinder(std::function<bool()> Check) : FCheck(std::move(Check)) {}
  bool check() override { return FCheck(); }

private:
  std::function<bool()> FCheck;
};

// What reading one section, or one cross-reference stream, costs qpdf each
// time it reads it.
struct TRead {
  bool Read = false;         // read whole: what follows is known
  uint64_t Entries = 0;      // entries qpdf goes through
  uint64_t Decoded = 0;      // bytes its filters give (every stage) or a search for its end passes
  uint64_t Parsed = 0;       // bytes read token by token
  bool RecoveredLength = false;  // qpdf goes through its whole table to place the stream
  int64_t Prev = 0;          // the next section, 0 for none
  int64_t XRefStm = -1;      // the stream a classic section names, -1 for none
  bool PrevIndirect = false;  // a stream's /Prev, which only a section follows
  std::vector<std::pair<int64_t, int64_t>> Numbers;  // the object numbers its entries list: first, count
};

// Object numbers listed, as ranges without overlaps: how many objects the
// entries read so far name (qpdf keeps an entry for each).
class TNumbers {
public:
  uint64_t Add(int64_t First, int64_t Count) {
    First = std::clamp<int64_t>(First, 0, INT32_MAX);
    int64_t end = std::clamp<int64_t>(First + std::clamp<int64_t>(Count, 0, INT32_MAX), 0, INT32_MAX);
    if (end <= First) return FCount;
    auto at = FRanges.upper_bound(First);
    if (at != FRanges.begin() && std::prev(at)->second >= First) --at;
    while (at != FRanges.end() && at->first <= end) {
      First = std::min(First, at->first);
      end = std::max(end, at->second);
      FCount -= uint64_t(at->second - at->first);
      at = FRanges.erase(at);
    }
    FRanges[First] = end;
    FCount += uint64_t(end - First);
    return FCount;
  }

private:
  std::map<int64_t, int64_t> FRanges;
  uint64_t FCount = 0;
};

class TSectionWalk {
public:
  explicit TSectionWalk(std::shared_ptr<InputSource> Source) : FFile(std::move(Source)) {
    FScratch.setSuppressWarnings(true);
    FScratch.emptyPDF();
  }

  void Walk() {
    FindHeader();
    FFile->seek(0, SEEK_END);
    const qpdf_offset_t end = FFile->tell();
    int64_t offset = 0;
    TFinder startxref([&] {
      if (Token().isWord("startxref") && Token().isInteger()) {
        FFile->seek(FFile->getLastOffset(), SEEK_SET);
        return true;
      }
      return false;
    });
    if (FFile->findLast("startxref", end > 1054 ? end - 1054 : 0, 0, startxref))
      offset = QUtil::string_to_ll(Token().getValue().c_str());
    std::set<int64_t> visited;
    while (offset != 0) {
      visited.insert(offset);
      Count(++FSections, kMaxXRefSections, [] {
        return "The document has more than " + std::to_string(kMaxXRefSections) + " cross-reference sections";
      });
      const TRead section = Section(offset);
      if (!section.Read) return;
      if (section.PrevIndirect) Direct(QPDFObjectHandle::newNull(), "/Prev", true);
      if (section.XRefStm >= 0 && !Take(Stream(section.XRefStm))) return;
      offset = section.Prev;
      if (visited.count(offset)) return;  // qpdf refuses a loop
    }
  }

private:
  QPDFTokenizer::Token Token(size_t MaxLength = 0) { return FTokenizer.readToken(FFile, "", true, MaxLength); }

  // The refusal's text is made only for a refusal: a count is taken for
  // every entry of a table.
  template <class TText>
  static void Count(uint64_t Value, uint64_t Bound, TText Text) {
    if (Value > Bound) throw EPdfLimit(Text());
  }
  static std::string EntriesText() {
    return "The document's cross-reference sections list more than " + std::to_string(kMaxXRefEntries) +
           " entries, counted each time one is read";
  }

  // What one reading of a section or stream costs, added to the counts.
  bool Take(const TRead& Read) {
    for (const auto& numbers : Read.Numbers)
      Count(FNumbers.Add(numbers.first, numbers.second), kMaxObjects,
            [] { return "The document has more than " + std::to_string(kMaxObjects) + " objects"; });
    FEntries += Read.Entries;
    // Placing a stream whose length is wrong, qpdf looks through every
    // entry it has read.
    if (Read.RecoveredLength) FEntries += FEntries;
    Count(FEntries, kMaxXRefEntries, EntriesText);
    FDecoded += Read.Decoded;
    Count(FDecoded, kMaxXRefStreamBytes, [] {
      return "The document's cross-reference streams decode to more than " + Mebibytes(kMaxXRefStreamBytes) +
             ", counted each time one is read";
    });
    FParsed += Read.Parsed;
    Count(FParsed, kMaxXRefParsedBytes, [] {
      return "The document's cross-reference sections hold more than " + Mebibytes(kMaxXRefParsedBytes) +
             " of dictionaries and white space, counted each time one is read";
    });
    return Read.Read;
  }

  void FindHeader() {
    TFinder header([&] {
      const qpdf_offset_t at = FFile->tell();
      const std::string line = FFile->readLine(1024);
      const char* p = line.c_str() + 5;
      if (!QUtil::is_digit(*p)) return false;
      while (QUtil::is_digit(*p)) ++p;
      if (*p != '.' || !QUtil::is_digit(p[1])) return false;
      if (at != 0) FFile = std::make_shared<TFromHeader>(FFile, at);
      return true;
    });
    FFile->findFirst("%PDF-", 0, 1024, header);
  }

  // A section at Offset, read as qpdf reads it: a classic table when the
  // word xref stands there after white space, else a stream.
  TRead Section(int64_t Offset) {
    FFile->seek(Offset, SEEK_SET);
    char ch = 0;
    while (FFile->read(&ch, 1) == 1) {
      if (!QUtil::is_space(ch)) {
        FFile->unreadCh(ch);
        break;
      }
    }
    char buf[7] = {};
    FFile->read(buf, sizeof buf - 1);
    if (std::strncmp(buf, "xref", 4) == 0 && QUtil::is_space(buf[4])) {
      int skip = 4;
      while (QUtil::is_space(buf[skip])) ++skip;
      TRead table = Table(Offset + skip);
      // Counted before the stream it names is read.
      if (!Take(table)) table.Read = false;
      return table;
    }
    TRead stream = Stream(Offset);
    Take(stream);
    return stream;
  }

  static bool FirstLine(const std::string& Line, int& Object, int& Count, int& Bytes) {
    const char* p = Line.c_str();
    while (QUtil::is_space(*p)) ++p;
    if (!QUtil::is_digit(*p)) return false;
    std::string object, count;
    while (QUtil::is_digit(*p)) object += *p++;
    if (!QUtil::is_space(*p)) return false;
    while (QUtil::is_space(*p)) ++p;
    if (!QUtil::is_digit(*p)) return false;
    while (QUtil::is_digit(*p)) count += *p++;
    while (QUtil::is_space(*p)) ++p;
    Bytes = int(p - Line.c_str());
    Object = QUtil::string_to_int(object.c_str());
    Count = QUtil::string_to_int(count.c_str());
    return true;
  }

  static bool Entry(const std::string& Line) {
    const char* p = Line.c_str();
    while (QUtil::is_space(*p)) ++p;
    for (int field = 0; field < 2; ++field) {
      if (!QUtil::is_digit(*p)) return false;
      while (QUtil::is_digit(*p)) ++p;
      if (!QUtil::is_space(*p)) return false;
      while (QUtil::is_space(*p)) ++p;
    }
    return *p == 'f' || *p == 'n';
  }

  // A classic table: its subsections' entries one line each, the word
  // trailer, the trailer's dictionary.
  TRead Table(int64_t Offset) {
    TRead r;
    FFile->seek(Offset, SEEK_SET);
    for (;;) {
      char line[51] = {};
      FFile->read(line, sizeof line - 1);
      int object = 0, count = 0, bytes = 0;
      if (!FirstLine(line, object, count, bytes)) return r;
      FFile->seek(FFile->getLastOffset() + bytes, SEEK_SET);
      r.Numbers.emplace_back(object, 0);
      for (int64_t i = object; i - count < object; ++i) {
        // Counted as read, so that a declared count no file holds costs
        // nothing before qpdf gives up on it.
        Count(FEntries + ++r.Entries, kMaxXRefEntries, EntriesText);
        if (!Entry(FFile->readLine(30))) return r;
        ++r.Numbers.back().second;
      }
      const qpdf_offset_t at = FFile->tell();
      if (Token().isWord("trailer")) break;
      FFile->seek(at, SEEK_SET);
    }
    const qpdf_offset_t start = FFile->tell();
    bool empty = false;
    QPDFObjectHandle trailer = QPDFObjectHandle::parse(FFile, "trailer", FTokenizer, empty, nullptr, &FScratch);
    r.Parsed = uint64_t(FFile->tell() - start);
    if (!trailer.isDictionary()) return r;
    // Looked at before anything resolves them (a null is no key to qpdf).
    // qpdf reads the first trailer's /Size while it reads the sections.
    Direct(trailer.getKey("/Size"), "/Size");
    QPDFObjectHandle stream = Direct(trailer.getKey("/XRefStm"), "/XRefStm");
    if (!stream.isNull()) {
      if (!stream.isInteger()) return r;
      r.XRefStm = stream.getIntValue();
    }
    QPDFObjectHandle prev = Direct(trailer.getKey("/Prev"), "/Prev");
    if (!prev.isNull()) {
      if (!prev.isInteger()) return r;
      r.Prev = prev.getIntValue();
    }
    r.Read = true;
    return r;
  }

  // qpdf would read the object a reference names to learn where the chain
  // goes, through the part of its table read so far: whatever that costs
  // cannot be told here, so such a chain is not followed.
  static QPDFObjectHandle Direct(QPDFObjectHandle Value, const char* Key, bool Indirect = false) {
    if (Indirect || Value.isIndirect())
      throw EPdfLimit(std::string("The document's cross-reference sections name their ") + Key + " indirectly");
    return Value;
  }

  // Value and what it holds, no reference among them.
  static void Plain(QPDFObjectHandle Value, const char* Key, int Depth) {
    Direct(Value, Key);
    if (Depth > 4) return;
    if (Value.isArray())
      for (int i = 0; i < Value.getArrayNItems(); ++i) Plain(Value.getArrayItem(i), Key, Depth + 1);
    if (Value.isDictionary())
      for (const std::string& key : Value.getKeys()) Plain(Value.getKey(key), Key, Depth + 1);
  }

  // A cross-reference stream at Offset, as qpdf reads it each time a
  // section names it: the object, its data, decoded whole. Its cost is
  // found once, on the first reading.
  TRead Stream(int64_t Offset) {
    auto known = FStreams.find(Offset);
    if (known != FStreams.end()) return known->second;
    TRead r;
    // Placed first, so that an error in what follows reads it as ending
    // the chain.
    FStreams[Offset] = r;
    if (Offset == 0) return r;
    FFile->seek(Offset, SEEK_SET);
    const qpdf_offset_t start = FFile->tell();
    if (!Token().isInteger() || !Token().isInteger() || !Token().isWord("obj")) return r;
    bool empty = false;
    QPDFObjectHandle dict = QPDFObjectHandle::parse(FFile, "cross-reference stream", FTokenizer, empty, nullptr, &FScratch);
    if (!dict.isDictionary()) {
      r.Parsed = uint64_t(FFile->tell() - start);
      return FStreams[Offset] = r;
    }
    if (!Token().isWord("stream")) {
      r.Parsed = uint64_t(FFile->tell() - start);
      return FStreams[Offset] = r;
    }
    // What qpdf reads of the stream's dictionary while it reads the
    // sections, each key through the part of its table read so far: its
    // type, its length, the widths of its fields, its ranges and size.
    Direct(dict.getKey("/Type"), "/Type");
    Direct(dict.getKey("/Length"), "/Length");
    Direct(dict.getKey("/Size"), "/Size");
    for (const char* key : {"/W", "/Index"}) Plain(dict.getKey(key), key, 0);
    // The line end after the keyword, as qpdf takes it (white space before
    // it one byte at a time).
    for (char ch = 0;;) {
      if (FFile->read(&ch, 1) == 0) break;
      if (ch == '\n') break;
      if (ch == '\r') {
        if (FFile->read(&ch, 1) != 0 && ch != '\n') FFile->unreadCh(ch);
        break;
      }
      if (QUtil::is_space(ch)) continue;
      FFile->unreadCh(ch);
      break;
    }
    const qpdf_offset_t data = FFile->tell();
    r.Parsed = uint64_t(data - start);
    // Its length as qpdf finds it: the one it states when the word
    // endstream follows it, else where the first endstream or endobj
    // lies, found by a search that passes every byte up to it.
    int64_t length = -1;
    QPDFObjectHandle stated = dict.getKey("/Length");
    if (!stated.isIndirect() && stated.isInteger() && stated.getIntValue() >= 0) {
      FFile->seek(data, SEEK_SET);
      FFile->seek(stated.getIntValue(), SEEK_CUR);
      if (Token().isWord("endstream")) length = stated.getIntValue();
    }
    if (length < 0) {
      r.RecoveredLength = true;
      const uint64_t room = kMaxXRefStreamBytes - std::min(FDecoded, kMaxXRefStreamBytes);
      TFinder end([&] {
        QPDFTokenizer::Token t = Token(20);
        if (!t.isWord("endobj") && !t.isWord("endstream")) return false;
        FFile->seek(FFile->getLastOffset(), SEEK_SET);
        return true;
      });
      const bool found = FFile->findFirst("end", data, size_t(room) + 1, end);
      length = found ? int64_t(FFile->tell() - data) : 0;
      r.Decoded += uint64_t(length);
      if (!found) {
        // Not found within the room the count leaves: the search alone
        // passes it.
        FFile->seek(0, SEEK_END);
        r.Decoded += uint64_t(std::max<qpdf_offset_t>(0, FFile->tell() - data));
      }
    }
    // Its data decoded by qpdf's own filters, through every stage.
    // Filters named through a reference qpdf finds in the part of its
    // table read so far: what they would decode cannot be told here.
    for (const char* key : {"/Filter", "/DecodeParms"}) Plain(dict.getKey(key), key, 0);
    if (length > 0 && r.Decoded <= kMaxXRefStreamBytes) {
      std::string bytes(size_t(length), '\0');
      FFile->seek(data, SEEK_SET);
      bytes.resize(FFile->read(bytes.data(), bytes.size()));
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(&FScratch);
      stream.replaceStreamData(bytes, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
      TBudget budget{0, kMaxXRefStreamBytes - std::min(FDecoded + r.Decoded, kMaxXRefStreamBytes)};
      const bool within = DecodeCounted(stream, budget, nullptr);
      r.Decoded += within ? budget.Used : budget.Limit + 1;
    }
    // Its entries: what /Index (else /Size) declares, no more than its data
    // holds at one byte an entry (qpdf refuses data shorter than its
    // entries); when the count is not plain, as many as it holds, from 0.
    std::vector<std::pair<int64_t, int64_t>> declared;
    QPDFObjectHandle index = dict.getKey("/Index"), size = dict.getKey("/Size");
    if (!index.isIndirect() && index.isArray()) {
      for (int i = 0; i + 1 < index.getArrayNItems(); i += 2) {
        QPDFObjectHandle first = index.getArrayItem(i), n = index.getArrayItem(i + 1);
        if (first.isIndirect() || n.isIndirect() || !first.isInteger() || !n.isInteger()) {
          declared.assign(1, {0, int64_t(r.Decoded)});
          break;
        }
        declared.emplace_back(first.getIntValue(), std::max<int64_t>(0, n.getIntValue()));
      }
    } else if (!index.isIndirect() && index.isNull() && !size.isIndirect() && size.isInteger()) {
      declared.emplace_back(0, std::max<int64_t>(0, size.getIntValue()));
    } else {
      declared.emplace_back(0, int64_t(r.Decoded));
    }
    for (const auto& range : declared) {
      const int64_t n = std::min<int64_t>(range.second, int64_t(r.Decoded - r.Entries));
      if (n <= 0) break;
      r.Numbers.emplace_back(range.first, n);
      r.Entries += uint64_t(n);
    }
    QPDFObjectHandle prev = dict.getKey("/Prev");
    if (prev.isIndirect()) r.PrevIndirect = true;
    else if (prev.isInteger()) r.Prev = prev.getIntValue();
    r.Read = true;
    return FStreams[Offset] = r;
  }

  std::shared_ptr<InputSource> FFile;
  QPDFTokenizer FTokenizer;
  QPDF FScratch;
  std::map<int64_t, TRead> FStreams;
  TNumbers FNumbers;
  uint64_t FSections = 0, FEntries = 0, FDecoded = 0, FParsed = 0;
};

}  // namespace

void CheckCrossReferenceSections(std::shared_ptr<InputSource> Source) {
  TSectionWalk walk(Source);
  try {
    walk.Walk();
  } catch (const EPdfLimit&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // qpdf gives up on the chain here too, and rebuilds the table from the
    // objects of the file, which costs the file's bytes once.
  }
  Source->seek(0, SEEK_SET);
}

std::shared_ptr<InputSource> MemorySource(const char* Bytes, size_t Size) {
  static char none = 0;
  auto* at = reinterpret_cast<unsigned char*>(const_cast<char*>(Bytes ? Bytes : &none));
  return std::make_shared<BufferInputSource>("PDF data", new Buffer(at, Bytes ? Size : 0), true);
}

void OpenCounted(QPDF& Document, std::shared_ptr<InputSource> Source, const std::string& Password,
                 uint64_t TokenAllowance) {
  // A counted source given stays the count (and allowance) it is.
  std::shared_ptr<TCountedSource> counted = std::dynamic_pointer_cast<TCountedSource>(Source);
  if (!counted) counted = std::make_shared<TCountedSource>(std::move(Source), TokenAllowance);
  SetCountedSource(Document, counted);
  try {
    CheckCrossReferenceSections(counted);
    Document.processInputSource(counted, Password.c_str());
  } catch (...) {
    // qpdf's failure after the count refused follows from the refusal.
    CheckTokenAllowance(Document);
    throw;
  }
  CheckTokenAllowance(Document);
}

}  // namespace pdflimits
}  // namespace newvcl32
