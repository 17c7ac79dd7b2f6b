// The turns of a file's readers and writers (see WriterGate.h).
//
//   kGateOffset, kReadersOffset, kLongWaitOffset
//                  the bytes whose locks are the gate and the marks
//   TWriterGate    Close, Open
//   WriterWaits    a look at the gate
//   TWaitMark      Set, Clear; ReadersWait, LongWaitingWritersWait
//   ForeignRangeLock  a look at the file's bytes
//   the readings of each thread  NoteReading, ForgetReading, ReadingHere
//   TurnsWatch     the watcher of the steps of the turns
#include "platform/WriterGate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace vcl {

namespace {

// Note 2: no file reaches it, and it is far from the ends of the offsets
// that some file systems' lock services take.
constexpr off_t kGateOffset = off_t(1) << 62;
constexpr off_t kReadersOffset = kGateOffset + 1, kLongWaitOffset = kGateOffset + 2;
constexpr off_t kOwnEnd = kGateOffset + 3;  // past our own bytes

struct flock Range(short Type, off_t Start, off_t Length = 1) {
  struct flock range {};
  range.l_type = Type;
  range.l_whence = SEEK_SET;
  range.l_start = Start;
  range.l_len = Length;
  range.l_pid = 0;  // required of open file description locks
  return range;
}

struct flock GateRange(short Type) { return Range(Type, kGateOffset); }

// Whether another holds a lock of exactly one of our bytes (note 2): a
// lock over more (another program's of the whole file) is not ours.
bool OwnByteHeld(int Fd, off_t At) {
  struct flock range = Range(F_WRLCK, At);
  return ::fcntl(Fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK && range.l_start == At &&
         range.l_len == 1;
}

struct TReading {
  int Fd;
  dev_t Device;
  ino_t Inode;
  std::thread::id Thread;
};

std::mutex gReadingsMutex;
std::vector<TReading>& Readings() {
  static std::vector<TReading> readings;
  return readings;
}

}  // namespace

bool TWriterGate::Close(int Fd) {
  if (FFd >= 0) return true;
  struct flock range = GateRange(F_WRLCK);
  if (::fcntl(Fd, F_OFD_SETLK, &range) != 0) return false;
  FFd = Fd;
  return true;
}

void TWriterGate::Open() {
  if (FFd < 0) return;
  struct flock range = GateRange(F_UNLCK);
  ::fcntl(FFd, F_OFD_SETLK, &range);
  FFd = -1;
}

bool WriterWaits(int Fd) {
  // Readers never hold the gate, they look at it.
  return OwnByteHeld(Fd, kGateOffset);
}

void TWaitMark::Set(int Fd, TWaitKind Kind) {
  if (FFd >= 0) return;
  struct flock range = Range(F_RDLCK, Kind == TWaitKind::Reader ? kReadersOffset : kLongWaitOffset);
  if (::fcntl(Fd, F_OFD_SETLK, &range) != 0) return;
  FFd = Fd;
  FKind = Kind;
}

void TWaitMark::Clear() {
  if (FFd < 0) return;
  struct flock range = Range(F_UNLCK, FKind == TWaitKind::Reader ? kReadersOffset : kLongWaitOffset);
  ::fcntl(FFd, F_OFD_SETLK, &range);
  FFd = -1;
}

bool ReadersWait(int Fd) { return OwnByteHeld(Fd, kReadersOffset); }

bool LongWaitingWritersWait(int Fd) { return OwnByteHeld(Fd, kLongWaitOffset); }

bool ForeignRangeLock(int Fd, TRangeLock& Lock) {
  // The file's bytes, and any beyond our own (a lock from the end of the
  // file onwards, as lockf takes it, begins at the end).
  for (struct flock range : {Range(F_WRLCK, 0, kGateOffset), Range(F_WRLCK, kOwnEnd, 0)}) {
    if (::fcntl(Fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK) continue;
    Lock.Exclusive = range.l_type == F_WRLCK;
    Lock.Holder = range.l_pid > 0 ? range.l_pid : 0;
    return true;
  }
  return false;
}

void NoteReading(int Fd) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return;
  const std::lock_guard<std::mutex> hold(gReadingsMutex);
  Readings().push_back(TReading{Fd, st.st_dev, st.st_ino, std::this_thread::get_id()});
}

void ForgetReading(int Fd) {
  const std::lock_guard<std::mutex> hold(gReadingsMutex);
  std::vector<TReading>& readings = Readings();
  readings.erase(std::remove_if(readings.begin(), readings.end(), [&](const TReading& r) { return r.Fd == Fd; }),
                 readings.end());
}

bool ReadingHere(int Fd) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) return false;
  const std::thread::id me = std::this_thread::get_id();
  const std::lock_guard<std::mutex> hold(gReadingsMutex);
  const std::vector<TReading>& readings = Readings();
  return std::any_of(readings.begin(), readings.end(), [&](const TReading& r) {
    return r.Fd != Fd && r.Device == st.st_dev && r.Inode == st.st_ino && r.Thread == me;
  });
}

TTurnsWatch& TurnsWatch() {
  static TTurnsWatch watch = nullptr;
  return watch;
}

}  // namespace vcl
