// The reader's lock: how every read of a file by name holds it.
//
//   TReadWait             the bound of one reader's waits for the lock
//   LockSharedWithin      a reader's wait for the shared lock
//   PutBackBeforeReading  a reader's part in undoing an interrupted change,
//                         within the bound
//   HoldForReading        the reader's lock: waited for behind a waiting
//                         writer, on the file the name leads to, with
//                         nothing pending
//   OpenPastLease         an opening that waits for another program's lease
//   TFileIdentity, IdentityOf  what tells a file as it was read from the
//                         same file changed since
//   OpenAgainUnlocked     a descriptor of its own on a file already open
//   TKnownFileReading     a later reading of a file known by its identity,
//                         under the reader's lock for its length only
//
// Notes
//  1. Every read by name opens its file through TFileStream with
//     fmShareDenyWrite (Streams.h), which holds the file's shared lock
//     (flock) from its open to its end and never reads without it. A writer
//     (TLockedFile, LockedFile.h) waits for it as for another writer.
//  2. The reader waits for a writer as writers wait: at most
//     TLockedFile::LockWait(), then EFileLockedError ("Cannot open file
//     "name". Another program holds a lock on the file (waited N s);
//     nothing was read"). Once the lock is granted, the name must still
//     lead to the locked file; otherwise (a writer renamed a new file over
//     the name meanwhile) the file is opened again.
//  3. Readers share the lock and never wait for each other, except for one
//     putting the file back. A reader that finds an undo record
//     (UndoRecord.h) opens the file a second time for writing, gives up its
//     shared lock, waits for the exclusive lock of that second opening and
//     puts the file back; then that lock turns into a shared one, the
//     reader's own is taken beside it, and only then does it go, so that no
//     writer comes between the putting back and the reading. A reader that
//     found the same record meanwhile takes the shared lock once nothing is
//     pending any more, instead of waiting for the first one's reading.
//  4. Readers leave a killed writer's hidden files beside the file
//     (LockedFile.h, note 6) to the next writer.
//  5. Once a writer waits for the file, a new reader waits behind it, and
//     readers already reading finish (WriterGate.h): readers that follow
//     each other keep a writer out no longer than one reading. The
//     reader's wait keeps its bound and message (note 2); a reader that
//     puts the file back (note 3) is already reading and does not wait at
//     the gate, nor does a thread that already holds the file's lock.
//  6. Another program may hold a lease on the file (an SMB oplock, an NFS
//     delegation, fcntl's F_SETLEASE): an opening that conflicts with it
//     makes the system ask that program to let go, and a blocking opening
//     waits for it (up to the system's lease-break time). Every opening by
//     name here is non-blocking (a pipe must not hang it), so it is tried
//     again after pauses, within TLockedFile::LockWait(), and refused as a
//     held lock is. The hidden files beside a file that were there before
//     (another writer's stand-in, an undo record) are opened the same way
//     (OpenRegularFile, Streams.h). Those a writer makes itself (O_EXCL)
//     and keeps open until it is done with them cannot carry another's
//     lease (no lease is granted on a file open elsewhere for writing);
//     a killed writer's leftover under a lease is in use by its holder and
//     is left, not waited for.
//  7. A reading that goes on (a loaded document, read again for each
//     question) holds no lock between its readings, so that a program
//     that keeps a document open holds no other program's reading or save.
//     It keeps a descriptor of its own that holds no lock
//     (OpenAgainUnlocked) and the file's identity as first read; each
//     later reading takes the reader's lock on it as any reader does
//     (behind a waiting writer, within the bound, noted as its thread's)
//     and goes on only while the file is the one first read: same device
//     and inode, length and time of its last write. A file changed in place since
//     (or left half changed by a killed writer) is refused; one replaced by
//     a new file under its name is still the old one for this reading.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vcl {

// The bound of one reader's waits: TLockedFile::LockWait() as the reading
// began (note 2).
struct TReadWait {
  TReadWait();
  int64_t Milliseconds;
  std::chrono::steady_clock::time_point Deadline;
};

// 0 once Fd holds the file's shared lock, EWOULDBLOCK when the deadline
// passed first, or the errno of the failure; for a reader already reading
// (note 5), who does not wait at the gate.
int LockSharedWithin(int Fd, std::chrono::steady_clock::time_point Deadline);

// Called by a reader that holds the file's shared lock through Fd: when an
// interrupted change left an undo record, the file is put back (note 3).
// True with Fd's shared lock held; false when the name now leads to another
// file (the caller opens it again). Raises EFileUpdateError<EFOpenError>
// ("Cannot open file "name". An interrupted change could not be undone:
// reason") when the file cannot be put back (a reader who may not write
// it), EFileLockedError when the wait runs out; a record that is never
// applied (UndoRecord.h, note 2) is removed where the reader may, and
// refuses no reading where it may not.
bool PutBackBeforeReading(const std::string& FileName, int Fd, const TReadWait& Wait);

// The reader's lock, for Fd open on FileName and not locked: waits for the
// shared lock (note 2), behind a writer that waits (note 5), makes sure
// that the name still leads to the locked file and puts back an
// interrupted change (PutBackBeforeReading). True with the shared lock
// held; false when the name now leads to another file (the caller opens it
// again). Raises EFileLockedError when the wait runs out,
// EFileUpdateError<EFOpenError> when the lock cannot be had or the file
// cannot be put back.
bool HoldForReading(const std::string& FileName, int Fd, const TReadWait& Wait);

// Called once a non-blocking open (Flags hold O_NONBLOCK) of Name failed
// with EWOULDBLOCK: opens again until the lease is let go (note 6). The
// descriptor, or -1 with errno; Reason then says "Another program holds a
// lease on the file (waited N s)" when the wait ran out (errno EWOULDBLOCK).
int OpenPastLease(const std::string& Name, int Flags, mode_t Mode, std::string& Reason);

struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t Modified = 0;  // nanoseconds; not the change time, which a
                         // rename over the name changes (the link count)
  // Spelled out: the PDF worker's files are C++17.
  bool operator==(const TFileIdentity& o) const {
    return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified == o.Modified;
  }
};
// False when Fd cannot be looked at.
bool IdentityOf(int Fd, TFileIdentity& Identity);

// A new open file description for reading the file open at Fd (note 7),
// or -1 with errno: EWOULDBLOCK when another program's lease on the file
// outlasted TLockedFile::LockWait() (note 6).
int OpenAgainUnlocked(int Fd);

// A later reading of the file open at Fd (OpenAgainUnlocked's), known as
// Known (note 7), from the object's making to its end. Code() 0 while the
// reader's lock is held and the file is the known one; EWOULDBLOCK when
// the wait ran out, ESTALE when the file has changed since, or the errno
// of the failure; Reason() then says so.
class TKnownFileReading {
public:
  TKnownFileReading(int Fd, const TFileIdentity& Known);
  ~TKnownFileReading();
  TKnownFileReading(const TKnownFileReading&) = delete;
  TKnownFileReading& operator=(const TKnownFileReading&) = delete;
  int Code() const { return FCode; }
  const std::string& Reason() const { return FReason; }

private:
  int FFd = -1;  // while it holds the lock
  int FCode = 0;
  std::string FReason;
};

}  // namespace vcl
