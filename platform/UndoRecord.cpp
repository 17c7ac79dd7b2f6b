// The record that lets a change made in place be undone (see UndoRecord.h).
//
//   unit routines   TIdentity, IdentityOf, TChecksum, TRecordWriter,
//                   ReadFully, OwnFolder, FallbackName, RecordPlaces,
//                   reading and checking a record (ReadHead, WalkRanges,
//                   CheckRecord, Apply), the file's pointer to its record
//                   (ReadPointer, SetPointer, DropPointer, FallbackBase,
//                   BesideName, FallbackUser, RecordName), finding the
//                   record it names (OpenRecord, PointerPlaces, TFound, FindRecord,
//                   LeftByOlderWriter, NotFound), Unreadable, Untrusted,
//                   PutBackNamed, PutBackBeside
//   SyncFolder, UndoRecordFolders, KeepUndoRecord, DropUndoRecord,
//   UndoRecordLeft, PutBackInterruptedChange
#include "platform/UndoRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/HiddenNames.h"
#include "platform/LockedFile.h"
#include "platform/UserAccess.h"

namespace vcl {

int SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int code = Sync(fd);
  ::close(fd);
  return code;
}

std::string& UndoRecordFolders() {
  static std::string folders = "/var/tmp/vantrel-undo-";
  return folders;
}

namespace {

constexpr char kMagic[16] = {'V', 'A', 'N', 'T', 'R', 'E', 'L', ' ', 'U', 'N', 'D', 'O', ' ', 'v', '2', '\n'};
// An older writer's record, without a token.
constexpr char kOlderMagic[16] = {'V', 'A', 'N', 'T', 'R', 'E', 'L', ' ', 'U', 'N', 'D', 'O', ' ', 'v', '1', '\n'};
constexpr char kEnd[8] = {'U', 'N', 'D', 'O', ' ', 'E', 'N', 'D'};
// What tells this writer's token from an older writer's (TPointer).
constexpr uint64_t kTokenMarkBits = uint64_t(0xFFFF) << 48, kTokenMark = uint64_t(0x5654) << 48;

// What tells one file from another that may take its inode later.
struct TIdentity {
  uint64_t Device = 0, Inode = 0;
  int64_t BirthSeconds = 0;
  uint32_t BirthNanoseconds = 0;
  uint32_t HasBirth = 0;
};

int IdentityOf(int fd, TIdentity& id) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    id = TIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), 0, 0, 0};
    return 0;
  }
  id.Device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  id.Inode = sx.stx_ino;
  id.HasBirth = (sx.stx_mask & STATX_BTIME) != 0 ? 1 : 0;
  id.BirthSeconds = id.HasBirth ? sx.stx_btime.tv_sec : 0;
  id.BirthNanoseconds = id.HasBirth ? sx.stx_btime.tv_nsec : 0;
  return 0;
}

// The device number is not compared: the same disk may come back under
// another (note 2).
bool SameFile(const TIdentity& a, const TIdentity& b) {
  if (a.Inode != b.Inode) return false;
  if (a.HasBirth && b.HasBirth)
    return a.BirthSeconds == b.BirthSeconds && a.BirthNanoseconds == b.BirthNanoseconds;
  return true;
}

// FNV-1a over 64 bits: a record cut short or holding stale blocks does not
// pass for a complete one.
struct TChecksum {
  uint64_t Value = 14695981039346656037ull;
  void Add(const void* data, size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = Value;
    for (size_t i = 0; i < count; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
    Value = h;
  }
};

int WriteFully(int fd, const void* data, size_t count) {
  const auto* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    p += n;
    count -= size_t(n);
  }
  return 0;
}

// 0 when count bytes were read, EIO when the file ended first.
int ReadFully(int fd, void* data, size_t count) {
  auto* p = static_cast<char*>(data);
  while (count > 0) {
    const ssize_t n = ::read(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    p += n;
    count -= size_t(n);
  }
  return 0;
}

// Gathers the record's small pieces into large writes.
struct TRecordWriter {
  int Fd;
  TChecksum Sum;
  int Error = 0;
  std::vector<char> Buffer = std::vector<char>();
  void Put(const void* data, size_t count) {
    if (Error != 0) return;
    Sum.Add(data, count);
    const auto* p = static_cast<const char*>(data);
    if (Buffer.size() + count > kBuffer) Flush();
    if (count >= kBuffer) {
      if (Error == 0) Error = WriteFully(Fd, p, count);
      return;
    }
    Buffer.insert(Buffer.end(), p, p + count);
  }
  template <class T>
  void PutValue(T value) {
    Put(&value, sizeof value);
  }
  void Flush() {
    if (Error == 0 && !Buffer.empty()) Error = WriteFully(Fd, Buffer.data(), Buffer.size());
    Buffer.clear();
  }
  static constexpr size_t kBuffer = size_t(1) << 20;
};

// The folder of the user's records where the file's own folder takes none
// (note 2); "" when it is missing or not the user's alone (why, when
// given, then says so). Others may pass through it to a record they know
// the name of, never list it or put anything in it; a folder of an older
// writer, closed to others, is opened so by its user.
std::string OwnFolder(uid_t user, bool make, std::string* why = nullptr) {
  const std::string folder = UndoRecordFolders() + std::to_string(user);
  if (make && ::mkdir(folder.c_str(), 0711) == 0) {
    ::chmod(folder.c_str(), 0711);  // the creation mode went through the umask
    SyncFolder(FolderOf(folder));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (why != nullptr)
      *why = "The folder of undo records \"" + folder + "\" cannot be made (" + std::strerror(errno) + ")";
    return {};
  }
  std::string wrong;
  if (!S_ISDIR(st.st_mode))
    wrong = "is not a folder";
  else if (st.st_uid != user)
    wrong = "was made by \"" + UserName(st.st_uid) + "\", not by \"" + UserName(user) + "\"";
  else if ((st.st_mode & 022) != 0)
    wrong = "may be changed by other users";
  if (!wrong.empty()) {
    if (why != nullptr)
      *why = "The folder of undo records \"" + folder + "\" " + wrong +
             "; it is not used (its user or the super-user may remove it)";
    return {};
  }
  if (make && user == ::geteuid() && (st.st_mode & 0111) != 0111 &&
      ::chmod(folder.c_str(), (st.st_mode & 0755) | 0111) == 0)
    SyncFolder(folder);
  return folder;
}

std::string FallbackName(const std::string& folder, const TIdentity& id) {
  return folder + "/" + std::to_string(id.Device) + "-" + std::to_string(id.Inode);
}

// Where a record of the file may wait: beside it (under its device and
// inode, or an older writer's name), then in the folders of the user now
// holding the lock and of the file's owner.
std::vector<std::string> RecordPlaces(const std::string& target, int fd) {
  TIdentity id;
  struct stat st {};
  if (IdentityOf(fd, id) != 0 || ::fstat(fd, &st) != 0) return {HiddenName(target, THiddenKind::UndoRecord)};
  std::vector<std::string> places{UndoRecordName(target, id.Device, id.Inode),
                                  HiddenName(target, THiddenKind::UndoRecord)};
  for (const uid_t user : {::geteuid(), st.st_uid}) {
    const std::string folder = OwnFolder(user, false);
    if (!folder.empty()) places.push_back(FallbackName(folder, id));
    if (user == st.st_uid) break;
  }
  return places;
}

// Writes the record at an open, empty file (note 1).
int WriteRecord(int out, const TIdentity& id, uint64_t token, int64_t oldSize, const std::vector<TUndoRange>& ranges,
                uint64_t& checksum) {
  TRecordWriter w{out, {}};
  w.Put(kMagic, sizeof kMagic);
  w.PutValue(token);
  w.PutValue(id.Device);
  w.PutValue(id.Inode);
  w.PutValue(id.BirthSeconds);
  w.PutValue(id.BirthNanoseconds);
  w.PutValue(id.HasBirth);
  w.PutValue(oldSize);
  w.PutValue(uint64_t(ranges.size()));
  for (const TUndoRange& r : ranges) {
    w.PutValue(r.Offset);
    w.PutValue(r.Count);
    w.Put(r.Old, size_t(r.Count));
  }
  const uint64_t sum = w.Sum.Value;
  checksum = sum;
  w.PutValue(sum);
  w.Put(kEnd, sizeof kEnd);
  w.Flush();
  if (w.Error != 0) return w.Error;
  return Sync(out);
}

// Reads and checks a whole record; 0 with its parts, or EBADMSG for one
// that is incomplete or not a record. An older writer's record holds no
// token.
struct TRecordHead {
  TIdentity Id;
  uint64_t Token = 0;
  bool HasToken = false;
  int64_t OldSize = 0;
  uint64_t Count = 0;
};

int ReadHead(int in, TRecordHead& head, TChecksum& sum) {
  char magic[sizeof kMagic];
  if (ReadFully(in, magic, sizeof magic) != 0) return EBADMSG;
  head.HasToken = std::memcmp(magic, kMagic, sizeof magic) == 0;
  if (!head.HasToken && std::memcmp(magic, kOlderMagic, sizeof magic) != 0) return EBADMSG;
  sum.Add(magic, sizeof magic);
  auto get = [&](auto& value) {
    if (ReadFully(in, &value, sizeof value) != 0) return false;
    sum.Add(&value, sizeof value);
    return true;
  };
  TIdentity& id = head.Id;
  if (head.HasToken && !get(head.Token)) return EBADMSG;
  if (!get(id.Device) || !get(id.Inode) || !get(id.BirthSeconds) || !get(id.BirthNanoseconds) || !get(id.HasBirth) ||
      !get(head.OldSize) || !get(head.Count))
    return EBADMSG;
  return 0;
}

// Walks the ranges of a record positioned after its head, handing each
// chunk to use (nullptr: only checked); 0, EBADMSG, or use's errno.
template <class Use>
int WalkRanges(int in, const TRecordHead& head, int64_t recordSize, TChecksum& sum, Use use) {
  std::vector<uint8_t> chunk(size_t(1) << 20);
  for (uint64_t i = 0; i < head.Count; ++i) {
    int64_t offset = 0, count = 0;
    if (ReadFully(in, &offset, sizeof offset) != 0 || ReadFully(in, &count, sizeof count) != 0) return EBADMSG;
    sum.Add(&offset, sizeof offset);
    sum.Add(&count, sizeof count);
    if (offset < 0 || count < 0 || count > recordSize) return EBADMSG;
    for (int64_t done = 0; done < count;) {
      const size_t n = size_t(std::min<int64_t>(count - done, int64_t(chunk.size())));
      if (ReadFully(in, chunk.data(), n) != 0) return EBADMSG;
      sum.Add(chunk.data(), n);
      if (const int code = use(offset + done, chunk.data(), int64_t(n)); code != 0) return code;
      done += int64_t(n);
    }
  }
  uint64_t stored = 0;
  char end[sizeof kEnd];
  if (ReadFully(in, &stored, sizeof stored) != 0 || stored != sum.Value) return EBADMSG;
  if (ReadFully(in, end, sizeof end) != 0 || std::memcmp(end, kEnd, sizeof end) != 0) return EBADMSG;
  return 0;
}

// The file's pointer to its pending record (note 2): "<checksum> <token>
// <the record's owner> <the record's absolute path>", the first two in 16
// hexadecimal digits each; an older writer's holds only the checksum and
// the path.
// Old: set by an older writer, who removed its record before the pointer
// (note 2), so that its pointer may be left with no record after a change
// that completed. This writer's tokens carry kTokenMark in their top 16
// bits; an older writer's random token carries it once in 65536 times,
// and such a pointer is then only taken for this writer's (it stops the
// holder rather than being dropped).
struct TPointer {
  uint64_t Sum = 0;
  uint64_t Token = 0;
  bool HasToken = false;
  bool Old = true;
  uid_t Owner = 0;
  std::string Path;
};

bool Hex16(const std::string& text, size_t at, uint64_t& value) {
  if (text.size() < at + 16) return false;
  const std::string digits = text.substr(at, 16);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  value = std::strtoull(digits.c_str(), nullptr, 16);
  return true;
}

// 0 with the pointer, ENODATA when the file has none, ENOTSUP where the
// file system keeps no user attributes, or the errno of a failure. A value
// that is not a pointer counts as one naming no record.
int ReadPointer(int fd, TPointer& pointer) {
  std::vector<char> value(PATH_MAX + 64);
  const ssize_t n = ::fgetxattr(fd, kUndoPointer, value.data(), value.size());
  if (n < 0) return errno == ERANGE ? 0 : errno;
  const std::string text(value.data(), size_t(n));
  pointer = TPointer{};
  if (!Hex16(text, 0, pointer.Sum) || text.size() < 18 || text[16] != ' ') return 0;
  if (text[17] == '/') {
    pointer.Path = text.substr(17);
    return 0;
  }
  const size_t space = text.find(' ', 34);
  if (!Hex16(text, 17, pointer.Token) || text.size() < 36 || text[33] != ' ' || space == std::string::npos ||
      space == 34 || space + 1 >= text.size() || text[space + 1] != '/')
    return 0;
  const std::string owner = text.substr(34, space - 34);
  if (!std::all_of(owner.begin(), owner.end(), [](char c) { return c >= '0' && c <= '9'; }) || owner.size() > 10)
    return 0;
  pointer.HasToken = true;
  pointer.Old = (pointer.Token & kTokenMarkBits) != kTokenMark;
  pointer.Owner = uid_t(std::strtoul(owner.c_str(), nullptr, 10));
  pointer.Path = text.substr(space + 1);
  return 0;
}

// 0, or the errno of a failure; ENOTSUP: the file system keeps no user
// attributes (the record is then found only beside the name).
int SetPointer(int fd, const std::string& place, uint64_t sum, uint64_t token, uid_t owner) {
  std::string path = place;
  if (path.empty() || path[0] != '/') {
    char* folder = ::realpath(FolderOf(place).c_str(), nullptr);
    if (folder == nullptr) return errno;
    path = std::string(folder) + "/" + BaseOf(place);
    std::free(folder);
  }
  char digits[64];
  std::snprintf(digits, sizeof digits, "%016" PRIx64 " %016" PRIx64 " %u", sum, token, unsigned(owner));
  const std::string value = std::string(digits) + " " + path;
  if (::fsetxattr(fd, kUndoPointer, value.data(), value.size(), 0) != 0) return errno;
  return Sync(fd);
}

int DropPointer(int fd) {
  if (::fremovexattr(fd, kUndoPointer) != 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  return Sync(fd);
}

// Whether base may name a record of the file beside one of its names
// (".<name>.vantrel-undo-<device>-<inode>", or an older writer's
// ".<name>.vantrel-undo"), or in a user's folder of records
// ("<device>-<inode>"): the inode must be the file's, the device is not
// looked at (note 2). Nothing else a pointer names is ever opened.
bool FallbackBase(const std::string& base, const TIdentity& id) {
  const size_t dash = base.find('-');
  return dash != std::string::npos && dash > 0 &&
         std::all_of(base.begin(), base.begin() + long(dash), [](char c) { return c >= '0' && c <= '9'; }) &&
         base.substr(dash + 1) == std::to_string(id.Inode);
}

bool BesideName(const std::string& base, const TIdentity& id) {
  const std::string older = std::string(".") + kHiddenMarker + "undo";
  if (base.empty() || base[0] != '.' || base.size() <= older.size() + 1) return false;
  if (base.compare(base.size() - older.size(), older.size(), older) == 0) return true;
  const size_t at = base.rfind(older + "-");
  return at != std::string::npos && at > 0 && FallbackBase(base.substr(at + older.size() + 1), id);
}

// The user of a folder of records "/var/tmp/vantrel-undo-<user id>", or
// false for another folder.
bool FallbackUser(const std::string& folder, uid_t& user) {
  const std::string& fallback = UndoRecordFolders();
  if (folder.size() <= fallback.size() || folder.size() > fallback.size() + 10 ||
      folder.compare(0, fallback.size(), fallback) != 0)
    return false;
  for (size_t i = fallback.size(); i < folder.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(folder[i]))) return false;
  user = uid_t(std::strtoul(folder.c_str() + fallback.size(), nullptr, 10));
  return true;
}

bool RecordName(const std::string& path, const TIdentity& id) {
  if (path.empty() || path[0] != '/') return false;
  const std::string base = BaseOf(path);
  uid_t user = 0;
  return BesideName(base, id) || (FallbackUser(FolderOf(path), user) && FallbackBase(base, id));
}

// Why this user cannot read the record at place, and whom to ask: the
// record's owner where the folder lets this user see it, else the
// folder's owner.
std::string Unreadable(const std::string& place) {
  struct stat st {};
  std::string user, what;
  if (::stat(place.c_str(), &st) == 0) {
    user = UserName(st.st_uid);
    what = "its undo record \"" + place + "\" belongs to \"" + user + "\" and may not be read by \"" +
           UserName(::geteuid()) + "\"";
  } else {
    const std::string folder = FolderOf(place);
    uid_t owner = 0;
    user = ::stat(folder.c_str(), &st) == 0 ? UserName(st.st_uid)
           : FallbackUser(folder, owner)    ? UserName(owner)
                                            : std::string("another user");
    what = "its undo record \"" + place + "\" is in a folder of \"" + user + "\", which \"" +
           UserName(::geteuid()) + "\" may not read";
  }
  return what + "; open the file once as \"" + user + "\" or as the super-user";
}

// What a record is to the file: its own (complete), incomplete or not a
// record, another file's, or that of a file certainly gone (the same
// device and inode, born at another time: a file that took the inode).
enum class TRecordMatch { Own, Incomplete, Other, Gone };

TRecordMatch CheckRecord(int in, const struct stat& st, const TIdentity& file, TRecordHead& head, uint64_t& sum) {
  TChecksum check;
  if (ReadHead(in, head, check) != 0 || head.OldSize < 0) return TRecordMatch::Incomplete;
  if (!SameFile(head.Id, file)) {
    const bool reborn = head.Id.Device == file.Device && head.Id.Inode == file.Inode && head.Id.HasBirth && file.HasBirth;
    return reborn ? TRecordMatch::Gone : TRecordMatch::Other;
  }
  if (WalkRanges(in, head, int64_t(st.st_size), check, [](int64_t, const uint8_t*, int64_t) { return 0; }) != 0)
    return TRecordMatch::Incomplete;
  sum = check.Value;
  return TRecordMatch::Own;
}

// Writes the old bytes and length of a checked record back into the file
// and syncs it; 0, or the errno of the failure.
int Apply(int in, const struct stat& st, int fd) {
  TRecordHead head;
  TChecksum sum;
  int code = ::lseek(in, 0, SEEK_SET) == 0 ? ReadHead(in, head, sum) : errno;
  if (code == 0)
    code = WalkRanges(in, head, int64_t(st.st_size), sum, [fd](int64_t offset, const uint8_t* data, int64_t count) {
      return WriteAllAt(fd, offset, data, count);
    });
  if (code == 0) code = Truncate(fd, head.OldSize);
  if (code == 0) code = Sync(fd);
  return code == EBADMSG ? EIO : code;
}

std::string Untrusted(const std::string& place, uid_t owner) {
  const std::string name = UserName(owner);
  return "the undo record \"" + place + "\" was kept by \"" + name +
         "\", whom the file's permissions do not show as a writer of it; open the file once as \"" + name +
         "\" or as the super-user who trusts it, or remove the record if that user never changed the file";
}

// Where the record a pointer names may be now (note 2): where the pointer
// says, beside the file's present name, and in the folders of records of
// the pointer's writer, of this user and of the file's owner; never
// anything whose name is not that of a record of the file.
std::vector<std::string> PointerPlaces(const TPointer& pointer, const std::string& target, const TIdentity& file,
                                       const struct stat& fileStat) {
  std::vector<std::string> places;
  auto add = [&](const std::string& place) {
    if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  };
  if (RecordName(pointer.Path, file)) add(pointer.Path);
  const std::string base = BaseOf(pointer.Path);
  if (BesideName(base, file)) {
    add(FolderOf(target) + "/" + base);
  } else if (FallbackBase(base, file)) {
    if (pointer.HasToken) add(UndoRecordFolders() + std::to_string(pointer.Owner) + "/" + base);
    add(UndoRecordFolders() + std::to_string(::geteuid()) + "/" + base);
    add(UndoRecordFolders() + std::to_string(fileStat.st_uid) + "/" + base);
  }
  return places;
}

// A record found by name, open for reading (or -1 with Code and Why): a
// regular file only, never through a link nor into a pipe, and past
// another program's lease on it (an oplock, a delegation) within the
// lock's bound, as the file itself is opened (Streams.h). A record made by
// this holder is never opened again by name while it is open, so only
// records that were there before need this.
int OpenRecord(const std::string& place, int& Code, std::string& Why) {
  return OpenRegularFile(place, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0, Code, Why);
}

// What the search for a pointer's record found: the record open for
// reading, or nothing, and the first place this user may not look into.
struct TFound {
  int In = -1;
  std::string Path, Unreadable;
  std::string Damaged;  // the first place of a record of the pointer's that does not check
  std::string Leased;   // the first place whose lease outlasted the wait, and why
  struct stat St {};
};

// The record the pointer names, matched by what it holds, not where it
// lies: the pointer's token, the file's inode and birth, the pointer's
// owner; whole: complete, with the pointer's checksum (else only its head
// is read, for a quick look).
TFound FindRecord(const TPointer& pointer, const std::string& target, const TIdentity& file,
                  const struct stat& fileStat, bool whole) {
  TFound found;
  for (const std::string& place : PointerPlaces(pointer, target, file, fileStat)) {
    int code = 0;
    std::string why;
    const int in = OpenRecord(place, code, why);
    if (in < 0) {
      if ((code == EACCES || code == EPERM) && found.Unreadable.empty()) found.Unreadable = place;
      if (code == EWOULDBLOCK && found.Leased.empty()) found.Leased = "its undo record \"" + place + "\": " + why;
      continue;
    }
    struct stat st {};
    TRecordHead head;
    bool same = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && (!pointer.HasToken || st.st_uid == pointer.Owner);
    if (same && whole) {
      uint64_t sum = 0;
      same = CheckRecord(in, st, file, head, sum) == TRecordMatch::Own && sum == pointer.Sum;
    } else if (same) {
      TChecksum check;
      same = ReadHead(in, head, check) == 0 && SameFile(head.Id, file);
    }
    if (same && head.HasToken == pointer.HasToken && head.Token == pointer.Token) {
      found.In = in;
      found.Path = place;
      found.St = st;
      return found;
    }
    // The pointer's own record (its token, this file), that does not check
    // whole: damaged, not missing.
    if (whole && found.Damaged.empty() && ::lseek(in, 0, SEEK_SET) == 0) {
      TChecksum check;
      TRecordHead named;
      if (ReadHead(in, named, check) == 0 && SameFile(named.Id, file) && named.HasToken == pointer.HasToken &&
          named.Token == pointer.Token)
        found.Damaged = place;
    }
    ::close(in);
  }
  return found;
}

// Whether an older writer's pointer that finds no record was left after
// a change that completed (note 2): the folder it names is still the
// folder of the file's present name, or that writer's folder of records,
// and its record is not in it.
bool LeftByOlderWriter(const TPointer& pointer, const std::string& target, const TFound& found) {
  if (pointer.Path.empty()) return true;  // a value that is not a pointer names no record
  if (!pointer.Old || !found.Unreadable.empty() || !found.Leased.empty()) return false;
  const std::string folder = FolderOf(pointer.Path);
  struct stat named {}, present {};
  if (::stat(folder.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return false;
  uid_t user = 0;
  if (FallbackUser(folder, user)) return named.st_uid == user && (!pointer.HasToken || pointer.Owner == user);
  return ::stat(FolderOf(target).c_str(), &present) == 0 && present.st_dev == named.st_dev &&
         present.st_ino == named.st_ino;
}

// The reason a holder gives when the file names a record it cannot find
// or read (note 2).
std::string NotFound(const TPointer& pointer, const TFound& found) {
  if (!found.Unreadable.empty()) return Unreadable(found.Unreadable);
  if (!found.Leased.empty()) return found.Leased;
  if (!found.Damaged.empty())
    return "the file may hold an interrupted change: its undo record \"" + found.Damaged +
           "\" is damaged and cannot put it back; the file is not read or changed in place until the record is "
           "mended or removed (a new file saved under its name replaces it)";
  return "the file may hold an interrupted change: its undo record was \"" + pointer.Path +
         "\" and is not found there, beside the file or in a folder of undo records; the file is not read or "
         "changed in place until that record is back where it was";
}

// The record the file's pointer names (note 2). It is applied when it
// proves that its writer could write the file: it holds the pointer's
// token and checksum and belongs to the user the pointer names (a pointer
// only a writer of the file could set); a pointer of an older writer, with
// no token, is trusted as a record beside the name is (note 3). A pointer
// whose record is not found stops the holder, unless it is an older
// writer's left after its change completed, which is dropped. Reason: what
// the holder may do when it fails.
int PutBackNamed(const TPointer& pointer, const std::string& target, int fd, const TIdentity& file,
                 const struct stat& fileStat, std::string& reason, bool* unfound) {
  const TFound found = FindRecord(pointer, target, file, fileStat, true);
  if (found.In < 0) {
    if (LeftByOlderWriter(pointer, target, found)) return DropPointer(fd);
    reason = NotFound(pointer, found);
    if (unfound != nullptr) *unfound = true;
    return !found.Unreadable.empty() ? EACCES : !found.Leased.empty() ? EWOULDBLOCK : ENOENT;
  }
  if (!pointer.HasToken && found.St.st_uid != ::geteuid() && !MayWrite(found.St.st_uid, fd, fileStat)) {
    ::close(found.In);
    reason = Untrusted(found.Path, found.St.st_uid);
    return EPERM;
  }
  const int code = Apply(found.In, found.St, fd);
  ::close(found.In);
  if (code != 0) return code;
  // The pointer goes first: a record that stays (a crash, or a folder this
  // holder may not change) is then never applied again.
  if (const int dropped = DropPointer(fd); dropped != 0) return dropped;
  DropUndoRecord(found.Path, -1);
  return 0;
}

// A record found beside a name or in a user's folder, not through the
// file's pointer. Where the file system keeps the pointer (apply false)
// such a record's change never touched the file: it is removed when its
// owner may write the file or is this holder, else left. Where it keeps
// none, the record is applied when its owner may write the file by its
// access, and refused (kept) when not (note 3). Either way a record of
// another file is left alone, unless that file is certainly gone.
int PutBackBeside(const std::string& place, int fd, const TIdentity& file, const struct stat& fileStat, bool apply,
                  std::string& reason) {
  int opened = 0;
  std::string why;
  const int in = OpenRecord(place, opened, why);
  // One this user may not see (another user's folder) is that user's to
  // put back (note 2). A link under a record's name is no record: put
  // there by another, it stops no one, and goes where this holder may;
  // nor is anything else that is not a regular file.
  if (in < 0 && opened == ELOOP) {
    ::unlink(place.c_str());
    return 0;
  }
  if (in < 0) {
    if (opened == EWOULDBLOCK) {
      reason = "its undo record \"" + place + "\": " + why;
      return opened;
    }
    return opened == ENOENT || opened == EACCES || opened == EINVAL || opened == EISDIR ? 0 : opened;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return 0;
  }
  TRecordHead head;
  uint64_t sum = 0;
  const TRecordMatch match = CheckRecord(in, st, file, head, sum);
  const bool trusted = st.st_uid == ::geteuid() || MayWrite(st.st_uid, fd, fileStat);
  int code = 0;
  if (match == TRecordMatch::Other) {
    ::close(in);
    return 0;
  }
  if (match == TRecordMatch::Own && apply) {
    // Note 3: from a user who may not write the file, a record is never
    // applied, and refuses no one: it goes where this holder may remove it.
    if (!trusted) {
      ::close(in);
      ::unlink(place.c_str());
      return 0;
    }
    code = Apply(in, st, fd);
    ::close(in);
    if (code != 0) return code;
    return DropUndoRecord(place, -1);
  }
  ::close(in);
  // Incomplete (its writer killed before the change began), a change that
  // never touched the file, or a gone file's. Where the file keeps a
  // pointer, a record it does not name is garbage that any holder who may
  // write the file removes (note 2).
  if (trusted || match != TRecordMatch::Own || !apply) DropUndoRecord(place, -1);
  return 0;
}

}  // namespace

int KeepUndoRecord(const std::string& Target, int Fd, int64_t OldSize, const std::vector<TUndoRange>& Ranges,
                   std::string& RecordPath, std::string* Reason) {
  TIdentity id;
  struct stat file {};
  if (const int code = IdentityOf(Fd, id); code != 0) return code;
  if (::fstat(Fd, &file) != 0) return errno;
  // Note 3: the token that the file's pointer repeats.
  uint64_t token = 0;
  if (::getrandom(&token, sizeof token, 0) != ssize_t(sizeof token)) {
    TChecksum mix;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const pid_t pid = ::getpid();
    mix.Add(&now, sizeof now);
    mix.Add(&pid, sizeof pid);
    mix.Add(&id, sizeof id);
    token = mix.Value;
  }
  token = (token & ~kTokenMarkBits) | kTokenMark;
  // Note 4: its owner's alone until it takes the file's readers.
  const mode_t mode = S_IRUSR | S_IWUSR;
  std::string place = UndoRecordName(Target, id.Device, id.Inode);
  int out = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (out < 0 && errno == EEXIST && ::unlink(place.c_str()) == 0)  // one left that no holder trusted
    out = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (out < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // Note 2: a folder that takes no new file.
    const std::string folder = OwnFolder(::geteuid(), true, Reason);
    if (folder.empty()) return EACCES;
    place = FallbackName(folder, id);
    ::unlink(place.c_str());
    out = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  }
  if (out < 0) return errno;
  // Note 4: as far as this user may give it; synced with the record.
  ShareReading(Fd, file, out);
  uint64_t sum = 0;
  int code = WriteRecord(out, id, token, OldSize, Ranges, sum);
  struct stat record {};
  if (code == 0 && ::fstat(out, &record) != 0) code = errno;
  ::close(out);
  if (code == 0) code = SyncFolder(FolderOf(place));
  // Note 2: the file names its record last, so that every name of it finds
  // only a complete one.
  if (code == 0) {
    // A file system without user attributes keeps no pointer: nothing is
    // changed in place there (LockedFile.h, note 8).
    code = SetPointer(Fd, place, sum, token, record.st_uid);
    if (code != 0) DropPointer(Fd);
  }
  if (code != 0) {
    ::unlink(place.c_str());
    return code;
  }
  RecordPath = place;
  return 0;
}

int DropUndoRecord(const std::string& RecordPath, int Fd) {
  // Note 2: the pointer goes first and for good, so that a record left by
  // a crash here is one the file does not name: never applied, removed by
  // the next holder who may write the file.
  if (Fd >= 0)
    if (const int code = DropPointer(Fd); code != 0) return code;
  if (::unlink(RecordPath.c_str()) != 0 && errno != ENOENT) return errno;
  // A removal lost in a crash leaves only such a record.
  SyncFolder(FolderOf(RecordPath));
  return 0;
}

bool UndoRecordLeft(const std::string& Target, int Fd, bool& Pending, std::string* Reason) {
  Pending = false;
  struct stat file {};
  if (::fstat(Fd, &file) != 0) return false;
  TPointer pointer;
  const int state = ReadPointer(Fd, pointer);
  if (state == 0) {
    TIdentity id;
    if (IdentityOf(Fd, id) != 0) return Pending = true;
    const TFound found = FindRecord(pointer, Target, id, file, false);
    if (found.In >= 0) {
      ::close(found.In);
      return Pending = true;
    }
    // An older writer's pointer left after its change completed leaves
    // the file whole for reading; it is left for a holder who may write
    // the file to drop. Any other pointer without its record stops the
    // reading (note 2).
    if (LeftByOlderWriter(pointer, Target, found)) return true;
    if (Reason != nullptr) *Reason = NotFound(pointer, found);
    return Pending = true;
  }
  if (state != ENODATA && state != ENOTSUP) return Pending = true;  // to be told by the holder that tries
  for (const std::string& place : RecordPlaces(Target, Fd)) {
    struct stat st {};
    if (::lstat(place.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Note 2: where the file system keeps the pointer, a record the file
    // does not name (its writer killed before the file named it) left
    // the file untouched and is never applied, only removed. Where it
    // keeps none, only a complete record of this file from a user who may
    // write it is applied (note 3); anything else there is ignored.
    const bool trusted = st.st_uid == ::geteuid() || MayWrite(st.st_uid, Fd, file);
    if (!trusted) continue;
    if (state == ENOTSUP) {
      int code = 0;
      std::string why;
      const int in = OpenRecord(place, code, why);
      if (in < 0) {
        // Not readable by this user, or held by another program's lease
        // past the wait: only a holder who may write can tell.
        if (code == EACCES || code == EWOULDBLOCK) return Pending = true;
        continue;
      }
      TIdentity id;
      TRecordHead head;
      uint64_t sum = 0;
      struct stat recordStat {};
      const bool own = IdentityOf(Fd, id) == 0 && ::fstat(in, &recordStat) == 0 && S_ISREG(recordStat.st_mode) &&
                       CheckRecord(in, recordStat, id, head, sum) == TRecordMatch::Own;
      ::close(in);
      if (own) return Pending = true;
    }
    return true;
  }
  return false;
}

int PutBackInterruptedChange(const std::string& Target, int Fd, std::string& Reason, bool* Unfound) {
  Reason.clear();
  if (Unfound != nullptr) *Unfound = false;
  TIdentity id;
  struct stat file {};
  if (const int code = IdentityOf(Fd, id); code != 0) return code;
  if (::fstat(Fd, &file) != 0) return errno;
  // Note 2: the file's pointer, whatever name it came by; a record beside
  // the name is applied only where the file system keeps no pointer.
  TPointer pointer;
  const int state = ReadPointer(Fd, pointer);
  if (state != 0 && state != ENODATA && state != ENOTSUP) return state;
  if (state == 0)
    if (const int code = PutBackNamed(pointer, Target, Fd, id, file, Reason, Unfound); code != 0) return code;
  for (const std::string& place : RecordPlaces(Target, Fd))
    if (const int code = PutBackBeside(place, Fd, id, file, state == ENOTSUP, Reason); code != 0) return code;
  return 0;
}

}  // namespace vcl
