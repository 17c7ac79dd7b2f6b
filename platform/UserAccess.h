// Who may read or write a file, by its mode bits and owners.
//
//   IsMember     whether a user belongs to a group
//   CostsAccess  whether a new file of another owner, group or mode would
//                take a read or write access from the old file's owner or
//                group
//   MayWrite     whether a user may write a file by its mode bits
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace vcl {

// An unknown user is taken as no member.
bool IsMember(uid_t User, gid_t Group);
bool CostsAccess(const struct stat& Old, uid_t Uid, gid_t Gid, mode_t Mode);
// The super-user, the owner, a member of a group with the group's write
// bit, or anyone with the others' (an access list is not looked at).
bool MayWrite(uid_t User, const struct stat& File);

}  // namespace vcl
