// Who may read or write a file, by its mode bits, its access list and
// owners.
//
//   IsMember     whether a user belongs to a group
//   CostsAccess  whether a new file of another owner, group or mode would
//                take a read or write access from the old file's owner or
//                group
//   MayWrite     whether a user may write a file by its mode bits and its
//                access list
//   UserName     a user's login name, or "user <id>" for one the system
//                does not list
//   ShareReading gives a file of this user's the read access another file
//                gives: its group, read bits and access list's read
//                entries (note 2)
//
// Notes
//  1. A user's groups are those the system lists for the user (the passwd
//     entry's group and getgrouplist's). A process may hold others (given
//     to it by setgroups), which no other process can see: a user whose
//     write access comes from such a group is taken as one who may not
//     write.
//  2. A file that holds another's old bytes (an undo record) must be
//     readable by whoever may read that file and by no one else, and
//     writable by its owner alone. It takes the file's group where its
//     owner may give it that group, else the group is named in its access
//     list; the file's owner (when it is another user) and the named users
//     and groups of the file's access list that may read it are named in
//     the record's list with reading only. Where the file system keeps no
//     access lists, only the mode's read bits follow the file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vcl {

// An unknown user is taken as no member (note 1).
bool IsMember(uid_t User, gid_t Group);
bool CostsAccess(const struct stat& Old, uid_t Uid, gid_t Gid, mode_t Mode);
// The super-user, the owner, or a user whom the file's access list (Fd: the
// file open, its "system.posix_acl_access"; -1 or none: the mode bits)
// grants writing as the system decides it: a named user's entry, else the
// owning group's and named groups' entries of the user's groups (note 1),
// each under the mask, else the others' entry.
bool MayWrite(uid_t User, int Fd, const struct stat& File);
std::string UserName(uid_t User);
// To: a file of this process's user, open; From: the file whose readers
// may read it, open (File: its stat). 0, or the errno of the last step
// that failed (To then keeps its owner's reading and writing and at most
// From's read bits).
int ShareReading(int From, const struct stat& File, int To);

}  // namespace vcl
