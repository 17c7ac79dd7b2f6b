// The record that lets a change made in place be undone (see UndoRecord.h).
//
//   unit routines   TIdentity, IdentityOf, TChecksum, TRecordWriter,
//                   ReadFully, OwnFolder, FallbackName,
//                   RecordPlaces, the file's pointer to its record
//                   (ReadPointer, SetPointer, DropPointer, RecordName),
//                   PutBackFrom
//   SyncFolder, KeepUndoRecord, DropUndoRecord, UndoRecordLeft,
//   PutBackInterruptedChange
#include "platform/UndoRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

namespace {

constexpr char kMagic[16] = {'V', 'A', 'N', 'T', 'R', 'E', 'L', ' ', 'U', 'N', 'D', 'O', ' ', 'v', '1', '\n'};
constexpr char kEnd[8] = {'U', 'N', 'D', 'O', ' ', 'E', 'N', 'D'};
constexpr const char* kFallbackFolder = "/var/tmp/vantrel-undo-";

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

bool SameFile(const TIdentity& a, const TIdentity& b) {
  if (a.Device != b.Device || a.Inode != b.Inode) return false;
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
// (note 2); "" when it is missing or not the user's alone.
std::string OwnFolder(uid_t user, bool make) {
  const std::string folder = kFallbackFolder + std::to_string(user);
  if (make && ::mkdir(folder.c_str(), 0700) == 0) SyncFolder(FolderOf(folder));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & 022) != 0)
    return {};
  return folder;
}

std::string FallbackName(const std::string& folder, const TIdentity& id) {
  return folder + "/" + std::to_string(id.Device) + "-" + std::to_string(id.Inode);
}

// Where a record of the file may wait: beside it, then in the folders of
// the user now holding the lock and of the file's owner.
std::vector<std::string> RecordPlaces(const std::string& target, int fd) {
  std::vector<std::string> places{HiddenName(target, THiddenKind::UndoRecord)};
  TIdentity id;
  struct stat st {};
  if (IdentityOf(fd, id) != 0 || ::fstat(fd, &st) != 0) return places;
  for (const uid_t user : {::geteuid(), st.st_uid}) {
    const std::string folder = OwnFolder(user, false);
    if (!folder.empty()) places.push_back(FallbackName(folder, id));
    if (user == st.st_uid) break;
  }
  return places;
}

// Writes the record at an open, empty file (note 1).
int WriteRecord(int out, const TIdentity& id, int64_t oldSize, const std::vector<TUndoRange>& ranges,
                uint64_t& checksum) {
  TRecordWriter w{out, {}};
  w.Put(kMagic, sizeof kMagic);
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
// that is incomplete or not a record.
struct TRecordHead {
  TIdentity Id;
  int64_t OldSize = 0;
  uint64_t Count = 0;
};

int ReadHead(int in, TRecordHead& head, TChecksum& sum) {
  char magic[sizeof kMagic];
  if (ReadFully(in, magic, sizeof magic) != 0 || std::memcmp(magic, kMagic, sizeof magic) != 0) return EBADMSG;
  sum.Add(magic, sizeof magic);
  auto get = [&](auto& value) {
    if (ReadFully(in, &value, sizeof value) != 0) return false;
    sum.Add(&value, sizeof value);
    return true;
  };
  TIdentity& id = head.Id;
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

// The file's pointer to its pending record (note 2): "<checksum in 16
// hexadecimal digits> <the record's absolute path>".
struct TPointer {
  uint64_t Sum = 0;
  std::string Path;
};

// 0 with the pointer, ENODATA when the file has none, ENOTSUP where the
// file system keeps no user attributes, or the errno of a failure. A value
// that is not a pointer counts as one naming no record.
int ReadPointer(int fd, TPointer& pointer) {
  std::vector<char> value(PATH_MAX + 32);
  const ssize_t n = ::fgetxattr(fd, kUndoPointer, value.data(), value.size());
  if (n < 0) return errno == ERANGE ? 0 : errno;
  const std::string text(value.data(), size_t(n));
  pointer = TPointer{};
  if (text.size() > 17 && text[16] == ' ') {
    char* end = nullptr;
    const std::string digits = text.substr(0, 16);
    pointer.Sum = std::strtoull(digits.c_str(), &end, 16);
    if (end == digits.c_str() + 16) pointer.Path = text.substr(17);
  }
  return 0;
}

// 0, or the errno of a failure; ENOTSUP: the file system keeps no user
// attributes (the record is then found only beside the name).
int SetPointer(int fd, const std::string& place, uint64_t sum) {
  std::string path = place;
  if (path.empty() || path[0] != '/') {
    char* folder = ::realpath(FolderOf(place).c_str(), nullptr);
    if (folder == nullptr) return errno;
    path = std::string(folder) + "/" + BaseOf(place);
    std::free(folder);
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, sum);
  const std::string value = std::string(digits) + " " + path;
  if (::fsetxattr(fd, kUndoPointer, value.data(), value.size(), 0) != 0) return errno;
  return Sync(fd);
}

int DropPointer(int fd) {
  if (::fremovexattr(fd, kUndoPointer) != 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  return Sync(fd);
}

// Whether path may be a record of the file: a hidden record beside one of
// its names, or the file's own in a user's folder of records. Nothing else
// a pointer names is ever opened for writing or removed.
bool RecordName(const std::string& path, const TIdentity& id) {
  if (path.empty() || path[0] != '/') return false;
  const std::string base = BaseOf(path), end = std::string(".") + kHiddenMarker + "undo";
  if (base.size() > end.size() + 1 && base[0] == '.' && base.compare(base.size() - end.size(), end.size(), end) == 0)
    return true;
  const std::string folder = FolderOf(path), fallback = kFallbackFolder;
  if (folder.size() <= fallback.size() || folder.compare(0, fallback.size(), fallback) != 0) return false;
  for (size_t i = fallback.size(); i < folder.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(folder[i]))) return false;
  return base == BaseOf(FallbackName(folder, id));
}

// One record found at place, checked, then applied and removed (Apply), or
// only removed (a record whose change never began, note 2). Expected: the
// checksum the file's pointer names, or nullptr for a record found beside
// a name (note 3).
int PutBackFrom(const std::string& place, int fd, const TIdentity& file, const struct stat& fileStat, bool apply,
                const uint64_t* expected) {
  const int in = ::open(place.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // One this user may not see (another user's folder) is that user's to
  // put back (note 2); but a change the file says is pending and that
  // cannot be undone here must not be written over.
  if (in < 0) {
    if (errno == ENOENT) return 0;
    if (errno == EACCES) return expected != nullptr ? EACCES : 0;
    return errno;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || (!MayWrite(st.st_uid, fileStat) && st.st_uid != ::geteuid())) {
    ::close(in);
    return 0;  // not a record this holder may trust
  }
  TRecordHead head;
  TChecksum sum;
  int code = ReadHead(in, head, sum);
  // Another file's (this one replaced meanwhile), or incomplete: the file
  // was not touched on its account.
  bool ours = code == 0 && SameFile(head.Id, file) && head.OldSize >= 0;
  if (ours) {
    code = WalkRanges(in, head, int64_t(st.st_size), sum, [](int64_t, const uint8_t*, int64_t) { return 0; });
    ours = code == 0 && (expected == nullptr || sum.Value == *expected);
  }
  if (!ours && expected != nullptr) {
    // Named by a stale pointer: not this file's change, and not the
    // pointer's to remove.
    ::close(in);
    return 0;
  }
  if (ours && apply) {
    // A second pass, now that the whole record is known to be complete.
    TRecordHead again;
    TChecksum second;
    code = ::lseek(in, 0, SEEK_SET) == 0 ? ReadHead(in, again, second) : errno;
    if (code == 0)
      code = WalkRanges(in, again, int64_t(st.st_size), second,
                        [fd](int64_t offset, const uint8_t* data, int64_t count) {
                          return WriteAllAt(fd, offset, data, count);
                        });
    if (code == 0) code = Truncate(fd, head.OldSize);
    if (code == 0) code = Sync(fd);
    if (code != 0) {
      ::close(in);
      return code == EBADMSG ? EIO : code;
    }
  }
  ::close(in);
  code = DropUndoRecord(place, -1);
  // Once the file is put back and its pointer goes, a record that stays (a
  // folder this holder may not change) is never applied again (note 2);
  // nor is one beside a name where the file system keeps the pointer, so
  // that one stops no holder either.
  return expected != nullptr || !apply ? 0 : code;
}

}  // namespace

int KeepUndoRecord(const std::string& Target, int Fd, int64_t OldSize, const std::vector<TUndoRange>& Ranges,
                   std::string& RecordPath) {
  TIdentity id;
  struct stat file {};
  if (const int code = IdentityOf(Fd, id); code != 0) return code;
  if (::fstat(Fd, &file) != 0) return errno;
  const mode_t mode = (file.st_mode & 0444) | S_IRUSR | S_IWUSR;
  std::string place = HiddenName(Target, THiddenKind::UndoRecord);
  int out = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (out < 0 && errno == EEXIST && ::unlink(place.c_str()) == 0)  // one left that no holder trusted
    out = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (out < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // Note 2: a folder that takes no new file.
    const std::string folder = OwnFolder(::geteuid(), true);
    if (folder.empty()) return EACCES;
    place = FallbackName(folder, id);
    ::unlink(place.c_str());
    out = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  }
  if (out < 0) return errno;
  ::fchmod(out, mode);  // the creation mode went through the umask
  uint64_t sum = 0;
  int code = WriteRecord(out, id, OldSize, Ranges, sum);
  ::close(out);
  if (code == 0) code = SyncFolder(FolderOf(place));
  // Note 2: the file names its record last, so that every name of it finds
  // only a complete one.
  if (code == 0) {
    code = SetPointer(Fd, place, sum);
    if (code == ENOTSUP) code = 0;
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
  if (::unlink(RecordPath.c_str()) != 0 && errno != ENOENT) return errno;
  // A removal lost in a crash only puts the old file back: still whole.
  SyncFolder(FolderOf(RecordPath));
  // A pointer left by a crash here names no record: it is dropped by the
  // next holder.
  if (Fd >= 0) DropPointer(Fd);
  return 0;
}

bool UndoRecordLeft(const std::string& Target, int Fd, bool& Pending) {
  Pending = false;
  struct stat file {};
  if (::fstat(Fd, &file) != 0) return false;
  TPointer pointer;
  const int state = ReadPointer(Fd, pointer);
  if (state == 0) {
    // A pointer whose record is gone leaves the file whole for reading.
    struct stat st {};
    if (::lstat(pointer.Path.c_str(), &st) == 0 || errno != ENOENT) return Pending = true;
  } else if (state != ENODATA && state != ENOTSUP) {
    return Pending = true;  // to be told by the holder that tries
  }
  for (const std::string& place : RecordPlaces(Target, Fd)) {
    struct stat st {};
    if (::lstat(place.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (MayWrite(st.st_uid, file) || st.st_uid == ::geteuid())) {
      // Note 2: where the file system keeps the pointer, a record the file
      // does not name (its writer killed before the file named it) left
      // the file untouched and is never applied, only removed.
      Pending = state == ENOTSUP;
      return true;
    }
  }
  return false;
}

int PutBackInterruptedChange(const std::string& Target, int Fd) {
  TIdentity id;
  struct stat file {};
  if (const int code = IdentityOf(Fd, id); code != 0) return code;
  if (::fstat(Fd, &file) != 0) return errno;
  // Note 2: the file's pointer, whatever name it came by; a record beside
  // the name is applied only where the file system keeps no pointer.
  TPointer pointer;
  const int state = ReadPointer(Fd, pointer);
  if (state != 0 && state != ENODATA && state != ENOTSUP) return state;
  if (state == 0) {
    if (RecordName(pointer.Path, id))
      if (const int code = PutBackFrom(pointer.Path, Fd, id, file, true, &pointer.Sum); code != 0) return code;
    if (const int code = DropPointer(Fd); code != 0) return code;
  }
  for (const std::string& place : RecordPlaces(Target, Fd))
    if (const int code = PutBackFrom(place, Fd, id, file, state == ENOTSUP, nullptr); code != 0) return code;
  return 0;
}

}  // namespace vcl
