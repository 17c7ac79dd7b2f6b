// A file changed under an exclusive lock, all or nothing (see LockedFile.h),
// and the reader's lock (see ReadLock.h).
//
//   LockedFileCalls  the replaceable system calls, WriteAllAt, Sync and
//                    Truncate through them
//   TLockedFile      opening (a new file's hidden stand-in) and locking
//                    within the wait, OpenStandIn (past plants), putting
//                    back an interrupted change,
//                    the removal of killed writers' leftovers, the stream
//                    over the pending writes, Commit, CommitInPlace,
//                    CommitWhole, ChangedRanges
//   the reader's part (ReadLock.h)  TReadWait, LockSharedWithin,
//                    PutBackBeforeReading, HoldForReading, OpenPastLease,
//                    IdentityOf, OpenAgainUnlocked, TKnownFileReading
//   unit routines    Reason, ReadAt, LockWithin, Nap, WaitText, LockedText,
//                    UndoFailure, CopyAttributes, SameFile, NameLeadsTo,
//                    FailReading, FailUndo, FailReadLocked, ProcessUmask,
//                    KeepsPointer
#include "platform/LockedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/HiddenNames.h"
#include "platform/ReadLock.h"
#include "platform/UndoRecord.h"
#include "platform/UserAccess.h"
#include "platform/WriterGate.h"

namespace vcl {

TLockedFileCalls& LockedFileCalls() {
  static TLockedFileCalls calls{::pwrite, ::ftruncate, std::rename, nullptr, ::fsync};
  return calls;
}

int WriteAllAt(int Fd, int64_t Offset, const uint8_t* Data, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = LockedFileCalls().PWrite(Fd, Data + done, size_t(Count - done), off_t(Offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

int Truncate(int Fd, int64_t Length) {
  while (LockedFileCalls().FTruncate(Fd, off_t(Length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// fsync, not fdatasync: a new file's owner and mode must last as its bytes do.
int Sync(int Fd) {
  while (LockedFileCalls().FSync(Fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

std::atomic<int64_t> gLockWaitMs{30000};

// The file this thread's last whole save replaced while readers waited at
// it, kept open until the thread's next save (WriterGate.h, note 5).
thread_local int gReplacedWithReaders = -1;

std::string Reason(int code) { return std::strerror(code); }

// 0, or the errno of the failure; a read that ends early leaves zeros.
int ReadAt(int fd, int64_t offset, uint8_t* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, size_t(count - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) {
      std::memset(buffer + done, 0, size_t(count - done));
      break;
    }
    done += n;
  }
  return 0;
}

// A pause between two tries of a held lock, growing to 10 ms, never past
// the deadline; false once the deadline has passed. Short enough that one
// who has waited long is not slower to notice a free lock than one who
// just came.
bool Nap(std::chrono::microseconds& pause, std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return false;
  const auto nap = std::min<std::chrono::nanoseconds>(pause, deadline - now);
  const timespec ts{time_t(nap.count() / 1000000000), long(nap.count() % 1000000000)};
  ::nanosleep(&ts, nullptr);
  pause = std::min(pause * 2, std::chrono::microseconds(10000));
  return true;
}

// What a wait for a lock last met, for the text of its refusal.
struct TLockHolder {
  bool RangeLock = false;  // another program's fcntl or lockf lock, else a flock one or our gate
  TRangeLock Range;
};

// 0 once fd holds the lock (operation LOCK_EX or LOCK_SH), EWOULDBLOCK
// when the deadline passed first, or the errno of a failure. flock cannot
// wait with a bound, so a held lock is tried again after pauses. The turns
// are WriterGate.h's: a writer that has to wait closes the file's gate
// meanwhile (and opens it again once it holds the lock or gives up), lets
// readers who wait and writers at the gate or who waited longer go first,
// and waits for other programs' byte-range locks too; a new reader
// (behindWriters) takes its lock only while the gate is open, unless this
// thread reads the file already, and marks the file while it waits. Each
// step is told to TurnsWatch() where a test watches (WriterGate.h, note 7).
bool NameLeadsTo(const std::string& name, int fd);

// A writer's wait began at since (a writer that followed a rename of a new
// file over the name waits on since its first wait); before, when not -1,
// is the file the name led to until then, whose waiting readers came
// before this writer too.
int LockWithin(int fd, std::chrono::steady_clock::time_point deadline, int operation = LOCK_EX,
               bool behindWriters = false, TLockHolder* holder = nullptr,
               std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now(), int before = -1,
               const std::string* name = nullptr) {
  auto pause = std::chrono::microseconds(500);
  const auto start = since;
  TWriterGate gate;
  TWaitMark mark;
  const bool writer = operation == LOCK_EX;
  const bool gated = behindWriters && !ReadingHere(fd);
  // WriterGate.h, note 7: each step told once it happened.
  auto tell = [fd](TTurnStep step) {
    if (const TTurnsWatch watch = TurnsWatch(); watch != nullptr) watch(step, fd);
  };
  auto giveUp = [&](int code) {
    if (mark.IsSet() && !writer) tell(TTurnStep::ReaderGaveUp);
    return code;
  };
  for (;;) {
    bool tryNow = true;
    if (writer) {
      if (!mark.IsSet() && std::chrono::steady_clock::now() - start >= kLongWait)
        mark.Set(fd, TWaitKind::LongWaitingWriter);
      if (!gate.Closed() && (ReadersWait(fd) || (before >= 0 && ReadersWait(before)) || WriterWaits(fd) ||
                             (!mark.IsSet() && LongWaitingWritersWait(fd))))
        tryNow = false;
    } else if (gated && WriterWaits(fd)) {
      tryNow = false;
    }
    if (tryNow) {
      if (::flock(fd, operation | LOCK_NB) == 0) {
        TRangeLock range;
        if (!writer || !ForeignRangeLock(fd, range)) {
          tell(writer ? TTurnStep::WriterServed : TTurnStep::ReaderServed);
          return 0;
        }
        // Another program's lock of the file's bytes, which our readers do
        // not wait for: the gate stays open for them.
        ::flock(fd, LOCK_UN);
        if (holder != nullptr) *holder = TLockHolder{true, range};
      } else {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return giveUp(errno);
        if (holder != nullptr) *holder = TLockHolder{};
        if (writer) gate.Close(fd);
      }
    }
    if (!writer && !mark.IsSet()) {
      mark.Set(fd, TWaitKind::Reader);
      if (mark.IsSet()) tell(TTurnStep::ReaderWaits);
    }
    if (!Nap(pause, deadline)) return giveUp(EWOULDBLOCK);
    // A reader or writer that waits for a file that a new one has replaced
    // under its name moves on to the new one at once (ESTALE), so that it
    // waits there before the writer that replaced it comes back.
    if (name != nullptr && !NameLeadsTo(*name, fd)) return giveUp(ESTALE);
  }
}

std::string WaitText(int64_t ms) {
  if (ms % 1000 == 0) return Format("%lld s", static_cast<long long>(ms / 1000));
  return Format("%.3g s", double(ms) / 1000.0);
}

// "Another program holds a lock on the file (waited N s); nothing was "
// what: the reason of an EFileLockedError; another program's byte-range
// lock is named as such, with its process where the system tells it.
std::string LockedText(int64_t ms, const char* what, const TLockHolder& holder = TLockHolder()) {
  std::string who = "Another program", lock = "a lock";
  if (holder.RangeLock) {
    lock = holder.Range.Exclusive ? "a byte-range write lock (fcntl or lockf)" : "a byte-range read lock (fcntl)";
    if (holder.Range.Holder > 0) who += " (process " + std::to_string(holder.Range.Holder) + ")";
  }
  return who + " holds " + lock + " on the file (waited " + WaitText(ms) + "); nothing was " + what;
}

// "An interrupted change could not be undone: reason", the record's own
// reason where it gives one.
std::string UndoFailure(int code, const std::string& why) {
  return "An interrupted change could not be undone: " + (why.empty() ? Reason(code) : why);
}

// Copies every extended attribute (access lists among them) of from to to;
// 0, or the errno of the first that could not be copied. HasAccessList
// tells whether from carries an access list. The pointer to an undo record
// belongs to the old file alone (UndoRecord.h, note 2).
int CopyAttributes(int from, int to, bool& HasAccessList) {
  HasAccessList = false;
  std::vector<char> names;
  for (;;) {
    const ssize_t n = ::flistxattr(from, nullptr, 0);
    if (n < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(size_t(n));
    const ssize_t got = n == 0 ? 0 : ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(size_t(got));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    if (std::strcmp(name, kUndoPointer) == 0) continue;
    if (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.nfs4_acl") == 0)
      HasAccessList = true;
    ssize_t got = 0;
    for (;;) {
      const ssize_t n = ::fgetxattr(from, name, nullptr, 0);
      if (n < 0) return errno;
      value.resize(size_t(n));
      got = n == 0 ? 0 : ::fgetxattr(from, name, value.data(), value.size());
      if (got >= 0) break;
      if (errno != ERANGE) return errno;
    }
    if (::fsetxattr(to, name, value.data(), size_t(got), 0) != 0) return errno;
  }
  return 0;
}


// Whether a and b are open on the same file.
bool SameFile(int a, int b) {
  struct stat x {}, y {};
  return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Whether the name leads to the file open at fd (note 1).
bool NameLeadsTo(const std::string& name, int fd) {
  struct stat named {}, opened {};
  return ::stat(name.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

[[noreturn]] void FailReading(const std::string& name, int code) {
  const std::string reason = Reason(code);
  throw EFileUpdateError<EFOpenError>(Format("Cannot open file \"%s\". %s", name.c_str(), reason.c_str()), code,
                                      reason);
}

[[noreturn]] void FailUndo(const std::string& name, int code, const std::string& why = std::string()) {
  const std::string reason = UndoFailure(code, why);
  throw EFileUpdateError<EFOpenError>(Format("Cannot open file \"%s\". %s", name.c_str(), reason.c_str()), code,
                                      reason);
}

[[noreturn]] void FailReadLocked(const std::string& name, int64_t ms) {
  const std::string reason = LockedText(ms, "read");
  throw EFileLockedError(Format("Cannot open file \"%s\". %s", name.c_str(), reason.c_str()), EWOULDBLOCK, reason);
}

}  // namespace

void TLockedFile::SetLockWait(int64_t Milliseconds) { gLockWaitMs = std::max<int64_t>(Milliseconds, 0); }

int64_t TLockedFile::LockWait() { return gLockWaitMs; }

TLockedFile::TLockedFile(const std::string& FileName) : FFileName(FileName) {
  // The file the name led to before a rename, while it is waited on: one
  // that this thread replaced last, with readers waiting, or one that
  // another replaced while this writer waited.
  int before = gReplacedWithReaders;
  gReplacedWithReaders = -1;
  auto dropCreated = [&] {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    const bool created = FCreated;
    FCreated = FHolding = false;
    if (!created) return;
    struct stat named {};
    if (::lstat(FHoldName.c_str(), &named) == 0 && named.st_dev == FDevice && named.st_ino == FInode)
      ::unlink(FHoldName.c_str());
  };
  auto failOpen = [&](int code, bool create, const std::string& why = std::string()) {
    dropCreated();
    if (before >= 0) ::close(before);
    const std::string reason = why.empty() ? Reason(code) : why;
    if (create)
      throw EFileUpdateError<EFCreateError>(Format("Cannot create file \"%s\". %s", FileName.c_str(), reason.c_str()),
                                            code, reason);
    throw EFileUpdateError<EFOpenError>(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason.c_str()), code,
                                        reason);
  };
  const int64_t waitMs = LockWait();
  const auto began = std::chrono::steady_clock::now();
  const auto deadline = began + std::chrono::milliseconds(waitMs);
  TLockHolder holder;
  auto failLocked = [&] {
    // A file created here is left to whoever holds it now.
    FCreated = false;
    dropCreated();
    const std::string reason = LockedText(waitMs, "written", holder);
    throw EFileLockedError(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason.c_str()), EWOULDBLOCK,
                           reason);
  };
  for (;;) {
    FCreated = FHolding = false;
    // A pipe or a device under the name is refused, never waited on.
    int openCode = 0;
    std::string openReason;
    FFd = OpenRegularFile(FileName, O_RDWR | O_CLOEXEC, 0, openCode, openReason);
    if (FFd < 0 && openCode == ENOENT) {
      // Note 7: a link to a missing file creates the file it names.
      if (const int code = FollowLinks(FileName, FTarget); code != 0) failOpen(code, true);
      struct stat folder {};
      if (::stat(FolderOf(FTarget).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
          (folder.st_mode & kAnyWrite) == 0)
        failOpen(EACCES, true);
      // Note 6: while the name is free, its writers meet at its stand-in.
      FHolding = true;
      const int code = OpenStandIn(deadline, openCode, openReason);
      if (code == ESTALE) continue;
      if (code != 0 && code != EWOULDBLOCK) failOpen(code, true, openReason);
    }
    if (FFd < 0 && openCode == EWOULDBLOCK) {
      // Another program's lease, waited for (ReadLock.h, note 6).
      if (before >= 0) ::close(before);
      throw EFileLockedError(Format("Cannot open file \"%s\". %s; nothing was written", FileName.c_str(),
                                    openReason.c_str()),
                             EWOULDBLOCK, openReason + "; nothing was written");
    }
    if (FFd < 0) failOpen(openCode, false, openReason);
    struct stat st {};
    if (::fstat(FFd, &st) != 0) failOpen(errno, false);
    FDevice = st.st_dev;
    FInode = st.st_ino;
    if (S_ISDIR(st.st_mode)) failOpen(EISDIR, false);
    if (!S_ISREG(st.st_mode)) failOpen(EINVAL, false);
    if ((st.st_mode & kAnyWrite) == 0) failOpen(EACCES, false);
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
    // Note 5: a bounded wait.
    const int code = LockWithin(FFd, deadline, LOCK_EX, false, &holder, began, before, FHolding ? nullptr : &FileName);
    if (before >= 0) ::close(before);
    before = -1;
    if (code == ESTALE) {
      // Replaced under its name while waited for: on to the new file at
      // once, behind the readers that still wait here (note 1).
      before = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
      dropCreated();
      continue;
    }
    if (code == EWOULDBLOCK) {
      failLocked();
    } else if (code != 0) {
      failOpen(code, false);
    }
    struct stat now {}, named {};
    if (::fstat(FFd, &now) != 0) failOpen(errno, false);
    if (FHolding) {
      // Note 6: a hidden file is kept only by the writer that made it, and
      // only while it still stands beside a free name; any other (a killed
      // writer's, or one whose name was taken meanwhile) is removed by the
      // writer that holds its lock, and every writer starts again.
      const bool same = ::lstat(FHoldName.c_str(), &named) == 0 && named.st_dev == now.st_dev &&
                        named.st_ino == now.st_ino;
      const bool nameFree = ::stat(FileName.c_str(), &named) != 0 && errno == ENOENT;
      if (FCreated && same && nameFree) {
        FBaseSize = FCut = FSize = 0;
        break;
      }
      if (same && ::unlink(FHoldName.c_str()) != 0 && (errno == EPERM || errno == EACCES) && nameFree &&
          S_ISREG(now.st_mode) && now.st_uid != ::geteuid()) {
        // Another user's file under the stand-in's name, which this writer
        // may not remove (a sticky folder): it stops no save, but serves as
        // the stand-in, its lock held as any stand-in's.
        FCreated = FForeignStandIn = true;
        FBaseSize = FCut = FSize = 0;
        break;
      }
      ::close(FFd);
      FFd = -1;
      FCreated = FHolding = false;
      if (std::chrono::steady_clock::now() >= deadline) failLocked();
      continue;
    }
    // Note 1: the name must still lead to the file now locked.
    if (::stat(FileName.c_str(), &named) != 0 || named.st_dev != now.st_dev || named.st_ino != now.st_ino) {
      // Its readers still waiting there go before this writer on the new
      // file (WriterGate.h, note 5).
      before = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
      ::flock(FFd, LOCK_UN);
      dropCreated();
      continue;
    }
    if ((now.st_mode & kAnyWrite) == 0) failOpen(EACCES, false);
    if (const int code = FollowLinks(FileName, FTarget); code != 0) failOpen(code, false);
    // Note 3: an interrupted change is undone before anything is read.
    std::string why;
    bool unfound = false;
    if (const int code = PutBackInterruptedChange(FTarget, FFd, why, &unfound); code != 0 && unfound) {
      // A record this holder cannot find or read: nothing of the old file
      // is read or changed in place, but a whole new file may take the name.
      FUnfound = UndoFailure(code, why);
    } else if (code != 0) {
      dropCreated();
      const std::string reason = UndoFailure(code, why);
      throw EFileUpdateError<EFOpenError>(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason.c_str()),
                                          code, reason);
    }
    if (::fstat(FFd, &now) != 0) failOpen(errno, false);
    FBaseSize = FCut = FSize = int64_t(now.st_size);
    break;
  }
  // Note 6: what killed writers of this file left beside it.
  RemoveLeftovers();
}

int TLockedFile::OpenStandIn(std::chrono::steady_clock::time_point Deadline, int& Code, std::string& Why) {
  Why.clear();
  for (int choice = 0, tries = 0; choice < kStandInChoices; ++tries) {
    // What another puts back as fast as it is removed stops this writer at
    // its bound.
    if (tries > 64 && std::chrono::steady_clock::now() >= Deadline) {
      Why = "Something that is not a regular file keeps coming back under the name of the file's hidden stand-in "
            "(\"" + FHoldName + "\")";
      return EEXIST;
    }
    FHoldName = StandInName(FTarget, choice);
    FFd = ::open(FHoldName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (FFd >= 0) {
      // Made here, and open since: no other program's lease can be on it.
      FCreated = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
    struct stat there {};
    if (::lstat(FHoldName.c_str(), &there) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: made here after all
      return errno;
    }
    if (S_ISREG(there.st_mode)) {
      // Another writer's: waited for, then removed (the constructor). Opened
      // past another program's lease as the file itself is (Streams.h),
      // never through a link nor into a pipe that took its place meanwhile.
      FFd = OpenRegularFile(FHoldName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0, Code, Why);
      if (FFd >= 0) return 0;
      if (Code == ENOENT) return ESTALE;  // the new file may have the name now
      if (Code == EWOULDBLOCK) {
        // The lease is on the stand-in, not on the file, which is missing.
        Why = "Another program holds a lease on the file's hidden stand-in \"" + FHoldName + "\" (waited " +
              WaitText(LockWait()) + ")";
        return Code;
      }
      if (Code != ELOOP && Code != EINVAL && Code != EISDIR) return Code;
      if (std::chrono::steady_clock::now() >= Deadline) return Code;
      continue;  // replaced meanwhile by what is looked at again
    }
    // Note 6: a link, a pipe, a socket or a folder is no writer's: it is
    // never followed or opened, but removed, or passed by where this writer
    // may not remove it.
    if ((S_ISDIR(there.st_mode) ? ::rmdir(FHoldName.c_str()) : ::unlink(FHoldName.c_str())) == 0 || errno == ENOENT)
      continue;
    ++choice;
  }
  // Every name taken by what may not be removed: the first one's refusal.
  Why = "Every name of the file's hidden stand-in (\"" + StandInName(FTarget, 0) +
        "\" and the next ones) is taken by another user's file that is not a regular file";
  return EEXIST;
}

void TLockedFile::RemoveLeftovers() {
  DIR* folder = ::opendir(FolderOf(FTarget).c_str());
  if (folder == nullptr) return;
  const int dirFd = ::dirfd(folder);
  // The prefix asks the folder for its name limit: asked once, not for every
  // entry of a large folder.
  const std::string prefix = HiddenPrefix(FTarget) + kHiddenMarker;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const THiddenKind kind = HiddenKindOf(name, FTarget);
    if (kind != THiddenKind::Temporary && kind != THiddenKind::StandIn) continue;
    // Not waited for past a lease: a leased file is some live program's,
    // not a killed writer's (ReadLock.h, note 6); nor opened into a pipe.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    // Held by its writer, a hidden file is in use; free, its writer is gone
    // (a stand-in's writer also once its file took the name).
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
      ::unlinkat(dirFd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(folder);
}

TLockedFile::~TLockedFile() {
  if (FFd < 0) return;
  if (FCreated && !FCommitted) {
    struct stat named {};
    if (::lstat(FHoldName.c_str(), &named) == 0 && named.st_dev == FDevice && named.st_ino == FInode)
      ::unlink(FHoldName.c_str());
  }
  ::close(FFd);  // releases the lock
}

void TLockedFile::ReadBase(int64_t Offset, uint8_t* Buffer, int64_t Count) {
  if (!FUnfound.empty())
    throw EFileUpdateError<EReadError>(Format("Cannot read file \"%s\". %s", FFileName.c_str(), FUnfound.c_str()),
                                       ENOENT, FUnfound);
  const int code = ReadAt(FFd, Offset, Buffer, Count);
  if (code != 0) {
    const std::string reason = Reason(code);
    throw EFileUpdateError<EReadError>(Format("Cannot read file \"%s\". %s", FFileName.c_str(), reason.c_str()), code,
                                       reason);
  }
}

int64_t TLockedFile::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(Count, FSize - FPosition);
  const int64_t p = FPosition;
  auto* out = static_cast<uint8_t*>(Buffer);
  if (p < FCut) {
    const int64_t k = std::min(n, FCut - p);
    ReadBase(p, out, k);
    auto it = FPatches.upper_bound(p);
    if (it != FPatches.begin()) --it;
    for (; it != FPatches.end() && it->first < p + k; ++it) {
      const int64_t from = std::max(it->first, p);
      const int64_t to = std::min(it->first + int64_t(it->second.size()), p + k);
      if (from < to) std::memcpy(out + (from - p), it->second.data() + (from - it->first), size_t(to - from));
    }
  }
  if (p + n > FCut) {
    const int64_t from = std::max(p, FCut);
    std::memcpy(out + (from - p), FTail.data() + (from - FCut), size_t(p + n - from));
  }
  FPosition += n;
  return n;
}

void TLockedFile::Patch(int64_t Offset, const uint8_t* Data, int64_t Count) {
  int64_t start = Offset, end = Offset + Count;
  // Every patch that overlaps or touches the new one is merged into it.
  auto first = FPatches.upper_bound(Offset);
  if (first != FPatches.begin()) {
    auto prev = std::prev(first);
    if (prev->first + int64_t(prev->second.size()) >= Offset) first = prev;
  }
  auto last = first;
  while (last != FPatches.end() && last->first <= end) {
    start = std::min(start, last->first);
    end = std::max(end, last->first + int64_t(last->second.size()));
    ++last;
  }
  std::vector<uint8_t> merged(size_t(end - start));
  for (auto it = first; it != last; ++it)
    std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
  std::memcpy(merged.data() + (Offset - start), Data, size_t(Count));
  FPatches.erase(first, last);
  FPatches.emplace(start, std::move(merged));
}

int64_t TLockedFile::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto* data = static_cast<const uint8_t*>(Buffer);
  const int64_t p = FPosition, end = p + Count;
  if (p < FCut) Patch(p, data, std::min(end, FCut) - p);
  if (end > FCut) {
    const int64_t from = std::max(p, FCut);
    const int64_t had = int64_t(FTail.size());
    if (had < end - FCut) {
      // Grown by doubling, its bytes moved at once (the allocator would move
      // them one by one).
      if (size_t(end - FCut) > FTail.capacity()) {
        decltype(FTail) grown;
        grown.reserve(std::max(size_t(end - FCut), 2 * FTail.capacity()));
        grown.resize(FTail.size());
        if (had > 0) std::memcpy(grown.data(), FTail.data(), size_t(had));
        FTail.swap(grown);
      }
      FTail.resize(size_t(end - FCut));
      // Only a gap that a seek beyond the end left needs clearing.
      if (from - FCut > had) std::memset(FTail.data() + had, 0, size_t(from - FCut - had));
    }
    std::memcpy(FTail.data() + (from - FCut), data + (from - p), size_t(end - from));
  }
  FSize = FCut + int64_t(FTail.size());
  FPosition = end;
  return Count;
}

int64_t TLockedFile::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
  int64_t target = 0;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return FPosition;
}

void TLockedFile::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EWriteError();
  if (NewSize <= FCut) {
    FCut = NewSize;
    FTail.clear();
    FPatches.erase(FPatches.lower_bound(NewSize), FPatches.end());
    if (!FPatches.empty()) {
      auto& last = *FPatches.rbegin();
      if (last.first + int64_t(last.second.size()) > NewSize) last.second.resize(size_t(NewSize - last.first));
    }
  } else {
    const size_t had = FTail.size();
    FTail.resize(size_t(NewSize - FCut));
    if (FTail.size() > had) std::memset(FTail.data() + had, 0, FTail.size() - had);
  }
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

std::vector<std::pair<int64_t, int64_t>> TLockedFile::ChangedRanges() const {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  auto add = [&](int64_t offset, const uint8_t* data, int64_t count) {
    std::vector<uint8_t> old(static_cast<size_t>(count));
    const_cast<TLockedFile*>(this)->ReadBase(offset, old.data(), count);
    for (int64_t i = 0; i < count;) {
      if (old[size_t(i)] == data[i]) {
        ++i;
        continue;
      }
      int64_t j = i;
      while (j < count && old[size_t(j)] != data[j]) ++j;
      if (!ranges.empty() && ranges.back().first + ranges.back().second == offset + i)
        ranges.back().second += j - i;
      else
        ranges.emplace_back(offset + i, j - i);
      i = j;
    }
  };
  for (const auto& [offset, bytes] : FPatches) add(offset, bytes.data(), int64_t(bytes.size()));
  const int64_t oldEnd = std::min(FBaseSize, FSize);
  if (oldEnd > FCut) add(FCut, FTail.data(), oldEnd - FCut);
  return ranges;
}

void TLockedFile::FailWrite(int Code) {
  const std::string reason = Reason(Code);
  throw EFileUpdateError<EWriteError>(Format("Cannot write file \"%s\". %s", FFileName.c_str(), reason.c_str()), Code,
                                      reason);
}

void TLockedFile::FailRestore(int Code, int RestoreCode) {
  const std::string second = Reason(RestoreCode);
  const std::string reason =
      Reason(Code) + "; putting the old content back failed too (" + second + "): the file may be damaged";
  throw EFileRestoreError(Format("Cannot write file \"%s\". %s", FFileName.c_str(), reason.c_str()), Code, reason,
                          RestoreCode, second);
}

// Whether the file system of the file at fd keeps the pointer to an undo
// record (a user attribute): without it a change in place is not made
// (note 8).
namespace {
// The process's file creation mask, looked at without changing it.
mode_t ProcessUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 022;
  if (status == nullptr) return mode_t(mask);
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  std::fclose(status);
  return mode_t(mask & 0777);
}

bool KeepsPointer(int fd) { return ::fgetxattr(fd, kUndoPointer, nullptr, 0) >= 0 || errno != ENOTSUP; }
}  // namespace

void TLockedFile::Commit() {
  // Note 6: a new file has no place of its own yet; note 8: nor a file
  // where no pointer can be kept.
  if (FHolding || !KeepsPointer(FFd)) {
    CommitWhole();
    return;
  }
  CommitInPlace();
}

void TLockedFile::CommitInPlace() {
  if (!FUnfound.empty()) {
    // What the user may do: a file of one name is replaced by a whole save;
    // one of several names is not, as the others would keep the old one.
    std::string reason = FUnfound;
    struct stat st {};
    if (::fstat(FFd, &st) == 0 && st.st_nlink > 1)
      reason += "; the file has " + std::to_string(st.st_nlink - 1) +
                " other name(s) (hard links), which a new file under this name would not replace: remove them (find "
                "them with find -samefile), or save under another name";
    throw EFileUpdateError<EWriteError>(Format("Cannot write file \"%s\". %s", FFileName.c_str(), reason.c_str()),
                                        ENOENT, reason);
  }
  const int64_t oldSize = FBaseSize, newSize = FSize;
  // The runs of old bytes that change, and the old end that is cut off
  // (New nullptr), with their old bytes: the undo record's ranges.
  struct TRun {
    int64_t Offset;
    std::vector<uint8_t> Old;
    const uint8_t* New;
    bool Written = false;
  };
  std::vector<TRun> runs;
  // Runs apart by fewer equal bytes than this are written as one (the equal
  // bytes are old and new at once), so that bytes that change here and there
  // cost neither a write nor a record entry each.
  constexpr int64_t kJoin = 4096;
  auto collect = [&](int64_t offset, int64_t count, const uint8_t* data) {
    std::vector<uint8_t> old(size_t(std::min<int64_t>(count, int64_t(1) << 20)));
    size_t current = SIZE_MAX;  // the run of this stretch still open to joining
    int64_t currentEnd = 0;
    // A run that goes on past what was read is given room for the rest of
    // the stretch, so that it grows without being moved; what it did not
    // use is given back when it ends.
    auto close = [&] {
      if (current == SIZE_MAX) return;
      std::vector<uint8_t>& bytes = runs[current].Old;
      if (bytes.capacity() - bytes.size() > bytes.size() / 2) bytes.shrink_to_fit();
    };
    for (int64_t at = 0; at < count;) {
      const int64_t n = std::min<int64_t>(count - at, int64_t(old.size()));
      ReadBase(offset + at, old.data(), n);
      for (int64_t i = 0; i < n;) {
        if (old[size_t(i)] == data[at + i]) {
          ++i;
          continue;
        }
        int64_t j = i;
        while (j < n && old[size_t(j)] != data[at + j]) ++j;
        const int64_t start = offset + at + i;
        if (current != SIZE_MAX && start - currentEnd <= kJoin) {
          std::vector<uint8_t>& bytes = runs[current].Old;
          bytes.insert(bytes.end(), data + (currentEnd - offset), data + (start - offset));
          bytes.insert(bytes.end(), old.begin() + i, old.begin() + j);
        } else {
          close();
          current = runs.size();
          runs.push_back(TRun{start, std::vector<uint8_t>(old.begin() + i, old.begin() + j), data + at + i});
        }
        if (j == n && at + n < count) {
          std::vector<uint8_t>& bytes = runs[current].Old;
          bytes.reserve(bytes.size() + size_t(count - at - n));
        }
        currentEnd = offset + at + j;
        i = j;
      }
      at += n;
    }
    close();
  };
  for (const auto& [offset, bytes] : FPatches) collect(offset, int64_t(bytes.size()), bytes.data());
  collect(FCut, std::min(oldSize, newSize) - FCut, FTail.data());
  if (newSize < oldSize) {
    runs.push_back(TRun{newSize, std::vector<uint8_t>(size_t(oldSize - newSize)), nullptr});
    ReadBase(newSize, runs.back().Old.data(), oldSize - newSize);
  }
  auto done = [&] {
    FBaseSize = FCut = newSize;
    FPatches.clear();
    FTail.clear();
    FCommitted = true;
  };
  if (runs.empty() && newSize == oldSize) {
    done();
    return;
  }
  // Note 3: the record is durable before the first byte changes.
  std::vector<TUndoRange> ranges;
  for (const TRun& r : runs) ranges.push_back(TUndoRange{r.Offset, r.Old.data(), int64_t(r.Old.size())});
  std::string record, why;
  if (const int code = KeepUndoRecord(FTarget, FFd, oldSize, ranges, record, &why); code != 0) {
    if (why.empty()) FailWrite(code);
    throw EFileUpdateError<EWriteError>(Format("Cannot write file \"%s\". %s", FFileName.c_str(), why.c_str()), code,
                                        why);
  }
  bool grown = false, cut = false;
  // Only what was changed is put back; every step of it is tried, and the
  // first failure is told.
  auto fail = [&](int code) {
    int second = 0;
    for (const TRun& r : runs)
      if (r.New != nullptr ? r.Written : cut)
        if (const int c = WriteAllAt(FFd, r.Offset, r.Old.data(), int64_t(r.Old.size())); c != 0 && second == 0)
          second = c;
    if (grown || cut)
      if (const int c = Truncate(FFd, oldSize); c != 0 && second == 0) second = c;
    if (const int c = Sync(FFd); c != 0 && second == 0) second = c;
    if (second != 0) FailRestore(code, second);  // the record stays for the next holder
    DropUndoRecord(record, FFd);
    FailWrite(code);
  };
  // First what lies beyond the old end ...
  if (newSize > oldSize) {
    grown = true;
    if (const int code = WriteAllAt(FFd, oldSize, FTail.data() + (oldSize - FCut), newSize - oldSize); code != 0)
      fail(code);
  }
  // ... then the old bytes that differ ...
  for (TRun& r : runs) {
    if (r.New == nullptr) continue;
    r.Written = true;
    if (const int code = WriteAllAt(FFd, r.Offset, r.New, int64_t(r.Old.size())); code != 0) fail(code);
  }
  // ... and last a shorter end.
  if (newSize < oldSize) {
    cut = true;
    if (const int code = Truncate(FFd, newSize); code != 0) fail(code);
  }
  if (const int code = Sync(FFd); code != 0) fail(code);
  // The change is durable: the record may go. A record that cannot go
  // would undo the change later, so the change is undone now.
  if (const int code = DropUndoRecord(record, FFd); code != 0) fail(code);
  done();
}

void TLockedFile::CommitWhole() {
  struct stat old {};
  if (::fstat(FFd, &old) != 0) FailWrite(errno);
  if (FHolding && FForeignStandIn) {
    // Note 6: a new file as this writer's own stand-in would have been.
    old.st_uid = ::geteuid();
    old.st_gid = ::getegid();
    old.st_mode = S_IFREG | (0666 & ~ProcessUmask());
  }
  // Where no new file can take the name, the old one is changed in place;
  // a new file has no old one (note 6), and where the file system keeps
  // no pointer a change in place could not be undone after a crash (note 8).
  const bool pointerKept = KeepsPointer(FFd);
  auto inPlace = [&](int code) {
    if (FHolding) FailWrite(code);
    if (!pointerKept) {
      const std::string reason = "A new file cannot take its name (" + Reason(code) +
                                 "), and this file system keeps no user attributes, without which a change in "
                                 "place could not be undone after a crash";
      throw EFileUpdateError<EWriteError>(Format("Cannot write file \"%s\". %s", FFileName.c_str(), reason.c_str()),
                                          code, reason);
    }
    CommitInPlace();
  };
  // Note 2: a second name would keep the old file after a rename; note 8:
  // where no pointer is kept, it does (the new file takes this name alone).
  if (old.st_nlink > 1 && pointerKept) {
    // Neither changed in place nor replaced: a new file would leave the
    // other names on the doubtful old one (CommitInPlace says so).
    inPlace(EMLINK);
    return;
  }
  const std::string& target = FTarget;
  // Note 6: hidden, named for the file.
  std::string temp = HiddenName(target, THiddenKind::Temporary);
  const int fd = ::mkostemps(temp.data(), int(std::strlen(kTemporaryEnd)), O_CLOEXEC);
  if (fd < 0) {
    // A writable file in a folder that takes no new names is still written.
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      inPlace(errno);
      return;
    }
    FailWrite(errno);
  }
  auto drop = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
  };
  auto fail = [&](int code) {
    drop();
    FailWrite(code);
  };
  // Held from the start, so that no other writer takes it for a killed one's.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail(errno);
  // What lies below the tail is gathered with its patches; the tail is
  // written as it stands.
  const int64_t position = FPosition;
  std::vector<uint8_t> chunk(size_t(std::min<int64_t>(FCut, int64_t(1) << 20)));
  FPosition = 0;
  for (int64_t done = 0; done < FCut;) {
    const int64_t n = Read(chunk.data(), std::min(int64_t(chunk.size()), FCut - done));
    if (const int code = WriteAllAt(fd, done, chunk.data(), n); code != 0) {
      FPosition = position;
      fail(code);
    }
    done += n;
  }
  FPosition = position;
  for (int64_t done = FCut; done < FSize;) {
    const int64_t n = std::min<int64_t>(FSize - done, int64_t(1) << 20);
    if (const int code = WriteAllAt(fd, done, FTail.data() + (done - FCut), n); code != 0) fail(code);
    done += n;
  }
  // Note 2: the owner where allowed (only the super-user may give a file
  // away), else the group (its owner may give it any group of theirs).
  struct stat fresh {};
  if (::fstat(fd, &fresh) != 0) fail(errno);
  bool ownerKept = fresh.st_uid == old.st_uid, groupKept = fresh.st_gid == old.st_gid;
  if (!ownerKept || !groupKept) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) {
      ownerKept = groupKept = true;
    } else if (!groupKept && ::fchown(fd, uid_t(-1), old.st_gid) == 0) {
      groupKept = true;
    }
  }
  mode_t mode = old.st_mode & 07777;
  if (!ownerKept) mode &= ~mode_t(S_ISUID);
  if (!groupKept) mode &= ~mode_t(S_ISGID);
  // Note 2: the attributes after the owner (a new owner clears some), the
  // mode last (an access list sets the mode's bits too).
  bool accessList = false;
  const bool attributesKept = CopyAttributes(FFd, fd, accessList) == 0;
  if (!attributesKept || (accessList && (!ownerKept || !groupKept)) ||
      CostsAccess(old, ownerKept ? old.st_uid : fresh.st_uid, groupKept ? old.st_gid : fresh.st_gid, mode)) {
    drop();
    inPlace(EACCES);
    return;
  }
  if (::fchmod(fd, mode) != 0) fail(errno);
  if (const int code = Sync(fd); code != 0) fail(code);
  if (LockedFileCalls().BeforeRename != nullptr) LockedFileCalls().BeforeRename(temp.c_str());
  if (LockedFileCalls().Rename(temp.c_str(), target.c_str()) != 0) {
    // Another user's file in a sticky folder: changed in place, as above.
    if (errno == EPERM) {
      drop();
      inPlace(EPERM);
      return;
    }
    fail(errno);
  }
  // Until the folder is synced the rename may not last a power cut: a
  // folder that cannot be synced fails the save, which leaves the new file
  // whole under the name now and, after a crash, the old one or the new.
  const int folderCode = SyncFolder(FolderOf(target));
  // The old file's lock goes with it; the new one is held until the end.
  // A new file's hidden one is of no more use (note 6).
  if (FHolding) {
    struct stat held {};
    if (::lstat(FHoldName.c_str(), &held) == 0 && held.st_dev == FDevice && held.st_ino == FInode)
      ::unlink(FHoldName.c_str());
    FHolding = false;
  }
  // Readers that still wait at the old file come before this thread's
  // next save of the name (WriterGate.h, note 5).
  if (ReadersWait(FFd)) {
    if (const TTurnsWatch watch = TurnsWatch(); watch != nullptr) watch(TTurnStep::WriterLeftReaders, FFd);
    if (gReplacedWithReaders >= 0) ::close(gReplacedWithReaders);
    gReplacedWithReaders = FFd;
  } else {
    ::close(FFd);
  }
  FFd = fd;
  struct stat now {};
  if (::fstat(FFd, &now) == 0) {
    FDevice = now.st_dev;
    FInode = now.st_ino;
  }
  FBaseSize = FCut = FSize;
  FPatches.clear();
  FTail.clear();
  FCommitted = true;
  if (folderCode != 0) {
    const std::string reason = Reason(folderCode) + " (syncing the folder; the new content has the name, "
                               "but after a power cut the file may be the old one)";
    throw EFileUpdateError<EWriteError>(Format("Cannot write file \"%s\". %s", FFileName.c_str(), reason.c_str()),
                                        folderCode, reason);
  }
}

TReadWait::TReadWait()
    : Milliseconds(TLockedFile::LockWait()),
      Deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds)) {}

int LockSharedWithin(int Fd, std::chrono::steady_clock::time_point Deadline) {
  return LockWithin(Fd, Deadline, LOCK_SH);
}

bool PutBackBeforeReading(const std::string& FileName, int Fd, const TReadWait& Wait) {
  std::string target;
  if (FollowLinks(FileName, target) != 0) return true;
  for (bool cleared = false;;) {
    bool pending = false;
    std::string unusable;
    if (!UndoRecordLeft(target, Fd, pending, &unusable)) return true;
    // A record that is never applied leaves the file whole: one that this
    // reader has tried to remove, or may not, is no reason to refuse the
    // reading.
    if (!pending && cleared) return true;
    // The second opening is made before the shared lock goes, so that a
    // reader who may not write the file keeps its lock while it reads on.
    int writer = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    std::string leased;
    if (writer < 0 && errno == EWOULDBLOCK)
      writer = OpenPastLease(FileName, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, leased);
    if (writer < 0 || !SameFile(Fd, writer)) {
      const int code = writer < 0 ? errno : 0;
      if (writer >= 0) ::close(writer);
      if (code == 0) return false;  // the name leads elsewhere now
      if (pending) FailUndo(FileName, code, unusable);
      return true;
    }
    ::flock(Fd, LOCK_UN);
    // The exclusive lock, or a shared one under which nothing is pending
    // any more: a reader that found the same record and got the exclusive
    // lock first has put the file back, and the two do not wait for each
    // other's reading.
    bool exclusive = false;
    int code = 0;
    auto pause = std::chrono::microseconds(500);
    for (;;) {
      if (::flock(writer, LOCK_EX | LOCK_NB) == 0) {
        exclusive = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        code = errno;
        break;
      }
      if (::flock(Fd, LOCK_SH | LOCK_NB) == 0) {
        bool still = false;
        if (!UndoRecordLeft(target, Fd, still) || !still) break;
        ::flock(Fd, LOCK_UN);
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        code = errno;
        break;
      }
      if (!Nap(pause, Wait.Deadline)) {
        code = EWOULDBLOCK;
        break;
      }
    }
    if (!exclusive) {
      ::close(writer);
      if (code == EWOULDBLOCK) FailReadLocked(FileName, Wait.Milliseconds);
      if (code != 0) FailReading(FileName, code);
      return NameLeadsTo(FileName, Fd);
    }
    std::string why;
    const int undone = PutBackInterruptedChange(target, writer, why);
    cleared = true;
    // Back to the shared lock without letting go: no writer comes between
    // the putting back and the reading. Where the system cannot turn the
    // one lock into the other at once, the file is looked at again.
    const bool kept = ::flock(writer, LOCK_SH | LOCK_NB) == 0;
    code = LockSharedWithin(Fd, Wait.Deadline);
    ::close(writer);
    if (code == EWOULDBLOCK) FailReadLocked(FileName, Wait.Milliseconds);
    if (code != 0) FailReading(FileName, code);
    if (undone != 0 && pending) FailUndo(FileName, undone, why);
    // Note 1: while no lock was held, a writer may have put a new file
    // under the name.
    if (!NameLeadsTo(FileName, Fd)) return false;
    if (kept || undone != 0) return true;
  }
}

void PutBackBeforeReading(const std::string& FileName, int Fd) { PutBackBeforeReading(FileName, Fd, TReadWait()); }

int OpenPastLease(const std::string& Name, int Flags, mode_t Mode, std::string& Reason) {
  const int64_t waitMs = TLockedFile::LockWait();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (!Nap(pause, deadline)) {
      Reason = "Another program holds a lease on the file (waited " + WaitText(waitMs) + ")";
      errno = EWOULDBLOCK;
      return -1;
    }
    const int fd = ::open(Name.c_str(), Flags, Mode);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
  }
}

bool HoldForReading(const std::string& FileName, int Fd, const TReadWait& Wait) {
  // Note 5: a new reader waits behind a writer that waits.
  if (const int code = LockWithin(Fd, Wait.Deadline, LOCK_SH, true, nullptr, std::chrono::steady_clock::now(), -1,
                                  &FileName);
      code == EWOULDBLOCK) {
    FailReadLocked(FileName, Wait.Milliseconds);
  } else if (code == ESTALE) {
    return false;
  } else if (code != 0) {
    FailReading(FileName, code);
  }
  // Note 1: a writer may have put a new file under the name meanwhile.
  if (!NameLeadsTo(FileName, Fd)) return false;
  return PutBackBeforeReading(FileName, Fd, Wait);
}

bool IdentityOf(int Fd, TFileIdentity& Identity) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return false;
  Identity.Device = st.st_dev;
  Identity.Inode = st.st_ino;
  Identity.Size = st.st_size;
  Identity.Modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

int OpenAgainUnlocked(int Fd) {
  // Through the process's own view of the descriptor: the file itself,
  // whatever its name has become, with a description of its own.
  const std::string name = "/proc/self/fd/" + std::to_string(Fd);
  // Non-blocking, as every opening here (ReadLock.h, note 6): past another
  // program's lease within the bound, not for the system's lease-break time.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(name.c_str(), flags);
  if (fd < 0 && errno == EWOULDBLOCK) {
    std::string leased;
    fd = OpenPastLease(name, flags, 0, leased);
  }
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!SameFile(fd, Fd)) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

TKnownFileReading::TKnownFileReading(int Fd, const TFileIdentity& Known) {
  const TReadWait wait;
  FCode = LockWithin(Fd, wait.Deadline, LOCK_SH, true);
  if (FCode == EWOULDBLOCK) {
    FReason = LockedText(wait.Milliseconds, "read");
    return;
  }
  if (FCode != 0) {
    FReason = std::strerror(FCode);
    return;
  }
  FFd = Fd;
  NoteReading(Fd);
  // An undo pointer means a change left half made: the file is not the one
  // known either.
  TFileIdentity now;
  if (!IdentityOf(Fd, now) || !(now == Known) || ::fgetxattr(Fd, kUndoPointer, nullptr, 0) >= 0) {
    FCode = ESTALE;
    FReason = "The file has been changed since it was first read; read it again";
  }
}

TKnownFileReading::~TKnownFileReading() {
  if (FFd < 0) return;
  ForgetReading(FFd);
  ::flock(FFd, LOCK_UN);
}

}  // namespace vcl
