// Who may read or write a file (see UserAccess.h).
//
//   IsMember, CostsAccess, MayWrite
#include "platform/UserAccess.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <vector>

namespace vcl {

bool IsMember(uid_t User, gid_t Group) {
  std::vector<char> buffer(16384);
  passwd entry {}, *found = nullptr;
  if (::getpwuid_r(User, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (entry.pw_gid == Group) return true;
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    if (count <= int(groups.size())) return false;
    groups.resize(size_t(count));
  }
  return std::find(groups.begin(), groups.begin() + count, Group) != groups.begin() + count;
}

bool CostsAccess(const struct stat& Old, uid_t Uid, gid_t Gid, mode_t Mode) {
  if (Uid != Old.st_uid) {
    const mode_t had = (Old.st_mode >> 6) & 06;
    const mode_t now = IsMember(Old.st_uid, Gid) ? (Mode >> 3) & 06 : Mode & 06;
    if ((had & ~now) != 0) return true;
  }
  if (Gid != Old.st_gid) {
    const mode_t had = (Old.st_mode >> 3) & 06;
    if ((had & ~(Mode & 06)) != 0) return true;
  }
  return false;
}

bool MayWrite(uid_t User, const struct stat& File) {
  if (User == 0 || User == File.st_uid) return true;
  if ((File.st_mode & S_IWOTH) != 0) return true;
  return (File.st_mode & S_IWGRP) != 0 && IsMember(User, File.st_gid);
}

}  // namespace vcl
