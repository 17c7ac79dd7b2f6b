// The program's version information.
//
//   TVerInfo::GetValue, TVerInfo::FixedFileInfo    the reader
//   BuildVersionResource                           the resource of compiled-in version data
//   SetProgramVersionResource, ProgramVersionResource, ProgramFileName
//   GetFileVersionInfoSize, GetFileVersionInfo, VerQueryValue, ReadVerInfoHeader
//
// Notes
//  1. The resource keeps the system's layout: each block is its length, its
//     value length, its type (1 text, 0 binary), its key in zero-terminated
//     UTF-16, padding to 32 bits from the resource's start, its value
//     (text values counted in characters), padding, and its children.
//  2. A resource whose lengths run past its end is read only as far as it
//     goes: the queries find nothing beyond it.
#include "support/VersionInfo.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace newvcl32 {

namespace {

// The vector is created on the first call and shared from then on, so SetProgramVersionResource
// and the query functions all work on the same bytes.
std::vector<uint8_t>& Resource() {
  static std::vector<uint8_t> resource;
  return resource;
}

// Rounds up to the next multiple of four: 38 becomes 40, and 40 stays 40.
uint32_t Align4(uint32_t v) { return (v + 3u) & ~3u; }

// Joins the bytes low first, so the result depends neither on the host's byte order nor on the
// alignment of the address.
uint16_t GetWord(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Overwrites two bytes that must already exist; it never grows the vector.
void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// The lead byte tells how many continuation bytes follow, and each adds six bits: E2 82 AC gives
// 0x02, then 0x82, then 0x20AC. A sequence cut off by the end of the string yields the bits
// gathered so far.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = uint8_t(s[i]);
    uint32_t cp = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07u;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0Fu;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1Fu;
      extra = 1;
    }
    ++i;
    for (size_t k = 0; k < extra && i < s.size(); ++k, ++i) cp = cp << 6 | (uint8_t(s[i]) & 0x3Fu);
    // Code points above 16 bits become a surrogate pair: U+1F600 leaves 0xF600 after the
    // subtraction, which splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

// Each limit is the first value needing one more byte; 0x20AC takes the third branch and comes out
// as E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | cp >> 6));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | cp >> 18));
    out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 words (little-endian bytes) up to a zero or to `words`.
std::string Utf16ToUtf8(const uint8_t* p, uint32_t words) {
  std::string out;
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w = GetWord(p + 2 * i);
    if (w == 0) break;
    // Two words are joined only if a low surrogate follows within the range, and the extra
    // increment then skips it. An unpaired surrogate is encoded on its own.
    if (w >= 0xD800 && w < 0xDC00 && i + 1 < words) {
      const uint32_t low = GetWord(p + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        w = 0x10000 + ((w - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, w);
  }
  return out;
}

// Ignores case for ASCII letters only; other bytes must match exactly. Comparing the sizes first
// keeps b[i] in range.
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = char(a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i]);
    const auto y = char(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i]);
    if (x != y) return false;
  }
  return true;
}

// Builds one block; children are appended by the caller before Close.
class TBlockWriter {
public:
  // Six zero bytes are reserved for the header; the lengths are patched in later. The start is
  // kept as an index because the growing vector may move its memory. Nested writers append to the
  // same vector, so a child must be closed before its parent for the parent's length to cover it.
  TBlockWriter(std::vector<uint8_t>& out, const std::string& key, uint16_t type) : out_(out), start_(out.size()) {
    out_.resize(out_.size() + 6);
    PutWord(out_, start_ + 4, type);
    for (char16_t c : Utf8ToUtf16(key)) PushWord(uint16_t(c));
    PushWord(0);
    Pad();
  }
  // The data must not lie inside the output vector, since the insertion may reallocate it.
  void BinaryValue(const void* data, uint16_t bytes) {
    PutWord(out_, start_ + 2, bytes);
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + bytes);
    Pad();
  }
  // The value length counts UTF-16 words including the final zero: "1.0" is stored as 4, though it
  // takes 8 bytes.
  void TextValue(const std::string& text) {
    const std::u16string t = Utf8ToUtf16(text);
    for (char16_t c : t) PushWord(uint16_t(c));
    PushWord(0);
    PutWord(out_, start_ + 2, uint16_t(t.size() + 1));
    Pad();
  }
  void Close() {
    // The length leaves out the padding after the last child.
    size_t end = out_.size();
    PutWord(out_, start_, uint16_t(end - start_));
  }

private:
  void PushWord(uint16_t w) {
    out_.push_back(uint8_t(w));
    out_.push_back(uint8_t(w >> 8));
  }
  // Alignment is measured from the start of the vector, so the root block has to be the first
  // thing written to it.
  void Pad() {
    while (out_.size() % 4) out_.push_back(0);
  }
  std::vector<uint8_t>& out_;
  size_t start_;
};

// All offsets count from the start of the resource, not of the block, because the padding is
// measured from there too.
struct TBlockSpan {
  TVerInfoHeader Header;
  uint32_t Value = 0;     // offset of the value
  uint32_t Children = 0;  // offset of the first child
  uint32_t End = 0;       // offset past the block
};

// A block that claims to reach past `size` is cut off there, and it is refused if its value no
// longer fits. For a block without children, Children may lie at or beyond End, so a walk over
// them ends at once.
bool ReadBlock(const uint8_t* block, uint32_t size, uint32_t offset, TBlockSpan& span) {
  span.Value = ReadVerInfoHeader(block, size, offset, span.Header);
  // Zero can mean failure because a real value lies at least 8 bytes in. Refusing lengths below 6
  // also keeps the sibling walk in VerQueryValue moving: a zero length would return it to the same
  // block.
  if (span.Value == 0 || span.Header.Len < 6) return false;
  span.End = std::min<uint32_t>(offset + span.Header.Len, size);
  const uint32_t valueBytes = span.Header.DataType == 1 ? 2u * span.Header.ValueLen : span.Header.ValueLen;
  span.Children = Align4(span.Value + valueBytes);
  return span.Value + valueBytes <= span.End;
}

}  // namespace

// ---- The program's resource ------------------------------------------------------

std::vector<uint8_t> BuildVersionResource(const TProgramVersion& Version) {
  std::vector<uint8_t> out;
  tagVS_FIXEDFILEINFO fixed = Version.Fixed;
  // The defaults go into a local copy, and only where the caller left the field zero.
  if (fixed.dwSignature == 0) fixed.dwSignature = 0xFEEF04BDu;
  if (fixed.dwStrucVersion == 0) fixed.dwStrucVersion = 0x00010000u;
  TBlockWriter root(out, "VS_VERSION_INFO", 0);
  root.BinaryValue(&fixed, sizeof(fixed));
  {
    TBlockWriter fileInfo(out, "StringFileInfo", 1);
    // Eight hex digits and the terminator: language 0x0409 with code page 1200 gives "040904B0".
    // TVerInfo::GetValue rebuilds this name from the Translation pair below, so both must come
    // from the same two numbers.
    char table[9];
    std::snprintf(table, sizeof(table), "%04X%04X", Version.Language, Version.CodePage);
    TBlockWriter strings(out, table, 1);
    for (const auto& [key, value] : Version.Strings) {
      TBlockWriter entry(out, key, 1);
      entry.TextValue(value);
      entry.Close();
    }
    strings.Close();
    fileInfo.Close();
  }
  {
    TBlockWriter varInfo(out, "VarFileInfo", 1);
    TBlockWriter translation(out, "Translation", 0);
    const uint16_t pair[2] = {Version.Language, Version.CodePage};
    translation.BinaryValue(pair, sizeof(pair));
    translation.Close();
    varInfo.Close();
  }
  root.Close();
  return out;
}

// References obtained from ProgramVersionResource stay bound to the same vector and see the new
// contents.
void SetProgramVersionResource(std::vector<uint8_t> Resource_) { Resource() = std::move(Resource_); }

const std::vector<uint8_t>& ProgramVersionResource() { return Resource(); }

std::string ProgramFileName() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length. On failure the
  // name is empty, which GetFileVersionInfoSize answers with 0.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Only the running executable's own path, compared as an exact string, has version data.
uint32_t GetFileVersionInfoSize(const std::string& FileName) {
  if (FileName.empty() || FileName != ProgramFileName()) return 0;
  return uint32_t(Resource().size());
}

// Copies what fits: with Size 100 and a resource of 400 bytes, Data receives the first 100 and the
// result is false.
bool GetFileVersionInfo(const std::string& FileName, uint32_t Size, void* Data) {
  const uint32_t size = GetFileVersionInfoSize(FileName);
  if (size == 0 || Data == nullptr) return false;
  std::memcpy(Data, Resource().data(), std::min(size, Size));
  return Size >= size;
}

// Returns the offset of the value, or 0 if the header or the key's terminator does not fit. The
// sums are widened to 64 bits so that an offset near the top of the range cannot wrap past the
// check.
uint32_t ReadVerInfoHeader(const uint8_t* Block, uint32_t BlockSize, uint32_t Offset, TVerInfoHeader& Header) {
  Header = TVerInfoHeader();
  if (uint64_t(Offset) + 6 > BlockSize) return 0;
  Header.Len = GetWord(Block + Offset);
  Header.ValueLen = GetWord(Block + Offset + 2);
  Header.DataType = GetWord(Block + Offset + 4);
  uint32_t p = Offset + 6;
  for (;;) {
    if (uint64_t(p) + 2 > BlockSize) return 0;
    const uint16_t w = GetWord(Block + p);
    p += 2;
    if (w == 0) break;
  }
  Header.Key = Utf16ToUtf8(Block + Offset + 6, (p - Offset - 6) / 2);
  return Align4(p);
}

// Walks the path one key at a time from the root; an empty path or a lone backslash selects the
// root itself. Value points into Block and lives only as long as that buffer, which must hold as
// many bytes as the root's length claims.
bool VerQueryValue(const void* Block, const std::string& SubBlock, const void*& Value, uint32_t& Length) {
  Value = nullptr;
  Length = 0;
  const auto* block = static_cast<const uint8_t*>(Block);
  if (!block) return false;
  TBlockSpan span;
  // The root's own length bounds every read.
  const uint32_t size = GetWord(block);
  if (!ReadBlock(block, size, 0, span)) return false;
  size_t at = 0;
  while (at < SubBlock.size() && SubBlock[at] == '\\') ++at;
  while (at < SubBlock.size()) {
    size_t next = SubBlock.find('\\', at);
    if (next == std::string::npos) next = SubBlock.size();
    const std::string part = SubBlock.substr(at, next - at);
    at = next;
    while (at < SubBlock.size() && SubBlock[at] == '\\') ++at;
    bool found = false;
    // Reading is bounded by the parent's end, so a child cannot reach outside it. The first
    // matching key wins, and an unreadable child ends the whole query.
    for (uint32_t child = span.Children; child + 6 <= span.End;) {
      TBlockSpan c;
      if (!ReadBlock(block, span.End, child, c)) return false;
      if (SameKey(c.Header.Key, part)) {
        span = c;
        found = true;
        break;
      }
      child = Align4(c.End);
    }
    if (!found) return false;
  }
  Value = block + span.Value;
  Length = span.Header.ValueLen;
  // An empty text value counts as found, an empty binary one does not.
  return Length > 0 || span.Header.DataType == 1;
}

// ---- The reader ------------------------------------------------------------------

std::string TVerInfo::GetValue(const std::string& Key) const {
  const std::string fileName = ProgramFileName();
  const uint32_t size = GetFileVersionInfoSize(fileName);
  if (size == 0) return std::string();
  std::vector<uint8_t> buffer(size);
  if (!GetFileVersionInfo(fileName, size, buffer.data())) return std::string();
  // The queries trust the root's length; a resource shorter than it is damaged.
  if (size < 6 || GetWord(buffer.data()) > size) return std::string();
  const void* value;
  uint32_t length;
  // Only the first language and code page pair is used, so at least four bytes are needed.
  if (!VerQueryValue(buffer.data(), "\\VarFileInfo\\Translation", value, length) || length < 4) return std::string();
  const auto* pair = static_cast<const uint8_t*>(value);
  char path[64];
  std::snprintf(path, sizeof(path), "\\StringFileInfo\\%04X%04X\\", GetWord(pair), GetWord(pair + 2));
  if (!VerQueryValue(buffer.data(), path + Key, value, length)) return std::string();
  // For a text block the length is already in UTF-16 words, the unit Utf16ToUtf8 expects.
  return Utf16ToUtf8(static_cast<const uint8_t*>(value), length);
}

tagVS_FIXEDFILEINFO TVerInfo::FixedFileInfo() const {
  // Every early return hands back this zeroed structure, so a zero signature tells the caller that
  // nothing was read.
  tagVS_FIXEDFILEINFO info{};
  const std::string fileName = ProgramFileName();
  const uint32_t size = GetFileVersionInfoSize(fileName);
  if (size == 0) return info;
  std::vector<uint8_t> buffer(size);
  if (!GetFileVersionInfo(fileName, size, buffer.data())) return info;
  TVerInfoHeader header;
  const uint32_t value = ReadVerInfoHeader(buffer.data(), size, 0, header);
  if (value != 0 && header.Key == "VS_VERSION_INFO" && uint64_t(value) + sizeof(info) <= size)
    std::memcpy(&info, buffer.data() + value, sizeof(info));
  return info;
}

}  // namespace newvcl32
