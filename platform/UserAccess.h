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
//
// Notes
//  1. A user's groups are those the system lists for the user (the passwd
//     entry's group and getgrouplist's). A process may hold others (given
//     to it by setgroups), which no other process can see: a user whose
//     write access comes from such a group is taken as one who may not
//     write.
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

}  // namespace vcl
