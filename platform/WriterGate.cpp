// The writers' gate (see WriterGate.h).
//
//   kGateOffset    the byte whose lock is the gate
//   TWriterGate    Close, Open
//   WriterWaits    a look at the gate
//   the readings of each thread  NoteReading, ForgetReading, ReadingHere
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

struct flock GateRange(short Type) {
  struct flock range {};
  range.l_type = Type;
  range.l_whence = SEEK_SET;
  range.l_start = kGateOffset;
  range.l_len = 1;
  range.l_pid = 0;  // required of open file description locks
  return range;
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
  // A shared lock of the byte meets only a writer's: readers never hold
  // the gate, they look at it.
  struct flock range = GateRange(F_RDLCK);
  return ::fcntl(Fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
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

}  // namespace vcl
