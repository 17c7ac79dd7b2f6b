// A file changed under an exclusive lock, all or nothing.
//
//   TFileErrorReason   the system's error number and text behind a failure
//   EFileUpdateError   the failures of TLockedFile: EFOpenError, EFCreateError
//                      or EWriteError carrying a TFileErrorReason
//   EFileLockedError   the lock was not granted within the wait (note 5)
//   EFileRestoreError  a failed commit whose putting back failed too: the
//                      file may be damaged (note 3)
//   TLockedFile        a regular file opened for reading and writing under an
//                      exclusive lock, held until the object is freed; a
//                      stream whose writes wait in memory until Commit
//   TLockedFileCalls   the system calls that change files, a seam for tests
//   WriteAllAt         a whole positional write through them
//   Sync, Truncate     fsync and ftruncate through them
//   PutBackBeforeReading  a reader's part in undoing an interrupted change
//   TUninitialisedAllocator  an allocator whose growth leaves bytes unset
//
// Notes
//  1. The lock is flock's, taken on the file itself, so every writer of the
//     library that goes through this class waits for the one before it.
//     After the lock is granted, the name must still lead to the locked
//     file; otherwise (another program replaced or removed it meanwhile) the
//     file is opened again.
//  2. Commit changes the file in place: hard links keep sharing it, and its
//     owner, permissions, attributes and links stay as they are.
//     CommitWhole writes a complete new content beside the file and renames
//     it over the name, so that a crash in the middle leaves the old file
//     whole; a file with more than one hard link is changed in place
//     instead, as by Commit. The new file is locked before it takes the
//     name, so a writer waiting for the old one moves on to it (note 1) and
//     waits again. The new file gets the old one's extended attributes
//     (access lists among them), its permissions, its owner where the
//     system allows, else its group where allowed (a set-user-ID or
//     set-group-ID bit only with the owner or group it was for), and is
//     synced whole (fsync) before the rename. When an attribute cannot be
//     copied, when a file with an access list cannot keep its owner and
//     group, when the new owner or group would cost the old owner, or the
//     old group's members, an access they had, or when the folder takes no
//     new file or refuses the rename (another user's file in a sticky
//     folder), the file is changed in place as by Commit.
//  3. A change in place first keeps an undo record (UndoRecord.h): the old
//     length and the old bytes of every range it overwrites or cuts off,
//     synced with its folder before the file's first byte changes and
//     removed once the change is synced; the file names the record in an
//     extended attribute meanwhile. Whoever next takes the file's lock
//     (this class, or a reader of the library, note 5), by any of its
//     names, puts the file back from the record it names, so a crash at any
//     moment leaves the old file or the new one. Commit writes what lies beyond the old end, then the
//     old bytes that changed, last a shorter end. When a step fails, only
//     what was changed is put back (the old bytes of the ranges written, the
//     old length), so a full disk leaves the file as it was. When putting
//     back fails too, the error is an EFileRestoreError carrying both
//     reasons: the file may be damaged; the record stays for the next
//     holder of the lock to try again. A file that names a record this
//     holder cannot find or read is neither read nor changed in place by
//     it (the reason says so); only CommitWhole's new file may replace it.
//  4. Write permission follows the mode bits even for a user whom the system
//     would let write (the super-user): a file without any write bit, or a
//     new file in a folder without one, is refused.
//  5. The lock is waited for at most LockWait() (30 seconds unless changed
//     by SetLockWait); then EFileLockedError is raised and nothing is
//     written. A reader of the library (TFileStream with fmShareDenyWrite)
//     holds a shared lock, which a writer waits for as for another writer;
//     a writer that waits keeps new readers out meanwhile (WriterGate.h),
//     so that readers who follow each other never keep it out for long.
//     A reader that finds an undo record takes the lock for itself first
//     and puts the file back (PutBackBeforeReading).
//  6. The hidden files beside a file are named for it (HiddenNames.h):
//     ".<name>.vantrel-XXXXXX.tmp" holds the new content of CommitWhole,
//     locked by its writer from its creation to its rename;
//     ".<name>.vantrel-new" stands for a free name;
//     ".<name>.vantrel-undo-<device>-<inode>" is the undo record of the file
//     with that device and inode. A name too long for them is cut down in
//     them.
//     A writer that holds a file's lock removes the temporaries and the
//     stand-in of that file that no one holds locked (those of a killed
//     writer), and puts the file back from its record; no other file is
//     touched. While a name is free, the writers of the new file meet at
//     the stand-in, whose lock stands for the file's: its maker keeps it
//     until the new file takes the name (then removes it); any other writer
//     waits for its lock, removes it when it is still there and starts
//     again, so that it finds the new file, or makes its own. The name is
//     thus only ever taken by a complete file: a first write that fails or
//     is killed leaves no file under it. Another user's file under the
//     stand-in's name that this writer may not remove (a sticky folder)
//     serves as the stand-in all the same, and gives the new file nothing:
//     it is this writer's, with the mode its umask leaves. What is no
//     regular file under the stand-in's name (a link, a pipe, a socket, a
//     folder: no writer's) is never followed or opened: the writer removes
//     it, or, where it may not, passes on to the stand-in's next name
//     (HiddenNames.h, note 2).
//  7. A symbolic link is followed one link at a time (at most 40): a link
//     to a file replaces or changes that file and stays a link; a link
//     whose target is missing creates the target.
//  8. Where the file system keeps no user attributes (ramfs, tmpfs before
//     Linux 6.6, vfat), a file cannot name its undo record, and a change in
//     place that a crash cut short could not be told from a whole file by
//     the next holder who comes by another name or after a move. There,
//     Commit and CommitWhole always write a new file that takes the name
//     (a file with other hard links then leaves them the old content);
//     where no new file can take the name, the save is refused ("Cannot
//     write file "name". A new file cannot take its name (reason), and this
//     file system keeps no user attributes, without which a change in
//     place could not be undone after a crash") and the file is untouched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace vcl {

struct TFileErrorReason {
  int ErrorCode = 0;   // errno
  std::string Reason;  // its text (strerror)
};

template <class Base>
class EFileUpdateError : public Base, public TFileErrorReason {
public:
  EFileUpdateError(const std::string& Message, int Code, const std::string& Text)
      : Base(Message), TFileErrorReason{Code, Text} {}
};

// "Cannot open file "name". Another program holds a lock on the file
// (waited N s); nothing was written": ErrorCode EWOULDBLOCK.
class EFileLockedError : public EFileUpdateError<EFOpenError> {
public:
  using EFileUpdateError<EFOpenError>::EFileUpdateError;
};

// "Cannot write file "name". first reason; putting the old content back
// failed too (second reason): the file may be damaged". ErrorCode and
// Reason are the first failure's (Reason then says the rest), RestoreCode
// and RestoreReason the second's.
class EFileRestoreError : public EFileUpdateError<EWriteError> {
public:
  EFileRestoreError(const std::string& Message, int Code, const std::string& Text, int ACode, std::string AText)
      : EFileUpdateError<EWriteError>(Message, Code, Text), RestoreCode(ACode), RestoreReason(std::move(AText)) {}
  int RestoreCode = 0;
  std::string RestoreReason;
};

// The calls through which TLockedFile changes files. Tests replace them to
// make a step fail, or stop a writer at the step before the rename; every
// program leaves them as they are.
struct TLockedFileCalls {
  ssize_t (*PWrite)(int Fd, const void* Buffer, size_t Count, off_t Offset);
  int (*FTruncate)(int Fd, off_t Length);
  int (*Rename)(const char* From, const char* To);
  void (*BeforeRename)(const char* Temporary);  // nullptr: nothing
  int (*FSync)(int Fd);                          // files, records and folders
};
TLockedFileCalls& LockedFileCalls();
// Writes Count bytes of Data at Offset of Fd through LockedFileCalls().PWrite,
// again after an interruption: 0, or the errno of the failure (a write that
// takes nothing counts as a full disk).
int WriteAllAt(int Fd, int64_t Offset, const uint8_t* Data, int64_t Count);
// fsync and ftruncate through LockedFileCalls(), again after an
// interruption: 0, or the errno of the failure.
int Sync(int Fd);
int Truncate(int Fd, int64_t Length);

// Called by a reader of the library that holds the file's shared lock
// through Fd (note 5): when an interrupted change left an undo record, the
// shared lock is given up, the file's exclusive lock waited for, the file
// put back, and the shared lock taken again. Raises EFileUpdateError<EFOpenError>
// ("Cannot open file "name". An interrupted change could not be undone:
// reason") when the file cannot be put back (a reader who may not write it);
// a record that is never applied (UndoRecord.h, note 2) is removed where the
// reader may, and refuses no reading where it may not.
void PutBackBeforeReading(const std::string& FileName, int Fd);

// Elements made without a value are left unset: a buffer that grows by what
// is then copied into it is not first cleared.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  // Before C++20 the base names its own kind here (a PDF file is C++17).
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  template <class U>
  void construct(U* Place) noexcept {
    ::new (static_cast<void*>(Place)) U;
  }
  template <class U, class... TArgs>
  void construct(U* Place, TArgs&&... Args) {
    ::new (static_cast<void*>(Place)) U(std::forward<TArgs>(Args)...);
  }
};

class TLockedFile : public TStream {
public:
  // Opens FileName, or prepares it when it is missing (note 6), and waits
  // for its exclusive lock (note 5). Raises EFileUpdateError<EFOpenError> ("Cannot
  // open file "name". reason") or, for a file that cannot be created,
  // EFileUpdateError<EFCreateError>; a folder or another non-regular file is
  // refused; EFileLockedError when the wait runs out. A file created here
  // is removed again when the constructor raises, unless another holds its
  // lock.
  explicit TLockedFile(const std::string& FileName);
  // Unlocks; what this object created for a new file that it never
  // committed is removed.
  ~TLockedFile() override;
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;

  // The file as the writes so far leave it.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FSize; }

  // Lands the writes in the file (note 3); a new file takes the name as by
  // CommitWhole (note 6), and so does any file where no undo record can be
  // named (note 8). Raises EFileUpdateError<EWriteError> ("Cannot
  // write file "name". reason") and leaves the file as it was before the
  // commit.
  void Commit();
  // Lands the writes as a new file that takes the name (note 2), with the
  // old file's permissions (and owner, where the system allows). Raises and
  // leaves the file as it was, like Commit.
  void CommitWhole();

  // The longest wait for a file's lock (note 5), for every TLockedFile made
  // afterwards in the process; 0 takes only a lock that is free.
  static void SetLockWait(int64_t Milliseconds);
  static int64_t LockWait();

  // True when the file did not exist before this object.
  bool Created() const { return FCreated; }
  const std::string& FileName() const { return FFileName; }
  // The ranges (offset, length) of the committed content that the writes
  // changed; bytes beyond the old end are not listed.
  std::vector<std::pair<int64_t, int64_t>> ChangedRanges() const;

private:
  void CommitInPlace();
  // Note 6: FFd on the stand-in of the first of its names (HiddenNames.h)
  // where no plant stands, made here (FCreated) or another writer's; 0, or
  // ESTALE to look at the file's name again, or the errno of the refusal
  // with Why its text where it is not the system's (EWOULDBLOCK: another
  // program's lease outlasted the wait).
  int OpenStandIn(std::chrono::steady_clock::time_point Deadline, int& Code, std::string& Why);
  void RemoveLeftovers();
  void ReadBase(int64_t Offset, uint8_t* Buffer, int64_t Count);
  void Patch(int64_t Offset, const uint8_t* Data, int64_t Count);
  [[noreturn]] void FailWrite(int Code);
  [[noreturn]] void FailRestore(int Code, int RestoreCode);

  std::string FFileName;
  std::string FTarget;    // the name replaced or created (where a link leads)
  std::string FHoldName;  // the stand-in locked while the name is free
  bool FHolding = false;     // the locked file is that hidden file
  bool FForeignStandIn = false;  // that hidden file is another user's (note 6)
  int FFd = -1;
  bool FCreated = false;
  bool FCommitted = false;
  // Why the old content is neither read nor changed in place (the file
  // names an undo record this holder cannot find or read), or empty.
  std::string FUnfound;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  int64_t FBaseSize = 0;  // the file's length on disk
  int64_t FCut = 0;       // bytes of the file still shown below the tail
  int64_t FSize = 0;      // the length the writes give
  int64_t FPosition = 0;
  std::map<int64_t, std::vector<uint8_t>> FPatches;  // below FCut; apart and not touching
  // Bytes from FCut to FSize; what no write set is cleared where it is added.
  std::vector<uint8_t, TUninitialisedAllocator<uint8_t>> FTail;
};

}  // namespace vcl
