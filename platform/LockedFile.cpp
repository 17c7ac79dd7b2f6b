// A file changed under an exclusive lock, all or nothing (see LockedFile.h).
//
//   TLockedFile   opening and locking, the stream over the pending writes,
//                 Commit, CommitWhole, ChangedRanges
//   unit routines ParentFolder, ReadAt, WriteAt, Reason
#include "platform/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <iterator>

namespace vcl {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

std::string ParentFolder(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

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

// 0, or the errno of the failure (a write that takes nothing counts as a full disk).
int WriteAt(int fd, int64_t offset, const uint8_t* data, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, data + done, size_t(count - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

int SyncData(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

TLockedFile::TLockedFile(const std::string& FileName) : FFileName(FileName) {
  auto failOpen = [&](int code, bool create) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    const std::string reason = Reason(code);
    if (create)
      throw EFileUpdateError<EFCreateError>(Format("Cannot create file \"%s\". %s", FileName.c_str(), reason.c_str()),
                                            code, reason);
    throw EFileUpdateError<EFOpenError>(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason.c_str()), code,
                                        reason);
  };
  int attempts = 0;
  for (;;) {
    FCreated = false;
    // O_NONBLOCK: a pipe under the name must not hang the open.
    FFd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (FFd < 0 && errno == ENOENT) {
      // A link to a missing file creates the file it names.
      FCreatedName = FileName;
      struct stat link {};
      if (::lstat(FileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::weakly_canonical(FileName, ec);
        if (ec) failOpen(ec.value(), true);
        FCreatedName = target.string();
      }
      struct stat folder {};
      if (::stat(ParentFolder(FCreatedName).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
          (folder.st_mode & kAnyWrite) == 0)
        failOpen(EACCES, true);
      FFd = ::open(FCreatedName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (FFd < 0 && errno == EEXIST && ++attempts < 100) continue;  // made by someone else meanwhile
      if (FFd < 0) failOpen(errno, true);
      FCreated = true;
    }
    if (FFd < 0) failOpen(errno, false);
    struct stat st {};
    if (::fstat(FFd, &st) != 0) failOpen(errno, false);
    if (S_ISDIR(st.st_mode)) failOpen(EISDIR, false);
    if (!S_ISREG(st.st_mode)) failOpen(EINVAL, false);
    if ((st.st_mode & kAnyWrite) == 0) failOpen(EACCES, false);
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno != EINTR) failOpen(errno, false);
    }
    // Note 1: the name must still lead to the file now locked.
    struct stat now {}, named {};
    if (::fstat(FFd, &now) != 0) failOpen(errno, false);
    if (::stat(FileName.c_str(), &named) != 0 || named.st_dev != now.st_dev || named.st_ino != now.st_ino) {
      ::close(FFd);
      FFd = -1;
      continue;
    }
    if ((now.st_mode & kAnyWrite) == 0) failOpen(EACCES, false);
    FDevice = now.st_dev;
    FInode = now.st_ino;
    FBaseSize = FCut = FSize = int64_t(now.st_size);
    return;
  }
}

TLockedFile::~TLockedFile() {
  if (FFd < 0) return;
  if (FCreated && !FCommitted) {
    struct stat named {};
    if (::stat(FCreatedName.c_str(), &named) == 0 && named.st_dev == FDevice && named.st_ino == FInode)
      ::unlink(FCreatedName.c_str());
  }
  ::close(FFd);  // releases the lock
}

void TLockedFile::ReadBase(int64_t Offset, uint8_t* Buffer, int64_t Count) {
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
    if (int64_t(FTail.size()) < end - FCut) FTail.resize(size_t(end - FCut));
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
    FTail.resize(size_t(NewSize - FCut));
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

void TLockedFile::Commit() {
  const int64_t oldSize = FBaseSize, newSize = FSize;
  // The old bytes that change or are cut off, kept to be put back.
  struct TSaved {
    int64_t Offset;
    std::vector<uint8_t> Old;
    const uint8_t* New;  // nullptr for bytes that are cut off
  };
  std::vector<TSaved> saved;
  auto keep = [&](int64_t offset, int64_t count, const uint8_t* data) {
    if (count <= 0) return;
    TSaved s{offset, std::vector<uint8_t>(size_t(count)), data};
    ReadBase(offset, s.Old.data(), count);
    saved.push_back(std::move(s));
  };
  for (const auto& [offset, bytes] : FPatches) keep(offset, int64_t(bytes.size()), bytes.data());
  keep(FCut, std::min(oldSize, newSize) - FCut, FTail.data());
  keep(newSize, oldSize - newSize, nullptr);

  auto restore = [&]() {
    for (const TSaved& s : saved) WriteAt(FFd, s.Offset, s.Old.data(), int64_t(s.Old.size()));
    while (::ftruncate(FFd, off_t(oldSize)) != 0 && errno == EINTR) {
    }
    SyncData(FFd);
  };
  // Note 3: first what lies beyond the old end ...
  if (newSize > oldSize) {
    int code = WriteAt(FFd, oldSize, FTail.data() + (oldSize - FCut), newSize - oldSize);
    if (code == 0) code = SyncData(FFd);
    if (code != 0) {
      restore();
      FailWrite(code);
    }
  }
  // ... then the old bytes that differ ...
  for (const TSaved& s : saved) {
    if (s.New == nullptr) continue;
    const int64_t count = int64_t(s.Old.size());
    for (int64_t i = 0; i < count;) {
      if (s.Old[size_t(i)] == s.New[i]) {
        ++i;
        continue;
      }
      int64_t j = i;
      while (j < count && s.Old[size_t(j)] != s.New[j]) ++j;
      if (const int code = WriteAt(FFd, s.Offset + i, s.New + i, j - i); code != 0) {
        restore();
        FailWrite(code);
      }
      i = j;
    }
  }
  // ... and last a shorter end.
  int code = 0;
  if (newSize < oldSize && ::ftruncate(FFd, off_t(newSize)) != 0) code = errno;
  if (code == 0) code = SyncData(FFd);
  if (code != 0) {
    restore();
    FailWrite(code);
  }
  FBaseSize = FCut = newSize;
  FPatches.clear();
  FTail.clear();
  FCommitted = true;
}

void TLockedFile::CommitWhole() {
  struct stat old {};
  if (::fstat(FFd, &old) != 0) FailWrite(errno);
  // Note 2: a second name would keep the old file after a rename.
  if (old.st_nlink > 1) {
    Commit();
    return;
  }
  std::string target = FCreated ? FCreatedName : FFileName;
  struct stat link {};
  if (!FCreated && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
    if (ec) FailWrite(ec.value());
    target = resolved.string();
  }
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    // A writable file in a folder that takes no new names is still written.
    if (errno == EACCES || errno == EPERM) {
      Commit();
      return;
    }
    FailWrite(errno);
  }
  auto fail = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    FailWrite(code);
  };
  const int64_t position = FPosition;
  std::vector<uint8_t> chunk(size_t(std::min<int64_t>(FSize, int64_t(1) << 20)));
  FPosition = 0;
  for (int64_t done = 0; done < FSize;) {
    const int64_t n = Read(chunk.data(), int64_t(chunk.size()));
    if (const int code = WriteAt(fd, done, chunk.data(), n); code != 0) {
      FPosition = position;
      fail(code);
    }
    done += n;
  }
  FPosition = position;
  if (::fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
  // Only the super-user may give the file away; others keep it as theirs.
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) fail(errno);
  }
  if (const int code = SyncData(fd); code != 0) fail(code);
  if (std::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  if (const int folder = ::open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  // The old file's lock goes with it; the new one is held until the end.
  ::close(FFd);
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
}

}  // namespace vcl
