// Byte streams (see Streams.h).
//
//   TStream        ReadBuffer, WriteBuffer, CopyFrom, Size
//   TMemoryStream  memory, LoadFromFile through TFileStream, SaveToFile whole
//                  through TLockedFile
//   OpenRegularFile  opening by name without blocking, regular files only,
//                  past another program's lease
//   TFileStream    opening (a reader's under its lock), Read, Write, Seek,
//                  SetSize
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/LockedFile.h"
#include "platform/ReadLock.h"
#include "platform/WriterGate.h"

namespace vcl {

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t total = count;
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(count, 1 << 16)));
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, int64_t(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (position_ + count > Size()) data_.resize(size_t(position_ + count));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = Size() + offset; break;
  }
  if (position_ < 0) position_ = 0;
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  data_.resize(size_t(std::max<int64_t>(newSize, 0)));
  if (position_ > newSize) position_ = std::max<int64_t>(newSize, 0);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t n = source.Size();
  SetSize(n);
  position_ = 0;
  source.ReadBuffer(data_.data(), n);
}

void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// Saved as the images are (LockedFile.h, CommitWhole): a save that fails or
// is killed leaves the old file whole, and a reader never sees it cut.
void TMemoryStream::SaveToFile(const std::string& fileName) {
  TLockedFile f(fileName);
  f.SetSize(0);
  SaveToStream(f);
  f.CommitWhole();
}

namespace {

// What a file of this kind is, for the refusal of one that is not regular.
const char* KindOf(mode_t Mode) {
  if (S_ISFIFO(Mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(Mode)) return "a socket";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "a device";
  return "a special file";
}

// 0 for a regular file, else the errno of its refusal with Reason set.
int RegularOrReason(mode_t Mode, std::string& Reason) {
  if (S_ISREG(Mode)) return 0;
  // Looked at without following (O_NOFOLLOW): a link is refused as open(2)
  // refuses it.
  if (S_ISLNK(Mode)) {
    Reason = std::strerror(ELOOP);
    return ELOOP;
  }
  if (S_ISDIR(Mode)) {
    Reason = std::strerror(EISDIR);
    return EISDIR;
  }
  Reason = std::string("It is ") + KindOf(Mode) + ", not a regular file";
  return EINVAL;
}

}  // namespace

int OpenRegularFile(const std::string& Name, int Flags, unsigned Mode, int& Code, std::string& Reason) {
  auto fail = [&](int code) {
    if (Reason.empty()) Reason = std::strerror(code);
    Code = code;
    errno = code;
    return -1;
  };
  Code = 0;
  Reason.clear();
  // Looked at first, so that a device is not even opened; looked at again
  // once open, for what took the name meanwhile.
  // With O_NOFOLLOW the name itself is looked at, not where a link leads.
  auto look = [&](struct stat& st) {
    return (Flags & O_NOFOLLOW) != 0 ? ::lstat(Name.c_str(), &st) : ::stat(Name.c_str(), &st);
  };
  struct stat st {};
  if (look(st) == 0) {
    if (const int code = RegularOrReason(st.st_mode, Reason); code != 0) return fail(code);
  }
  int fd = ::open(Name.c_str(), Flags | O_NONBLOCK | O_NOCTTY, mode_t(Mode));
  // Another program's lease (an oplock, a delegation), waited for as a
  // blocking opening waits, within the lock's bound (ReadLock.h).
  if (fd < 0 && errno == EWOULDBLOCK) fd = OpenPastLease(Name, Flags | O_NONBLOCK | O_NOCTTY, mode_t(Mode), Reason);
  if (fd < 0) {
    int code = errno;
    // A socket, or a pipe without a reader opened for writing only, refuses
    // the opening itself (ENXIO): its kind tells more.
    if (look(st) == 0)
      if (const int kind = RegularOrReason(st.st_mode, Reason); kind != 0) code = kind;
    return fail(code);
  }
  int code = ::fstat(fd, &st) == 0 ? RegularOrReason(st.st_mode, Reason) : errno;
  if (code == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) code = errno;
  }
  if (code != 0) {
    ::close(fd);
    return fail(code);
  }
  return fd;
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  int code = 0;
  std::string reason;
  if (mode == fmCreate) {
    // Cut once known to be a regular file: a pipe or device under the name
    // is refused, not written to.
    fd_ = OpenRegularFile(fileName, O_RDWR | O_CREAT | O_CLOEXEC, 0644, code, reason);
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
      code = errno;
      reason = std::strerror(code);
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName.c_str(), reason.c_str()));
    return;
  }
  int flags = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  // Others may read but not write while we read: the file's shared lock,
  // waited for as a writer waits, held until the stream goes; its holder
  // first undoes a change that a killed writer left half made
  // (ReadLock.h).
  const TReadWait wait;
  for (;;) {
    fd_ = OpenRegularFile(fileName, flags | O_CLOEXEC, 0, code, reason);
    if (fd_ < 0 && code == EWOULDBLOCK)
      throw EFileLockedError(Format("Cannot open file \"%s\". %s", fileName.c_str(), reason.c_str()), code, reason);
    if (fd_ < 0) throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), reason.c_str()));
    if (!(mode & fmShareDenyWrite)) return;
    bool held = false;
    try {
      held = HoldForReading(fileName, fd_, wait);
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      throw;
    }
    if (held) {
      readLock_ = true;
      // A second stream on the file in this thread does not wait behind a
      // writer that waits for this one (WriterGate.h, note 4).
      NoteReading(fd_);
      return;
    }
    // Another file took the name while this one was waited for.
    ::close(fd_);
    fd_ = -1;
  }
}

TFileStream::~TFileStream() {
  if (fd_ < 0) return;
  if (readLock_) ForgetReading(fd_);
  ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, off_t(offset), whence);
  return r < 0 ? -1 : int64_t(r);
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(fd_, off_t(newSize)) != 0) throw EWriteError();
  if (Position() > newSize) Seek(newSize, soBeginning);
}

}  // namespace vcl
