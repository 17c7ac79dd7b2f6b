// The record that lets a change made in place be undone (see UndoRecord.h).
//
//   unit routines   TIdentity, IdentityOf, TChecksum, TRecordWriter,
//                   ReadFully, SyncFolder, OwnFolder, FallbackName,
//                   RecordPlaces
//   KeepUndoRecord, DropUndoRecord, UndoRecordLeft,
//   PutBackInterruptedChange
#include "platform/UndoRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/HiddenNames.h"
#include "platform/LockedFile.h"
#include "platform/UserAccess.h"

namespace vcl {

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

int Sync(int fd) {
  while (LockedFileCalls().FSync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int code = Sync(fd);
  ::close(fd);
  return code;
}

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
int WriteRecord(int out, const TIdentity& id, int64_t oldSize, const std::vector<TUndoRange>& ranges) {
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

int WriteOld(int fd, int64_t offset, const uint8_t* data, int64_t count) {
  for (int64_t done = 0; done < count;) {
    const ssize_t n = LockedFileCalls().PWrite(fd, data + done, size_t(count - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

// One record found at place: checked, applied and removed (note 3).
int PutBackFrom(const std::string& place, int fd, const TIdentity& file, const struct stat& fileStat) {
  const int in = ::open(place.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // One this user may not see (another user's folder) is that user's to
  // put back (note 2).
  if (in < 0) return errno == ENOENT || errno == EACCES ? 0 : errno;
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
  bool apply = code == 0 && SameFile(head.Id, file) && head.OldSize >= 0;
  if (apply) {
    code = WalkRanges(in, head, int64_t(st.st_size), sum, [](int64_t, const uint8_t*, int64_t) { return 0; });
    apply = code == 0;
  }
  if (apply) {
    // A second pass, now that the whole record is known to be complete.
    TRecordHead again;
    TChecksum second;
    code = ::lseek(in, 0, SEEK_SET) == 0 ? ReadHead(in, again, second) : errno;
    if (code == 0)
      code = WalkRanges(in, again, int64_t(st.st_size), second,
                        [fd](int64_t offset, const uint8_t* data, int64_t count) {
                          return WriteOld(fd, offset, data, count);
                        });
    while (code == 0 && LockedFileCalls().FTruncate(fd, off_t(head.OldSize)) != 0)
      if (errno != EINTR) code = errno;
    if (code == 0) code = Sync(fd);
    if (code != 0) {
      ::close(in);
      return code == EBADMSG ? EIO : code;
    }
  }
  ::close(in);
  return DropUndoRecord(place);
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
  int code = WriteRecord(out, id, OldSize, Ranges);
  ::close(out);
  if (code == 0) code = SyncFolder(FolderOf(place));
  if (code != 0) {
    ::unlink(place.c_str());
    return code;
  }
  RecordPath = place;
  return 0;
}

int DropUndoRecord(const std::string& RecordPath) {
  if (::unlink(RecordPath.c_str()) != 0 && errno != ENOENT) return errno;
  // A removal lost in a crash only puts the old file back: still whole.
  SyncFolder(FolderOf(RecordPath));
  return 0;
}

bool UndoRecordLeft(const std::string& Target, int Fd) {
  struct stat file {};
  if (::fstat(Fd, &file) != 0) return false;
  for (const std::string& place : RecordPlaces(Target, Fd)) {
    struct stat st {};
    if (::lstat(place.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (MayWrite(st.st_uid, file) || st.st_uid == ::geteuid()))
      return true;
  }
  return false;
}

int PutBackInterruptedChange(const std::string& Target, int Fd) {
  TIdentity id;
  struct stat file {};
  if (const int code = IdentityOf(Fd, id); code != 0) return code;
  if (::fstat(Fd, &file) != 0) return errno;
  for (const std::string& place : RecordPlaces(Target, Fd))
    if (const int code = PutBackFrom(place, Fd, id, file); code != 0) return code;
  return 0;
}

}  // namespace vcl
