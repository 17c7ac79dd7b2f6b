// The writers' gate: a writer that waits for a file's lock keeps new
// readers out, so that readers who follow each other never keep it out.
//
//   TWriterGate    a waiting writer's hold on the gate of its file, let go
//                  when the object goes
//   WriterWaits    whether a writer holds the gate of the file open at Fd
//   NoteReading, ForgetReading, ReadingHere
//                  the files that each thread holds the reader's lock on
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
//  2. The gate is a lock of the file itself: a byte-range lock of an open
//     file description (F_OFD_SETLK) on one byte far beyond any file's end,
//     which flock's lock on the same file does not meet. It is thus the
//     same by every hard link's name and needs no file of its own (a folder
//     that takes no new file has it as any other), and the system lets go
//     of it with the writer's descriptor: a killed writer never leaves the
//     gate closed.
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
//     waits as any reader.
#pragma once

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

// Fd holds the reader's lock of its file for the calling thread (note 4),
// until ForgetReading(Fd), which is called before Fd closes.
void NoteReading(int Fd);
void ForgetReading(int Fd);
// Whether the calling thread holds the reader's lock on the file open at
// Fd through another descriptor noted above.
bool ReadingHere(int Fd);

}  // namespace vcl
