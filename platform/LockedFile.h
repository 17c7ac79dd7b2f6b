// A file changed under an exclusive lock, all or nothing.
//
//   TFileErrorReason   the system's error number and text behind a failure
//   EFileUpdateError   the failures of TLockedFile: EFOpenError, EFCreateError
//                      or EWriteError carrying a TFileErrorReason
//   TLockedFile        a regular file opened for reading and writing under an
//                      exclusive lock, held until the object is freed; a
//                      stream whose writes wait in memory until Commit
//
// Notes
//  1. The lock is flock's, taken on the file itself, so every writer of the
//     library that goes through this class waits for the one before it.
//     After the lock is granted, the name must still lead to the locked
//     file; otherwise (another program replaced or removed it meanwhile) the
//     file is opened again.
//  2. Commit changes the file in place: hard links keep sharing it, and its
//     owner, permissions and links stay as they are. CommitWhole writes a
//     complete new content beside the file and renames it over the name, so
//     that a crash in the middle leaves the old file whole; a file with more
//     than one hard link is changed in place instead, as by Commit. The new
//     file is locked before it takes the name, so a writer waiting for the
//     old one moves on to it (note 1) and waits again.
//  3. Commit first writes what lies beyond the old end, then the old bytes
//     that changed, last a shorter end. When a step fails, the file is cut
//     back to its old length and the old bytes are put back, so a full disk
//     leaves the file as it was.
//  4. Write permission follows the mode bits even for a user whom the system
//     would let write (the super-user): a file without any write bit, or a
//     new file in a folder without one, is refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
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

class TLockedFile : public TStream {
public:
  // Opens FileName (creating it empty when it is missing) and waits for its
  // exclusive lock. Raises EFileUpdateError<EFOpenError> ("Cannot open file
  // "name". reason") or, for a file that cannot be created,
  // EFileUpdateError<EFCreateError>; a folder or another non-regular file is
  // refused.
  explicit TLockedFile(const std::string& FileName);
  // Unlocks; a file this object created and never committed is removed.
  ~TLockedFile() override;
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;

  // The file as the writes so far leave it.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FSize; }

  // Lands the writes in the file (note 3). Raises
  // EFileUpdateError<EWriteError> ("Cannot write file "name". reason") and
  // leaves the file as it was before the commit.
  void Commit();
  // Lands the writes as a new file that takes the name (note 2), with the
  // old file's permissions (and owner, where the system allows). Raises and
  // leaves the file as it was, like Commit.
  void CommitWhole();

  // True when the file did not exist before this object.
  bool Created() const { return FCreated; }
  const std::string& FileName() const { return FFileName; }
  // The ranges (offset, length) of the committed content that the writes
  // changed; bytes beyond the old end are not listed.
  std::vector<std::pair<int64_t, int64_t>> ChangedRanges() const;

private:
  void ReadBase(int64_t Offset, uint8_t* Buffer, int64_t Count);
  void Patch(int64_t Offset, const uint8_t* Data, int64_t Count);
  [[noreturn]] void FailWrite(int Code);

  std::string FFileName;
  std::string FCreatedName;  // the file created, when a link led to it
  int FFd = -1;
  bool FCreated = false;
  bool FCommitted = false;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  int64_t FBaseSize = 0;  // the file's length on disk
  int64_t FCut = 0;       // bytes of the file still shown below the tail
  int64_t FSize = 0;      // the length the writes give
  int64_t FPosition = 0;
  std::map<int64_t, std::vector<uint8_t>> FPatches;  // below FCut; apart and not touching
  std::vector<uint8_t> FTail;                        // bytes from FCut to FSize
};

}  // namespace vcl
