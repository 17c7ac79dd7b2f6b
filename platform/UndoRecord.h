// The record that lets a change made in place be undone after a crash.
//
//   kUndoPointer               the file's extended attribute that names
//                              its pending record
//   TUndoRange                 an old range of the file, kept before it is
//                              overwritten or cut off
//   KeepUndoRecord             makes the record durable before the change
//   DropUndoRecord             removes it once the change is durable
//   UndoRecordLeft             whether a record may wait beside the file
//   PutBackInterruptedChange   puts the file back as the record says and
//                              removes the record
//   SyncFolder                 makes the names of a folder durable
//   UndoRecordFolders          where the users' folders of records are, a
//                              seam for tests
//
// Notes
//  1. The record holds the file's identity (device, inode, birth time), its
//     old length and the old bytes of every range about to change, and ends
//     in a checksum of all that. It is written, synced and its folder synced
//     before the first byte of the file changes, and removed only after the
//     change is synced, so that after a crash at any moment either the file
//     is the new one and there is no record, or the record is complete and
//     puts the old one back, or the record is incomplete and the file was
//     not touched yet. Putting back may be repeated: it writes the same old
//     bytes again.
//  2. It is kept beside the file, under the name the change went through
//     and the file's device and inode (HiddenNames.h:
//     ".<name>.vantrel-undo-<device>-<inode>", a link followed), so that a
//     record is never taken for that of another file that takes the name
//     later. Where the folder takes no new file (a writable file in a
//     read-only folder) it is kept in the writer's own folder
//     "/var/tmp/vantrel-undo-<user id>" (mode 0711: others reach a record
//     they know the name of, never list the folder or put a file in it;
//     one made by another user or open to others' changes is refused with
//     a reason that says so) under the file's device and inode; where
//     neither place takes it, the change is not made. Once the record is
//     complete and synced, the file itself is made to name it: its
//     attribute kUndoPointer holds the record's checksum, a random token
//     that the record holds too, the record's owner and its absolute path,
//     and is synced before the first byte changes. Once the change is
//     synced, the pointer goes first and the record after it, so that a
//     pointer always means "not undone yet" and a record the file does not
//     name (its writer killed before the pointer was set or after it went,
//     or a change since made through another name) never touched the file:
//     it is never applied, and is removed by any holder who may write the
//     file. Whoever next takes the lock, by any hard link's name in any
//     folder, looks for the record the pointer names by what it holds, not
//     where it was: where the pointer says, beside the file's present name
//     and in the folders of records of the pointer's writer, this user and
//     the file's owner, under the name the pointer gives; it is the record
//     that holds the pointer's token and checksum and the file's inode and
//     birth, never matched by the device number or the folder's path (a
//     renamed folder or parent, a disk mounted elsewhere or back under
//     another device number). A holder that finds a pointer but not its
//     record (the writer's private "/var/tmp", say) never reads past it:
//     it is refused with a reason that says the file may hold an
//     interrupted change and where the record was, and only a new file
//     that replaces it whole may take the name. One whose record this
//     holder may not read is refused with a reason that names the user who
//     may (the record's owner, or the owner of the folder that cannot be
//     looked into). An older writer removed the record before the pointer:
//     its pointer (a token without this writer's mark) whose record is not
//     in the folder it names, that folder being still the folder of the
//     file's present name or that writer's folder of records, was left
//     after a change that completed and is dropped. Whole-file saves never
//     copy the attribute. Where the file system keeps no user attributes,
//     no change is made in place (LockedFile.h, note 8) and no record is
//     kept; one found beside the name (an earlier release's) is applied
//     only when it is complete, of this file, and trusted (note 3).
//  3. A record must never let one user write another's file. The pointer
//     proves that its record's writer could write the file, whoever that
//     was (an access list's entry, a group the system does not list): only
//     a writer of the file can set its user attribute, and the record it
//     names must hold its token and checksum and belong to the user it
//     names. Where the file system keeps no user attributes (and for an
//     older writer's pointer, which holds no token), a record is trusted
//     when its owner is the user now holding the lock or may write the
//     file by its mode bits and access list with the groups the system
//     lists for the owner (UserAccess.h, MayWrite); one that is not (a
//     record, junk or a link that another user put under a record's name)
//     is never applied, stops no reading or save, and is removed by a
//     holder who may. A record
//     is removed only after its change is undone, or when it is certain
//     that its change never touched the file: it is incomplete, or the
//     file does not name it where the file system keeps the pointer, or
//     its file is gone (its device and inode now hold a file born at
//     another time). A record of another file (a name since replaced) is
//     left alone.
//  4. The record may be read by whoever may read the file, since it holds
//     the file's old bytes, and written by its writer alone: it takes the
//     file's group, read bits and the readers of its access list, the
//     file's owner among them (UserAccess.h, ShareReading).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

inline constexpr const char* kUndoPointer = "user.vantrel-undo";

struct TUndoRange {
  int64_t Offset = 0;
  const uint8_t* Old = nullptr;
  int64_t Count = 0;
};

// Target: the file's name (a link already followed); Fd: the file, open and
// locked. 0 and the record's path, or the errno of a failure (no record is
// left then, and the file must not be changed).
// Reason, when given, says why a folder of records was not used (note 2).
int KeepUndoRecord(const std::string& Target, int Fd, int64_t OldSize, const std::vector<TUndoRange>& Ranges,
                   std::string& RecordPath, std::string* Reason = nullptr);
// 0 once the record is gone for good (its folder synced), or the errno;
// then the pointer of the file at Fd goes too (Fd -1: left as it is).
int DropUndoRecord(const std::string& RecordPath, int Fd);
// A quick look (the file's pointer and the places beside its name, no
// record read) for the reader, who holds only a shared lock. Pending: what
// is left may put the file back; false when it is only a record that is
// never applied or a pointer whose record is gone (note 2), which the next
// holder who may removes.
// Reason, when given, says why a pending pointer's record cannot be used
// by this user (not found, or not readable), for a reader who may not put
// the file back.
bool UndoRecordLeft(const std::string& Target, int Fd, bool& Pending, std::string* Reason = nullptr);
// Fd: the file, open for writing and locked for the caller alone. 0 when
// nothing was left or the file is put back and the record removed, or the
// errno of the failure (the record stays for the next holder); Reason
// then says what the user may do, where more than the errno's text is
// known (notes 2 and 3), else it is empty.
// Unfound, when given, is set when the failure is a record the file names
// that this holder cannot find or read (note 2): the old content must not
// be read, but a whole new file may replace it.
int PutBackInterruptedChange(const std::string& Target, int Fd, std::string& Reason, bool* Unfound = nullptr);
// Opens the folder and syncs it through LockedFileCalls() (LockedFile.h):
// 0, or the errno of the failure.
int SyncFolder(const std::string& Folder);

// The start of the path of every user's folder of records, to which the
// user id is added (note 2): "/var/tmp/vantrel-undo-". Every program leaves
// it as it is; a test that checks what its writers leave there gives them
// folders that no other test's writers share, under a sticky folder of its
// own that every user may make a folder in, as in "/var/tmp".
std::string& UndoRecordFolders();

}  // namespace vcl
