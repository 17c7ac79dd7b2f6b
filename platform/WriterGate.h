// The turns of a file's readers and writers: a writer that waits for a
// file's lock keeps new readers out, readers that waited before it go
// first, and one who waited long goes before those who came after it.
//
//   TWriterGate    a waiting writer's hold on the gate of its file, let go
//                  when the object goes
//   WriterWaits    whether a writer holds the gate of the file open at Fd
//   TWaitMark      a waiter's mark on its file: a reader who waits, or a
//                  writer who has waited long (note 5)
//   ReadersWait, LongWaitingWritersWait
//                  whether others left such a mark
//   TRangeLock, ForeignRangeLock
//                  another program's byte-range lock (fcntl, lockf) on the
//                  file's bytes, which a writer waits for (note 6)
//   NoteReading, ForgetReading, ReadingHere
//                  the files that each thread holds the reader's lock on
//   TTurnStep, TurnsWatch
//                  the steps of the turns, told to a test that watches
//                  them (note 7)
//
// Notes
//  1. Readers share the file's flock lock and a writer waits until none
//     holds it (ReadLock.h). Readers that come one after another, each
//     taking the lock before the one before lets go, would leave it never
//     free. So a writer that has to wait closes the file's gate, and a new
//     reader takes its shared lock only while the gate is open: readers
//     already reading finish, the writer goes in, and the readers that
//     waited behind it follow once it is done (SQLite's pending lock is
//     the same idea). Both waits keep their bound (TLockedFile::LockWait).
//  2. The gate and the marks are locks of the file itself: byte-range
//     locks of an open file description (F_OFD_SETLK) on bytes far beyond
//     any file's end, which flock's lock on the same file does not meet.
//     They are thus the same by every hard link's name and need no file of
//     their own (a folder that takes no new file has them as any other),
//     and the system lets go of them with their holder's descriptor: a
//     killed writer never leaves the gate closed, nor a killed reader its
//     mark. Only a lock of exactly the gate's byte is the gate: another
//     program's lock over the whole file covers that byte too, but holds
//     no reader back.
//  3. The gate only spares writers a wait; it keeps nothing apart, which
//     the flock lock alone does. Where it cannot be taken (a file system
//     without such locks, another program's lock over the whole file), the
//     writer waits as without it; a reader that cannot look at it takes it
//     for open. A program that reads the file without the library's lock
//     (the PDF worker, which reads where the caller holds the lock) is not
//     held by it.
//  4. A thread that holds the reader's lock on a file and opens it again
//     passes its gate: its first reading holds a writer back in any case,
//     and waiting behind that writer would wait for itself. Another thread
//     waits as any reader. A descriptor that keeps the lock for a reading
//     that goes on (a loaded document's) is noted as such too.
//  5. Turns in the order of coming, without a queue of its own: a reader
//     that has to wait marks the file while it waits, and a writer that
//     does not hold the gate yet lets such readers go first (it neither
//     closes the gate nor takes the lock while they wait), so that a
//     writer that loops never shuts readers out; a writer that holds the
//     gate came before them. Among writers only the gate's holder takes
//     the lock; one that has waited longer than kLongWait marks the file,
//     and writers that came later leave the gate to it, so that a writer
//     that loops does not keep taking turns from one that waits. A whole
//     save puts a new file under the name, where the marks of the old one
//     are not seen: a waiter that finds the name replaced moves on to the
//     new file at once (while its writer still holds it), a writer keeps
//     the time its wait began, and one that moved on lets the readers still
//     waiting at the old file go first.
//  6. Another program may lock the file with fcntl or lockf instead of
//     flock (a lock of its bytes; a lease is waited for by the opening,
//     Streams.h): a writer waits for any such lock of the file's bytes, a
//     reader for none (it reads as that program's own readers would). Our
//     own locks lie beyond kGateOffset and are not taken for another's.
//  7. What holds whatever the scheduler does: once a reader's mark is on
//     the file, a writer takes the file's lock only where it looked for
//     marks before the mark was set (it holds the gate since, or the look
//     and the lock came that close); its next save looks again and lets
//     the reader go first. So while a reader waits with its mark, each
//     writer takes that file's lock at most once. A writer that put a new
//     file under the name while readers waited with their marks at the old
//     one takes no lock in its next save before each of them has stopped
//     waiting there, unless a save of another writer replaces the file
//     again meanwhile (it then waits at the newest file only). How long a
//     reader takes to set its mark is the scheduler's, so a count of saves
//     from the start of a reading is not bounded by the turns: a test
//     counts from the mark, in the order of the steps that TurnsWatch
//     tells, each by its waiter after it happened and before it goes on.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace vcl {

class TWriterGate {
public:
  TWriterGate() = default;
  ~TWriterGate() { Open(); }
  TWriterGate(const TWriterGate&) = delete;
  TWriterGate& operator=(const TWriterGate&) = delete;
  // Closes the gate of the file open for writing at Fd, if it is not
  // closed by this object already; false when it cannot be (another
  // writer holds it, or the system refuses: note 3).
  bool Close(int Fd);
  // Opens the gate again, if this object closed it.
  void Open();
  bool Closed() const { return FFd >= 0; }

private:
  int FFd = -1;
};

// Whether another writer holds the gate of the file open at Fd (a new
// reader waits while it does); false where the gate cannot be looked at.
bool WriterWaits(int Fd);

// How long a writer waits before it marks the file as one who waited long
// (note 5).
inline constexpr std::chrono::milliseconds kLongWait{100};

enum class TWaitKind { Reader, LongWaitingWriter };

// A waiter's mark (note 5), held while the object lives or until Clear.
class TWaitMark {
public:
  TWaitMark() = default;
  ~TWaitMark() { Clear(); }
  TWaitMark(const TWaitMark&) = delete;
  TWaitMark& operator=(const TWaitMark&) = delete;
  // Marks the file open at Fd (for reading) as waited for by this kind of
  // waiter; nothing where the system refuses (note 3).
  void Set(int Fd, TWaitKind Kind);
  void Clear();
  bool IsSet() const { return FFd >= 0; }

private:
  int FFd = -1;
  TWaitKind FKind = TWaitKind::Reader;
};

// Whether others wait with such a mark on the file open at Fd.
bool ReadersWait(int Fd);
bool LongWaitingWritersWait(int Fd);

// Another program's byte-range lock that a writer waits for (note 6).
struct TRangeLock {
  bool Exclusive = false;  // a write lock, else a read lock
  pid_t Holder = 0;        // its process where the system tells (a process's own lock), else 0
};
bool ForeignRangeLock(int Fd, TRangeLock& Lock);

// Fd holds the reader's lock of its file for the calling thread (note 4),
// until ForgetReading(Fd), which is called before Fd closes.
void NoteReading(int Fd);
void ForgetReading(int Fd);
// Whether the calling thread holds the reader's lock on the file open at
// Fd through another descriptor noted above.
bool ReadingHere(int Fd);

// The steps of the turns that a watcher is told of (note 7): a reader's
// mark set, the lock granted to a reader, a reader that stops waiting
// without it (its wait ran out, or the name leads to another file now),
// the lock granted to a writer, and a writer's whole save that left
// readers waiting at the file it replaced (told with the old file).
enum class TTurnStep { ReaderWaits, ReaderServed, ReaderGaveUp, WriterServed, WriterLeftReaders };
// Called in the waiter's thread at each step, with its descriptor of the
// file. Every program leaves it nullptr; tests set it before the waiters
// start.
using TTurnsWatch = void (*)(TTurnStep Step, int Fd);
TTurnsWatch& TurnsWatch();

}  // namespace vcl
