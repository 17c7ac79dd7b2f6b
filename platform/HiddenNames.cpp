// The hidden files a writer keeps beside a file (see HiddenNames.h).
//
//   unit routines  NameLimit, Hash32, KindSuffix, PrefixFitting, UndoSuffix
//   HiddenPrefix, HiddenName, StandInName, UndoRecordName, HiddenKindOf, FolderOf,
//   BaseOf, FollowLinks
#include "platform/HiddenNames.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vcl {

namespace {

constexpr const char* kTemporaryLetters = "XXXXXX";
constexpr int kMaxLinks = 40;  // as the system's own bound on a path

// The longest name the folder takes; 255 where it does not say.
size_t NameLimit(const std::string& folder) {
  // pathconf gives -1 both for a failure, such as a missing folder, and for no fixed limit; either
  // way 255 applies.
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? size_t(limit) : size_t(255);
}

// The result becomes part of names on disk, so another hash would leave cut-down names written
// earlier unrecognised. Bytes are taken unsigned, so that UTF-8 names hash alike whether or not
// char is signed.
uint32_t Hash32(const std::string& text) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string KindSuffix(THiddenKind kind) {
  switch (kind) {
    case THiddenKind::Temporary: return std::string(kHiddenMarker) + kTemporaryLetters + kTemporaryEnd;
    case THiddenKind::StandIn: return std::string(kHiddenMarker) + "new";
    case THiddenKind::UndoRecord: return std::string(kHiddenMarker) + "undo";
    case THiddenKind::None: break;
  }
  return {};
}

}  // namespace

// A slash at the very start is the root folder and must be kept: "/a" gives "/", while "d/a" gives
// "d".
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string BaseOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

namespace {

// The prefix that leaves room for a suffix of longest bytes (note 1).
std::string PrefixFitting(const std::string& Path, size_t longest) {
  const std::string base = BaseOf(Path);
  const size_t limit = NameLimit(FolderOf(Path));
  // The two ones are the dots around the name. With a limit of 255 and the temporary's 18-byte
  // suffix, names up to 235 bytes stay whole; a longer one keeps at most 226 bytes, since the
  // dots, the nine bytes of "~" and hash, and the suffix take 29.
  if (1 + base.size() + 1 + longest <= limit) return "." + base + ".";
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08x", Hash32(base));
  const size_t fixed = 1 + std::strlen(hash) + 1 + longest;
  size_t keep = limit > fixed ? limit - fixed : 0;
  keep = std::min(keep, base.size());
  // Never inside a UTF-8 character: back up over continuation bytes.
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return "." + base.substr(0, keep) + hash + ".";
}

std::string UndoSuffix(uint64_t device, uint64_t inode) {
  return KindSuffix(THiddenKind::UndoRecord) + "-" + std::to_string(device) + "-" + std::to_string(inode);
}

}  // namespace

std::string HiddenPrefix(const std::string& Path) {
  // The longest of the other hidden names is the temporary's (note 1).
  return PrefixFitting(Path, KindSuffix(THiddenKind::Temporary).size());
}

std::string UndoRecordName(const std::string& Path, uint64_t Device, uint64_t Inode) {
  // The folder keeps its slash and stays empty for a bare name, so the result is a path of the
  // same form as Path, without the "./" that FolderOf would lead to.
  const size_t slash = Path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  const std::string suffix = UndoSuffix(Device, Inode);
  // The suffix grows with its digits, so it can need a shorter prefix than the other kinds. Taking
  // the temporary's length as the least keeps this prefix from ever being longer than
  // HiddenPrefix's.
  return folder + PrefixFitting(Path, std::max(suffix.size(), KindSuffix(THiddenKind::Temporary).size())) + suffix;
}

std::string HiddenName(const std::string& Path, THiddenKind Kind) {
  const size_t slash = Path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  return folder + HiddenPrefix(Path) + KindSuffix(Kind);
}

std::string StandInName(const std::string& Path, int Choice) {
  const std::string first = HiddenName(Path, THiddenKind::StandIn);
  return Choice <= 0 ? first : first + "-" + std::to_string(Choice);
}

// Entry is a bare name without its folder. Undo records are tried first, because their prefix may
// be cut shorter than the one the later tests compare with.
THiddenKind HiddenKindOf(const std::string& Entry, const std::string& Path) {
  // An undo record's name ends in "undo-<device>-<inode>" after a prefix of
  // its own (note 1).
  const std::string undo = std::string(kHiddenMarker) + "undo-";
  // The last occurrence is the one that counts, as the file's own name may contain the same word.
  if (const size_t at = Entry.rfind(undo); at != std::string::npos) {
    const std::string rest = Entry.substr(at + undo.size());
    const size_t dash = rest.find('-');
    auto digits = [](const std::string& text) {
      return !text.empty() && text.size() <= 20 &&
             std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The length of the prefix depends on the digits, so the whole name is built again from the
    // parsed numbers and compared. This also turns down leading zeros: "undo-05-7" would be
    // rebuilt as "undo-5-7".
    if (dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1)) &&
        BaseOf(UndoRecordName(Path, std::stoull(rest.substr(0, dash)), std::stoull(rest.substr(dash + 1)))) == Entry)
      return THiddenKind::UndoRecord;
  }
  const std::string prefix = HiddenPrefix(Path) + kHiddenMarker;
  if (Entry.size() <= prefix.size() || Entry.compare(0, prefix.size(), prefix) != 0) return THiddenKind::None;
  const std::string rest = Entry.substr(prefix.size());
  if (rest == "new") return THiddenKind::StandIn;
  // Note 2: the other choices of a stand-in's name.
  if (rest.size() == 5 && rest.compare(0, 4, "new-") == 0 && rest[4] >= '1' && rest[4] < '0' + kStandInChoices)
    return THiddenKind::StandIn;
  if (rest == "undo") return THiddenKind::UndoRecord;
  // Six characters and ".tmp" must fill the rest exactly, ten bytes in all; anything longer or
  // shorter is not a temporary.
  const size_t letters = std::strlen(kTemporaryLetters), end = std::strlen(kTemporaryEnd);
  if (rest.size() != letters + end || rest.compare(letters, end, kTemporaryEnd) != 0) return THiddenKind::None;
  for (size_t i = 0; i < letters; ++i)
    if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return THiddenKind::None;
  return THiddenKind::Temporary;
}

// Target is written only when 0 is returned. A name that lstat cannot find ends the chain without
// an error, so a link to a file not yet created yields the name to create.
int FollowLinks(const std::string& Path, std::string& Target) {
  std::string name = Path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // Tested only once another link has been found: a chain of 40 links still resolves, and the
    // 41st gives ELOOP.
    if (hops == kMaxLinks) return ELOOP;
    // Some file systems report a link's size as 0, hence PATH_MAX. The extra byte reveals
    // truncation, which readlink does not report: a completely filled buffer means the link may be
    // longer.
    std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (size_t(n) >= buffer.size()) return ENAMETOOLONG;  // changed meanwhile
    const std::string link(buffer.data(), size_t(n));
    if (link.empty()) return ENOENT;
    const size_t slash = name.find_last_of('/');
    // A relative link is joined to the folder of the link that holds it: "d/a" pointing to "../b"
    // becomes "d/../b". The dots stay in the name for the system to resolve.
    name = link[0] == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
  }
  Target = name;
  return 0;
}

}  // namespace vcl
