// Who may read or write a file (see UserAccess.h).
//
//   unit routines  GroupsOf, TAccessEntry, ReadAccessList
//   IsMember, CostsAccess, MayWrite, UserName, ShareReading
#include "platform/UserAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vcl {

namespace {

// The groups the system lists for the user (note 1); false for a user it
// does not know.
bool GroupsOf(uid_t user, std::vector<gid_t>& groups) {
  std::vector<char> buffer(16384);
  passwd entry {}, *found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  groups.assign(64, 0);
  int count = int(groups.size());
  while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    if (count <= int(groups.size())) return false;
    groups.resize(size_t(count));
  }
  groups.resize(size_t(count));
  if (std::find(groups.begin(), groups.end(), entry.pw_gid) == groups.end()) groups.push_back(entry.pw_gid);
  return true;
}

// One entry of the access list as the kernel stores it in the attribute
// "system.posix_acl_access": a version word, then tag, permissions and id.
struct TAccessEntry {
  uint16_t Tag;
  uint16_t Permissions;
  uint32_t Id;
};
constexpr uint32_t kAccessListVersion = 2;
constexpr uint16_t kOwner = 0x01, kUser = 0x02, kOwningGroup = 0x04, kGroup = 0x08, kMask = 0x10, kOthers = 0x20;
constexpr uint16_t kRead = 0x04, kWrite = 0x02;
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The file's access list; empty when it has none or it cannot be read
// (then the mode bits alone decide, as the system does without one).
std::vector<TAccessEntry> ReadAccessList(int fd) {
  if (fd < 0) return {};
  std::vector<char> value(4096);
  ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", value.data(), value.size());
  if (n < 0 && errno == ERANGE) {
    const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size <= 0) return {};
    value.resize(size_t(size));
    n = ::fgetxattr(fd, "system.posix_acl_access", value.data(), value.size());
  }
  if (n < 4 || (size_t(n) - 4) % sizeof(TAccessEntry) != 0) return {};
  uint32_t version = 0;
  std::memcpy(&version, value.data(), 4);
  if (version != kAccessListVersion) return {};
  std::vector<TAccessEntry> entries((size_t(n) - 4) / sizeof(TAccessEntry));
  std::memcpy(entries.data(), value.data() + 4, entries.size() * sizeof(TAccessEntry));
  return entries;
}

}  // namespace

bool IsMember(uid_t User, gid_t Group) {
  std::vector<gid_t> groups;
  return GroupsOf(User, groups) && std::find(groups.begin(), groups.end(), Group) != groups.end();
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

bool MayWrite(uid_t User, int Fd, const struct stat& File) {
  if (User == 0 || User == File.st_uid) return true;
  std::vector<gid_t> groups;
  const bool known = GroupsOf(User, groups);
  auto member = [&](gid_t group) { return known && std::find(groups.begin(), groups.end(), group) != groups.end(); };
  const std::vector<TAccessEntry> list = ReadAccessList(Fd);
  if (list.empty()) {
    if (member(File.st_gid)) return (File.st_mode & S_IWGRP) != 0;
    return (File.st_mode & S_IWOTH) != 0;
  }
  // The system's order: a named user's entry, then the groups, then the
  // others; the mask limits all but the owner's and the others'.
  uint16_t mask = 0xFFFF;
  for (const TAccessEntry& e : list)
    if (e.Tag == kMask) mask = e.Permissions;
  for (const TAccessEntry& e : list)
    if (e.Tag == kUser && e.Id == User) return (e.Permissions & mask & kWrite) != 0;
  bool inGroup = false;
  for (const TAccessEntry& e : list) {
    const bool matches = (e.Tag == kOwningGroup && member(File.st_gid)) || (e.Tag == kGroup && member(gid_t(e.Id)));
    if (!matches) continue;
    inGroup = true;
    if ((e.Permissions & mask & kWrite) != 0) return true;
  }
  if (inGroup) return false;
  for (const TAccessEntry& e : list)
    if (e.Tag == kOthers) return (e.Permissions & kWrite) != 0;
  return false;
}

std::string UserName(uid_t User) {
  std::vector<char> buffer(16384);
  passwd entry {}, *found = nullptr;
  if (::getpwuid_r(User, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return entry.pw_name;
  return "user " + std::to_string(User);
}

int ShareReading(int From, const struct stat& File, int To) {
  struct stat own {};
  if (::fstat(To, &own) != 0) return errno;
  // Note 2: the group, when this user may give it.
  const bool grouped = own.st_gid == File.st_gid || ::fchown(To, uid_t(-1), File.st_gid) == 0;
  const std::vector<TAccessEntry> list = ReadAccessList(From);
  uint16_t mask = 07;
  for (const TAccessEntry& e : list)
    if (e.Tag == kMask) mask = e.Permissions;
  uint16_t ownerRead = (File.st_mode >> 6) & kRead, groupRead = (File.st_mode >> 3) & kRead,
           othersRead = File.st_mode & kRead;
  std::vector<TAccessEntry> users, groups;
  for (const TAccessEntry& e : list) {
    if (e.Tag == kOwningGroup) groupRead = e.Permissions & mask & kRead;
    if (e.Tag == kUser && (e.Permissions & mask & kRead) != 0 && e.Id != own.st_uid)
      users.push_back(TAccessEntry{kUser, kRead, e.Id});
    if (e.Tag == kGroup && (e.Permissions & mask & kRead) != 0) groups.push_back(TAccessEntry{kGroup, kRead, e.Id});
  }
  if (ownerRead != 0 && File.st_uid != own.st_uid) users.push_back(TAccessEntry{kUser, kRead, uint32_t(File.st_uid)});
  if (groupRead != 0 && !grouped) groups.push_back(TAccessEntry{kGroup, kRead, uint32_t(File.st_gid)});
  const mode_t plain = S_IRUSR | S_IWUSR | (grouped ? mode_t(groupRead) << 3 : 0) | mode_t(othersRead);
  if (users.empty() && groups.empty()) {
    // An access list the record's folder gave it goes with the mode's.
    if (::fremovexattr(To, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
      const int code = errno;
      ::fchmod(To, plain & 0600);
      return code;
    }
    return ::fchmod(To, plain) == 0 ? 0 : errno;
  }
  // The system takes the entries in the order of their tags, each id once
  // and rising.
  auto byId = [](const TAccessEntry& a, const TAccessEntry& b) { return a.Id < b.Id; };
  auto sameId = [](const TAccessEntry& a, const TAccessEntry& b) { return a.Id == b.Id; };
  for (auto* named : {&users, &groups}) {
    std::sort(named->begin(), named->end(), byId);
    named->erase(std::unique(named->begin(), named->end(), sameId), named->end());
  }
  std::vector<TAccessEntry> entries{TAccessEntry{kOwner, kRead | kWrite, kNoId}};
  entries.insert(entries.end(), users.begin(), users.end());
  entries.push_back(TAccessEntry{kOwningGroup, uint16_t(grouped ? groupRead : 0), kNoId});
  entries.insert(entries.end(), groups.begin(), groups.end());
  entries.push_back(TAccessEntry{kMask, kRead, kNoId});
  entries.push_back(TAccessEntry{kOthers, othersRead, kNoId});
  std::vector<char> value(4 + entries.size() * sizeof(TAccessEntry));
  std::memcpy(value.data(), &kAccessListVersion, 4);
  std::memcpy(value.data() + 4, entries.data(), entries.size() * sizeof(TAccessEntry));
  if (::fsetxattr(To, "system.posix_acl_access", value.data(), value.size(), 0) == 0) return 0;
  // No access lists here (or ids the system does not map): the mode's
  // read bits alone.
  const int code = errno;
  ::fchmod(To, plain);
  return code;
}

}  // namespace vcl
