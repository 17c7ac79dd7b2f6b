// The caller's side of the PDF worker (formats/pdf/PdfWorker.h, and the
// tests' PdfWorkerTesting.h): workers are started by exec, never forked from
// this process (whose other threads may hold locks a forked copy would
// inherit held), kept in a small pool between requests, at most
// kMaxBusyWorkers at work at once within one memory budget, and stopped at
// their bounds. A bound on time counts the worker's own processor time, not
// the clock on the wall: a file gets the same outcome on a quiet machine and
// on a busy one. Nothing a worker sends is trusted: a program that does not
// answer as a worker is reported as such, and a picture is read only as far
// as its checked header and the file's bytes agree.
//
//   RenderBounds, SetRenderBounds, RenderMemoryLimited, OpenBounds
//   TSharedBytes, TPicture, the files shared by the calls
//   WorkerPath        where the worker program is found, at each start
//   TWorkClock        a worker's processor time, the time it waited for the
//                     document's file, and the time it did nothing
//   TBusy             the calls with a worker at work, bounded in number and
//                     memory, served in the order they came
//   TPool             the idle workers, shared by the threads
//   Exchange          one request to a worker, within its bounds
//   OpenInWorker, RenderInWorker   the requests, their failures as texts
//   ReadBounds, QueryInWorker      the questions about a loaded document
//   WriteBounds       writing's
//   WriteInWorker     a document written from its edits
//   SetTrial, IdleWorkers, StopIdleWorkers, SetDrawingContentBytes,
//   SetOpenMemoryBytes, OpeningsAsked, SetWriteMemoryBytes   for the tests
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <deque>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWire.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "platform/Exceptions.h"

extern char** environ;

// Sanitizers reserve terabytes of address space for their shadow memory, so
// no address-space limit can be set under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NEWVCL32_RENDER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define NEWVCL32_RENDER_SANITIZED 1
#endif
#endif

namespace newvcl32 {
namespace pdfrender {

namespace {

std::atomic<double> gSeconds{kRenderSeconds};
std::atomic<uint64_t> gMemoryBytes{kRenderMemoryBytes};
std::atomic<double> gAnswerSeconds{kAnswerSeconds};
std::atomic<double> gTurnSeconds{pdflimits::kTurnSeconds};
std::atomic<int32_t> gTrial{trNone};
std::atomic<uint64_t> gContentBytes{0};
std::atomic<uint64_t> gOpenMemoryBytes{kMaxOpenMemoryBytes};
std::atomic<uint64_t> gOpenings{0};
std::atomic<uint64_t> gWriteMemoryBytes{kWriteMemoryBytes};

std::string SystemText(int Error) { return std::system_category().message(Error); }

std::string Seconds(double S) { return Format("%g second%s", S, S == 1 ? "" : "s"); }

// The worker program: named by NEWVCL32_PDF_WORKER, else beside the running
// program, else where the build put it. Looked for at each start, so that
// a program put in place (or named) after a failed start is found at once.
std::string WorkerPath() {
  const char* named = std::getenv("NEWVCL32_PDF_WORKER");
  if (named && *named) return named;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, size_t(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "newvcl32_pdf_worker";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef NEWVCL32_PDF_WORKER_PATH
  return NEWVCL32_PDF_WORKER_PATH;
#else
  return "newvcl32_pdf_worker";
#endif
}

// What a worker wrote on its error output is kept up to this many bytes
// (the last ones), for the text of its failure.
constexpr size_t kSaidBytes = 4096;

struct TWorker {
  pid_t Pid = -1;
  int Fd = -1;
  int Err = -1;        // the reading end of its error output
  std::string Said;    // what it wrote there
  std::string Path;    // the program started
  int32_t Trial = trNone;
  int Stat = -1;       // its /proc schedstat file, read at every request
  int Io = -1;         // its /proc io file (the bytes it read)
  int State = -1;      // its /proc stat file (whether it waits for a read)
};

using TClock = std::chrono::steady_clock;

TClock::time_point After(double S) {
  const double s = std::isfinite(S) ? std::min(std::max(S, 0.0), 1e7) : 1e7;
  return TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(s));
}

// Reads a /proc file opened once into Text (at most Size - 1 bytes and a
// terminating zero); false when it cannot.
bool ReadProc(int Fd, char* Text, size_t Size) {
  if (Fd < 0) return false;
  ssize_t n;
  do n = ::pread(Fd, Text, Size - 1, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  Text[n] = '\0';
  return true;
}

// What a worker has done since Start: the processor time it used (all its
// threads), the time it waited for the document's file, and the time it
// did nothing at all, neither running, nor waiting for a core (/proc's
// scheduler statistics of its serving thread), nor reading. A worker on a
// busy machine waits for a core, and one on slow storage for its reads:
// neither is its doing, and neither counts as doing nothing. The time is
// looked at in stretches (each Look): a stretch in which the worker's count
// of bytes read grew, or at whose end it waits in the kernel for a read
// (state D), or that began within kReadGapSeconds of one that did, was
// spent reading (storage that answers each read in a while leaves the
// worker asleep between its reads). Where the statistics cannot be read the
// waiting counts as doing nothing; where the processor clock cannot, as
// work (the wall clock then).
class TWorkClock {
public:
  static constexpr double kReadGapSeconds = 1;

  explicit TWorkClock(const TWorker& W) : FStat(W.Stat), FIo(W.Io), FState(W.State) {
    FKnown = W.Pid > 0 && ::clock_getcpuclockid(W.Pid, &FCpuClock) == 0;
    Start();
  }
  // From now on.
  void Start() {
    FLast = TClock::now();
    FCpu0 = FCpuLast = Cpu(FLast);
    FWaitLast = Waited();
    FReadLast = ReadBytes();
    FLastRead = FLast - std::chrono::hours(1);
    FIdle = FReading = 0;
  }
  // Counts the stretch since the last look.
  void Look() {
    const TClock::time_point now = TClock::now();
    const double cpu = Cpu(now), waited = Waited();
    const uint64_t read = ReadBytes();
    const double rest = std::chrono::duration<double>(now - FLast).count() - (cpu - FCpuLast) - (waited - FWaitLast);
    const bool readNow = read != FReadLast || InRead();
    if (readNow || std::chrono::duration<double>(FLast - FLastRead).count() < kReadGapSeconds)
      FReading += std::max(rest, 0.0);
    else
      FIdle += rest;
    if (readNow) FLastRead = now;
    FLast = now;
    FCpuLast = cpu;
    FWaitLast = waited;
    FReadLast = read;
  }
  // The processor seconds since Start.
  double Used() const { return Cpu(TClock::now()) - FCpu0; }
  // The seconds up to the last look the worker neither ran, nor waited to
  // run, nor read.
  double Idle() const { return FIdle; }
  // The seconds up to the last look it waited for its reads.
  double Reading() const { return FReading; }

private:
  double Cpu(TClock::time_point Now) const {
    struct timespec t;
    if (FKnown && ::clock_gettime(FCpuClock, &t) == 0) return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    return std::chrono::duration<double>(Now.time_since_epoch()).count();
  }
  // The seconds the worker's serving thread has waited for a core.
  double Waited() const {
    char text[128];
    if (!ReadProc(FStat, text, sizeof text)) return 0;
    unsigned long long ran = 0, waited = 0;
    if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2) return 0;
    return double(waited) * 1e-9;
  }
  // The bytes the worker has read (all its reads, of files and pipes).
  uint64_t ReadBytes() const {
    char text[512];
    if (!ReadProc(FIo, text, sizeof text)) return 0;
    unsigned long long bytes = 0;
    const char* at = std::strstr(text, "rchar:");
    return at && std::sscanf(at + 6, "%llu", &bytes) == 1 ? uint64_t(bytes) : 0;
  }
  // Whether the worker's serving thread waits in the kernel, as for a read
  // from storage (state D, after its name in parentheses).
  bool InRead() const {
    char text[512];
    if (!ReadProc(FState, text, sizeof text)) return false;
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' && end[2] == 'D';
  }

  int FStat, FIo, FState;
  bool FKnown = false;
  clockid_t FCpuClock{};
  TClock::time_point FLast, FLastRead;
  double FCpu0 = 0, FCpuLast = 0, FWaitLast = 0;
  uint64_t FReadLast = 0;
  double FIdle = 0, FReading = 0;
};

// Takes what the worker wrote on its error output so far; its end once it
// closed it.
void Drain(TWorker& W) {
  char piece[4096];
  while (W.Err >= 0) {
    const ssize_t n = ::read(W.Err, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more for now
    if (n == 0) {
      ::close(W.Err);
      W.Err = -1;
      return;
    }
    W.Said.append(piece, size_t(n));
    if (W.Said.size() > kSaidBytes) W.Said.erase(0, W.Said.size() - kSaidBytes);
  }
}

// The last line the worker wrote, as the end of a failure's text ("" when
// it wrote none).
std::string LastWords(const std::string& Said) {
  size_t end = Said.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return std::string();
  const size_t from = Said.find_last_of('\n', end);
  std::string line = Said.substr(from == std::string::npos ? 0 : from + 1, end + 1 - (from == std::string::npos ? 0 : from + 1));
  if (line.size() > 300) line = line.substr(0, 300) + "...";
  return ": " + line;
}

// Waits for the worker's end until Deadline; false when it has not ended.
// Status is -1 when the worker was reaped by someone else (SIGCHLD ignored).
bool Reap(pid_t Pid, TClock::time_point Deadline, int& Status) {
  for (;;) {
    const pid_t got = ::waitpid(Pid, &Status, WNOHANG);
    if (got == Pid) return true;
    if (got < 0 && errno != EINTR) {
      Status = -1;
      return true;
    }
    if (got == 0) {
      if (TClock::now() >= Deadline) return false;
      ::poll(nullptr, 0, 2);
    }
  }
}

// Ends the worker, whatever it does, and reaps it; its status when known.
// What it wrote on its error output stays in W.Said.
int Stop(TWorker& W) {
  int status = -1;
  if (W.Fd >= 0) ::close(W.Fd);
  W.Fd = -1;
  if (W.Pid > 0) {
    // One that was told to leave or whose socket closed goes by itself (a
    // busy machine may take a while to let it).
    if (!Reap(W.Pid, After(2), status)) {
      ::kill(W.Pid, SIGKILL);
      while (::waitpid(W.Pid, &status, 0) < 0) {
        if (errno != EINTR) {
          status = -1;
          break;
        }
      }
    }
  }
  W.Pid = -1;
  for (int* file : {&W.Stat, &W.Io, &W.State}) {
    if (*file >= 0) ::close(*file);
    *file = -1;
  }
  Drain(W);
  if (W.Err >= 0) ::close(W.Err);
  W.Err = -1;
  return status;
}

void Kill(TWorker& W) {
  if (W.Pid > 0) ::kill(W.Pid, SIGKILL);
  Stop(W);
}

bool Spawn(TWorker& W, std::string& Error) {
  W.Path = WorkerPath();
  W.Trial = gTrial.load();
  int sv[2], err[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    Error = SystemText(errno);
    return false;
  }
  // Its error output is a pipe of its own, never the program's: what qpdf,
  // poppler and their libraries write there ends up in a failure's text.
  // Neither end blocks: a worker that writes much loses the excess.
  if (::pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0) {
    Error = SystemText(errno);
    ::close(sv[0]);
    ::close(sv[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The socket as descriptor 3, open across the exec; every signal with its
  // default action and none blocked, whatever this thread has set. The
  // worker outlives the call: it keeps none of the program's input and
  // output (a pipe whose reader waits for its end, say) open.
  posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char arg0[] = "newvcl32_pdf_worker", arg1[] = "--pdf-worker", arg2[] = "3";
  std::string trial = "--trial=" + std::to_string(W.Trial);
  char* argv[] = {arg0, arg1, arg2, W.Trial != trNone ? trial.data() : nullptr, nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, W.Path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(sv[1]);
  ::close(err[1]);
  if (error != 0) {
    ::close(sv[0]);
    ::close(err[0]);
    Error = SystemText(error);
    return false;
  }
  W.Pid = pid;
  W.Fd = sv[0];
  W.Err = err[0];
  // Opened once: a lookup under /proc at every request would cost more
  // than the reading.
  auto open = [&](const char* File) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/%s", int(pid), File);
    return ::open(name, O_RDONLY | O_CLOEXEC);
  };
  W.Stat = open("schedstat");
  W.Io = open("io");
  W.State = open("stat");
  return true;
}

// The calls that have a worker at work. Each busy worker may take its
// whole memory cap, so both their number and their caps together are
// bounded (kMaxBusyWorkers, kBusyMemoryBytes): a call beyond them waits,
// the calls taking their turns in the order they came, so that one asking
// for much is not passed over for ever by those asking for little. A call
// that waited kTurnSeconds on the wall gives up. The wait counts against
// no bound of the call's own.
class TBusy {
public:
  bool Enter(uint64_t Bytes) {
    Bytes = std::min(Bytes, pdflimits::kBusyMemoryBytes);
    std::unique_lock<std::mutex> lock(FMutex);
    const uint64_t me = FNext++;
    FWaiting.push_back(me);
    const bool got = FChanged.wait_until(lock, After(gTurnSeconds.load()), [&] {
      return FWaiting.front() == me && FBusy < pdflimits::kMaxBusyWorkers &&
             FBytes + Bytes <= pdflimits::kBusyMemoryBytes;
    });
    FWaiting.erase(std::find(FWaiting.begin(), FWaiting.end(), me));
    if (got) {
      ++FBusy;
      FBytes += Bytes;
    }
    lock.unlock();
    // The next in line may fit beside this one, or go first when it gave up.
    FChanged.notify_all();
    return got;
  }
  void Leave(uint64_t Bytes) {
    Bytes = std::min(Bytes, pdflimits::kBusyMemoryBytes);
    {
      std::lock_guard<std::mutex> lock(FMutex);
      --FBusy;
      FBytes -= Bytes;
    }
    FChanged.notify_all();
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<uint64_t> FWaiting;
  uint64_t FNext = 0;
  size_t FBusy = 0;
  uint64_t FBytes = 0;
};

TBusy& Busy() {
  static TBusy* busy = new TBusy;
  return *busy;
}

// A turn of Bytes of the memory budget, taken when Got.
struct TTurn {
  explicit TTurn(uint64_t Bytes) : FBytes(Bytes), Got(Busy().Enter(Bytes)) {}
  ~TTurn() {
    if (Got) Busy().Leave(FBytes);
  }
  TTurn(const TTurn&) = delete;
  TTurn& operator=(const TTurn&) = delete;

private:
  uint64_t FBytes;

public:
  const bool Got;
};

// The idle workers. A worker is taken by one request at a time; one that
// ended meanwhile is reaped here and not handed out, nor one started for
// another trial than the one in force.
class TPool {
public:
  bool Take(TWorker& W) {
    std::vector<TWorker> other;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      while (!FIdle.empty()) {
        W = FIdle.back();
        FIdle.pop_back();
        if (W.Trial != gTrial.load()) {
          other.push_back(W);
          continue;
        }
        // Not ended, or reaped by the system (SIGCHLD ignored): a send to
        // one that ended fails, and a new one is started then.
        int status;
        const pid_t got = ::waitpid(W.Pid, &status, WNOHANG);
        if (got == 0 || (got < 0 && errno == ECHILD)) {
          found = true;
          break;
        }
        W.Pid = -1;
        other.push_back(W);
      }
    }
    for (TWorker& w : other) Stop(w);
    if (!found) W = TWorker();
    return found;
  }
  void Give(TWorker& W) {
    W.Said.clear();
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FIdle.size() < pdflimits::kMaxIdleWorkers && W.Trial == gTrial.load()) {
        FIdle.push_back(W);
        W = TWorker();
        return;
      }
    }
    Stop(W);
  }
  std::vector<pid_t> Pids() {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<pid_t> pids;
    for (const TWorker& w : FIdle) pids.push_back(w.Pid);
    return pids;
  }
  void StopAll() {
    std::vector<TWorker> idle;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      idle.swap(FIdle);
    }
    for (TWorker& w : idle) Stop(w);
  }

private:
  std::mutex FMutex;
  std::vector<TWorker> FIdle;
};

// Never destroyed: workers still idle at the program's end see their socket
// close and leave.
TPool& Pool() {
  static TPool* pool = new TPool;
  return *pool;
}

bool SendRequest(int Fd, const TRequest& Request, const std::string& Password, int DocumentFd) {
  return SendMessage(Fd, &Request, sizeof Request, Password, DocumentFd);
}

enum TReceived { rcGot, rcLate, rcStuck, rcSlow, rcClosed, rcBroken };

// How long a reply may be waited for: the worker's processor seconds, the
// seconds it may do nothing at all, and those it may wait for its reads.
struct TWaitBounds {
  double Seconds;
  double IdleSeconds;
  double ReadingSeconds;
};

// The bounds of a request that may take Seconds of processor time.
TWaitBounds WaitBounds(double Seconds) {
  return {Seconds, pdflimits::kIdleRatio * Seconds, pdflimits::kFileWaitRatio * Seconds};
}

// One reply within Bounds as Clock counts them; a memory file sent with it
// in PictureFd. What the worker writes on its error output meanwhile is
// taken as it comes.
TReceived Receive(TWorker& W, TWorkClock& Clock, const TWaitBounds& Bounds, TReply& Reply, std::string& Text,
                  int& PictureFd) {
  PictureFd = -1;
  for (;;) {
    Clock.Look();
    const double used = Clock.Used(), idle = Clock.Idle(), reading = Clock.Reading();
    if (!(used <= Bounds.Seconds)) return rcLate;
    if (!(idle <= Bounds.IdleSeconds)) return rcStuck;
    if (!(reading <= Bounds.ReadingSeconds)) return rcSlow;
    // No count can grow faster than the clock on the wall (the worker
    // draws on one thread): no bound passes unseen while this waits.
    const double left =
        std::min({Bounds.Seconds - used, Bounds.IdleSeconds - idle, Bounds.ReadingSeconds - reading});
    const int wait = int(std::min(std::max(left * 1000, 1.0), 250.0));
    struct pollfd p[2] = {{W.Fd, POLLIN, 0}, {W.Err, POLLIN, 0}};
    const int ready = ::poll(p, W.Err >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno != EINTR) return rcBroken;
    if (ready <= 0) continue;
    if (W.Err >= 0 && p[1].revents != 0) Drain(W);
    if (p[0].revents == 0) continue;
    std::string buffer(sizeof(TReply) + kMaxWireText, '\0');
    bool truncated = false;
    int fd = -1;
    const ssize_t n = ReceiveMessage(W.Fd, buffer, fd, truncated);
    if (fd >= 0) {
      if (PictureFd >= 0) ::close(PictureFd);
      PictureFd = fd;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE))) return rcClosed;
    if (n < 0) return rcBroken;
    if (size_t(n) < sizeof Reply || truncated) return rcBroken;
    std::memcpy(&Reply, buffer.data(), sizeof Reply);
    if (Reply.Magic != kWireMagic || Reply.TextBytes != size_t(n) - sizeof Reply) return rcBroken;
    Text.assign(buffer.data() + sizeof Reply, Reply.TextBytes);
    return rcGot;
  }
}

// stNotAWorker: a program just started that ended, or sent what no worker
// sends, before it took the request up (a worker takes every request up at
// once, before any work). stLate: beyond its processor time; stStuck: doing
// nothing for kIdleRatio times as long; stSlow: waiting for the document's
// file kFileWaitRatio times as long; stNoTurn: no worker became free.
enum TState { stDone, stStartFailed, stNotAWorker, stSilent, stLate, stStuck, stSlow, stEnded, stBroken, stNoTurn };

struct TExchange {
  TState State = stBroken;
  int Status = -1;  // the ended worker's
  std::string Error;
  std::string Path;  // the worker program
  std::string Said;  // the last words on its error output, when it ended
  TReply Reply{};
  std::string Text;
  int PictureFd = -1;
};

// Takes the memory file that came with a result of Bytes bytes; false
// when what came is refused (the worker is stopped then).
using TTakeFile = std::function<bool(int Fd, uint64_t Bytes, const double* Values)>;

// One request: a worker takes it up within AnswerSeconds of doing nothing
// and answers within Seconds of its processor time after that (TWorkClock).
// An idle worker found gone (killed meanwhile) is replaced by a new one
// without the caller noticing. The request takes its turn first (TBusy),
// MemoryBytes of the memory budget.
TExchange Exchange(const TRequest& Request, int DocumentFd, const std::string& Password, double Seconds,
                   double AnswerSeconds, uint64_t MemoryBytes, const TTakeFile& Take = nullptr) {
  TExchange x;
  TTurn turn(MemoryBytes);
  if (!turn.Got) {
    x.State = stNoTurn;
    return x;
  }
  for (int attempt = 0;; ++attempt) {
    TWorker w;
    const bool reused = attempt == 0 && Pool().Take(w);
    if (!reused && !Spawn(w, x.Error)) {
      x.Path = w.Path;
      x.State = stStartFailed;
      return x;
    }
    x.Path = w.Path;
    TReply ack{};
    std::string text;
    int fd = -1;
    TReceived got = rcClosed;
    TWorkClock clock(w);
    if (SendRequest(w.Fd, Request, Password, DocumentFd)) {
      // A worker just started reads its program's libraries first.
      got = Receive(w, clock, {AnswerSeconds, AnswerSeconds, pdflimits::kFileWaitRatio * AnswerSeconds}, ack, text, fd);
      if (fd >= 0) ::close(fd);
      if (got == rcGot && ack.Kind != kAck) got = rcBroken;
    }
    if (got == rcClosed && reused) {
      Stop(w);
      continue;
    }
    // A worker that ended is reaped, one that did not answer in time or
    // answered nonsense is killed; Late, Stuck and Slow name what it was
    // late for.
    // One ended by its own processor timer (formats/pdf/worker/worker.cpp) went
    // beyond its time too.
    auto ended = [&](TReceived How, TState Late, TState Stuck, TState Slow) {
      if (How == rcClosed) {
        x.Status = Stop(w);
        x.State = x.Status != -1 && WIFSIGNALED(x.Status) && WTERMSIG(x.Status) == SIGPROF ? Late : stEnded;
      } else {
        Kill(w);
        x.State = How == rcLate ? Late : How == rcStuck ? Stuck : How == rcSlow ? Slow : stBroken;
      }
      x.Said = LastWords(w.Said);
      return x;
    };
    if (got != rcGot) {
      ended(got, stSilent, stSilent, stSilent);
      if (got != rcLate && got != rcStuck && got != rcSlow && !reused) x.State = stNotAWorker;
      return x;
    }
    clock.Start();
    got = Receive(w, clock, WaitBounds(Seconds), x.Reply, x.Text, x.PictureFd);
    if (got == rcGot && x.Reply.Kind != kResult) got = rcBroken;
    if (got == rcGot) {
      x.State = stDone;
      // The picture is read before the worker writes another.
      std::exception_ptr raised;
      bool refused = false;
      if (Take && x.Reply.Code == 0 && x.PictureFd >= 0) {
        try {
          refused = !Take(x.PictureFd, x.Reply.PictureBytes, x.Reply.Values);
        } catch (...) {
          raised = std::current_exception();
        }
      }
      if (x.PictureFd >= 0) ::close(x.PictureFd);
      x.PictureFd = -1;
      // A worker whose picture did not hold is not asked again.
      if (refused || raised) Kill(w);
      else if (x.Reply.Retire) Stop(w);
      else Pool().Give(w);
      if (raised) std::rethrow_exception(raised);
      return x;
    }
    if (x.PictureFd >= 0) ::close(x.PictureFd);
    x.PictureFd = -1;
    return ended(got, stLate, stStuck, stSlow);
  }
}

std::string EndedHow(int Status) {
  if (Status != -1 && WIFSIGNALED(Status)) return Format(" (signal %d)", WTERMSIG(Status));
  if (Status != -1 && WIFEXITED(Status)) return Format(" (exit code %d)", WEXITSTATUS(Status));
  return std::string();
}

TOutcome Failed(int32_t Code, std::string Text, bool WorkersFault = false) {
  TOutcome r;
  r.Code = Code;
  r.Text = std::move(Text);
  r.WorkersFault = WorkersFault;
  return r;
}

// A refusal for the processor time the work would take.
std::string TimeNeeded(double S) { return "needs more than " + Seconds(S) + " of processor time"; }

// A worker that did nothing at all for kIdleRatio times its processor time
// (Seconds): stopped, or waiting for what never comes. That says nothing
// about the document.
TOutcome Stuck(int32_t Code, double S) {
  return Failed(Code, "The PDF worker did nothing for " + Seconds(pdflimits::kIdleRatio * S) + " and was stopped",
                true);
}

// A worker that waited for the document's file kFileWaitRatio times its
// processor time (Seconds): the storage gives the file too slowly. That is
// the file's, not the worker's, and says nothing of what it holds: the
// next call may find it faster.
TOutcome Slow(double S) {
  return Failed(pdfErrOpenInput, "The document's file is read too slowly: the PDF worker waited for its reads for "
                                 "more than " + Seconds(pdflimits::kFileWaitRatio * S) + " and was stopped");
}

// Whether a worker that ended with Status was ended by another process: by
// a signal none of its own faults raises (its processor timer's SIGPROF is
// its lateness, counted before this). Nothing can be said of the document
// then.
bool EndedFromOutside(int Status) {
  if (Status == -1 || !WIFSIGNALED(Status)) return false;
  switch (WTERMSIG(Status)) {
    case SIGKILL:
    case SIGTERM:
    case SIGINT:
    case SIGHUP:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2: return true;
    default: return false;
  }
}

// The failure of a worker that ended in the middle of Doing ("Opening the
// document"): ended from outside, the worker's failure with Code; crashed,
// perhaps for want of the MemoryBytes it was given (0: no cap), a failure of
// the reading with Code.
TOutcome Ended(int32_t Code, const std::string& Doing, const TExchange& X, uint64_t MemoryBytes) {
  const std::string how = Doing + " ended abnormally" + EndedHow(X.Status);
  if (EndedFromOutside(X.Status)) return Failed(Code, how + ": the PDF worker was ended from outside" + X.Said, true);
  return Failed(Code, how +
                          (MemoryBytes > 0 ? Format(", perhaps it needs more than %llu MiB",
                                                    static_cast<unsigned long long>(MemoryBytes >> 20))
                                           : std::string()) +
                          X.Said);
}

// The failures that are the worker's, not the document's: Code with a text
// naming the program.
bool WorkerFailed(const TExchange& X, int32_t Code, TOutcome& Outcome) {
  switch (X.State) {
    case stStartFailed:
      Outcome = Failed(Code, "The PDF worker " + X.Path + " could not be started: " + X.Error, true);
      return true;
    case stNotAWorker:
      Outcome = Failed(Code, "The PDF worker " + X.Path + " did not answer as a worker" + EndedHow(X.Status) + X.Said,
                       true);
      return true;
    case stNoTurn:
      Outcome = Failed(Code, "No PDF worker became free within " + Seconds(gTurnSeconds.load()), true);
      return true;
    default: return false;
  }
}

TRequest RequestOf(uint32_t Kind, uint64_t MemoryBytes, double Seconds, const std::string& Password) {
  TRequest r{};
  r.Magic = kWireMagic;
  r.Kind = Kind;
  r.MemoryBytes = MemoryBytes;
  r.Seconds = Seconds;
  r.PasswordBytes = uint32_t(Password.size());
  return r;
}

// A request about the document of Shared.
TRequest RequestOf(uint32_t Kind, uint64_t MemoryBytes, double Seconds, const std::string& Password,
                   const TSharedBytes& Shared) {
  TRequest r = RequestOf(Kind, MemoryBytes, Seconds, Password);
  r.Document = Shared.Id();
  r.InFile = Shared.InFile() ? 1 : 0;
  return r;
}

uint32_t Get32(const uint8_t* At) {
  return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

// Whether Head is the header of a 24-bit BMP file of Bytes bytes within the
// largest rendering, as the worker writes it.
bool PictureHeadFits(const uint8_t* Head, uint64_t Bytes) {
  const int64_t width = int32_t(Get32(Head + 18)), height = int32_t(Get32(Head + 22));
  if (Head[0] != 'B' || Head[1] != 'M' || Get32(Head + 10) != TPicture::kHeadBytes || Get32(Head + 14) != 40 ||
      width < 1 || height < 1 || (Get32(Head + 26) & 0xFFFF) != 1 || (Get32(Head + 26) >> 16) != 24 ||
      Get32(Head + 30) != 0)
    return false;
  if (uint64_t(width) * uint64_t(height) > uint64_t(PdfMaxRenderPixels)) return false;
  const uint64_t stride = ((uint64_t(width) * 24 + 31) / 32) * 4;
  return Bytes == TPicture::kHeadBytes + stride * uint64_t(height);
}

}  // namespace

TRenderBounds RenderBounds() { return {gSeconds.load(), gMemoryBytes.load(), gAnswerSeconds.load()}; }

TRenderBounds SetRenderBounds(const TRenderBounds& Bounds) {
  const TRenderBounds before = RenderBounds();
  gSeconds = Bounds.Seconds;
  gMemoryBytes = Bounds.MemoryBytes;
  gAnswerSeconds = Bounds.AnswerSeconds;
  return before;
}

bool RenderMemoryLimited() {
#ifdef NEWVCL32_RENDER_SANITIZED
  return false;
#else
  return true;
#endif
}

TOpenBounds OpenBounds(uint64_t FileSize) {
  // Both the same whatever the file: what it holds is counted (the time is
  // a backstop), and what qpdf keeps follows its objects, not its bytes (a
  // size may be a hole). A sanitizer makes the library's own code several
  // times slower.
  (void)FileSize;
  const double seconds = kOpenSeconds * (RenderMemoryLimited() ? 1 : kSanitizedSlowdown);
  return {seconds, gOpenMemoryBytes.load()};
}

TSharedBytes::~TSharedBytes() {
  if (FFd >= 0) ::close(FFd);
}

namespace {

// Each document of the program its own identity: the worker keeps one
// document, and knows it by this when it comes again.
uint64_t NewDocumentId() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

void TSharedBytes::SetBytes(std::string Data) {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FData = std::move(Data);
  FSize = FData.size();
  FId = NewDocumentId();
  FFile = false;
  FRead = false;
}

bool TSharedBytes::SetFile(int Fd, uint64_t Size) {
  struct stat s;
  if (Fd < 0 || ::fstat(Fd, &s) != 0 || !S_ISREG(s.st_mode) || uint64_t(s.st_size) != Size) return false;
  // The worker opens the file anew, through /proc, so as to read it with an
  // offset of its own and without holding the lock once the caller is done.
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", Fd);
  const int probe = ::open(name, O_RDONLY | O_CLOEXEC);
  if (probe < 0) return false;
  ::close(probe);
  const int fd = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  if (FFd >= 0) ::close(FFd);
  FFd = fd;
  std::string().swap(FData);
  FSize = Size;
  FId = NewDocumentId();
  FFile = true;
  FRead = false;
  return true;
}

int TSharedBytes::Fd(std::string& Error) {
  if (FFd >= 0) return FFd;
  const int fd = ::memfd_create("pdf document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    Error = SystemText(errno);
    return -1;
  }
  size_t done = 0;
  while (done < FData.size()) {
    const ssize_t n = ::write(fd, FData.data() + done, FData.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error = SystemText(n < 0 ? errno : ENOSPC);
      ::close(fd);
      return -1;
    }
    done += size_t(n);
  }
  // The worker keeps what it read; nobody may change it after.
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  FFd = fd;
  return FFd;
}

const std::string& TSharedBytes::Bytes() {
  if (!FFile || FRead) return FData;
  std::string data(size_t(FSize), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(FFd, data.data() + done, data.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("The document's file could not be read whole");
    done += size_t(n);
  }
  FData = std::move(data);
  FRead = true;
  return FData;
}

void TSharedBytes::KeepBytes() {
  if (!FFile) return;
  Bytes();
  std::string data = std::move(FData);
  SetBytes(std::move(data));
}

TPicture::TPicture(int Fd, uint64_t Bytes, const uint8_t* Head) : FFd(Fd), FBytes(Bytes) {
  std::memcpy(FHead, Head, kHeadBytes);
}

void TPicture::Read(uint64_t At, void* To, size_t Count) const {
  if (At > FBytes || Count > FBytes - At) throw std::out_of_range("A read beyond the rendered page");
  auto* to = static_cast<uint8_t*>(To);
  if (At < kHeadBytes) {
    const size_t n = std::min<size_t>(Count, size_t(kHeadBytes - At));
    std::memcpy(to, FHead + At, n);
    to += n;
    At += n;
    Count -= n;
  }
  while (Count > 0) {
    const ssize_t n = ::pread(FFd, to, Count, off_t(At));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error("The PDF worker's picture of the page holds fewer bytes than its header says");
    to += n;
    At += uint64_t(n);
    Count -= size_t(n);
  }
}

TOutcome OpenInWorker(TSharedBytes& Shared, const std::string& Password, double& Pages) {
  Pages = 0;
  ++gOpenings;
  std::string error;
  const int fd = Shared.Fd(error);
  if (fd < 0) return Failed(pdfErrOpenInput, "The document cannot be handed to the PDF worker: " + error, true);
  const TOpenBounds bounds = OpenBounds(Shared.Size());
  const TExchange x = Exchange(RequestOf(kOpen, bounds.MemoryBytes, bounds.Seconds, Password, Shared), fd, Password,
                               bounds.Seconds, gAnswerSeconds.load(), bounds.MemoryBytes);
  TOutcome outcome;
  if (WorkerFailed(x, pdfErrOpenInput, outcome)) return outcome;
  switch (x.State) {
    case stDone: {
      Pages = x.Reply.Values[0];
      TOutcome done = Failed(x.Reply.Code, x.Text);
      // A worker that met its memory cap retires; the worker's other
      // refusals that are not the document's are these (worker.cpp).
      done.DocumentsOwn = x.Reply.Code != 0 && x.Reply.Retire == 0 &&
                          x.Text.rfind("Opening the document needs more than", 0) != 0 &&
                          x.Text != "The PDF worker cannot read the document" &&
                          x.Text != "The document's file changed while it was read";
      return done;
    }
    case stSilent:
      return Failed(pdfErrOpenInput, "The PDF worker did not answer within " + Seconds(gAnswerSeconds.load()), true);
    case stLate: return Failed(pdflimits::kCostRefusal, "Opening the document " + TimeNeeded(bounds.Seconds));
    case stStuck: return Stuck(pdfErrOpenInput, bounds.Seconds);
    case stSlow: return Slow(bounds.Seconds);
    case stEnded: return Ended(pdfErrOpenInput, "Opening the document", x, bounds.MemoryBytes);
    default: break;
  }
  return Failed(pdfErrOpenInput, "Opening the document ended without a readable result", true);
}

TOutcome RenderInWorker(TSharedBytes& Shared, const std::string& Password, int32_t PageNumber, double Dpi,
                        const TTakePicture& Take) {
  std::string error;
  const int fd = Shared.Fd(error);
  if (fd < 0) return Failed(pdfErrRender, "The document cannot be handed to the PDF worker: " + error, true);
  const TRenderBounds bounds = RenderBounds();
  const uint64_t memory = RenderMemoryLimited() ? bounds.MemoryBytes : 0;
  TRequest request = RequestOf(kRender, memory, bounds.Seconds, Password, Shared);
  request.Page = PageNumber;
  request.Dpi = Dpi;
  request.ContentBytes = gContentBytes.load();
  bool taken = false;
  std::string refusal;
  const TExchange x = Exchange(request, fd, Password, bounds.Seconds, bounds.AnswerSeconds, bounds.MemoryBytes,
                               [&](int Picture, uint64_t Bytes, const double*) {
                                 // The header, read once, must describe the
                                 // file the worker announced, and the file
                                 // hold it.
                                 uint8_t head[TPicture::kHeadBytes];
                                 struct stat s;
                                 ssize_t n;
                                 do n = ::pread(Picture, head, sizeof head, 0);
                                 while (n < 0 && errno == EINTR);
                                 if (n != ssize_t(sizeof head) || !PictureHeadFits(head, Bytes)) {
                                   refusal = "its picture's header does not match its size";
                                   return false;
                                 }
                                 if (::fstat(Picture, &s) != 0 || uint64_t(s.st_size) < Bytes) {
                                   refusal = "its picture holds fewer bytes than its header says";
                                   return false;
                                 }
                                 taken = true;
                                 Take(TPicture(Picture, Bytes, head));
                                 return true;
                               });
  const std::string page = std::to_string(PageNumber);
  TOutcome outcome;
  if (WorkerFailed(x, pdfErrRender, outcome)) return outcome;
  switch (x.State) {
    case stDone: break;
    case stSilent:
      return Failed(pdfErrRender, "The PDF renderer did not answer within " + Seconds(bounds.AnswerSeconds), true);
    case stLate:
      return Failed(pdflimits::kDrawingCostRefusal, "Rendering page " + page + " " + TimeNeeded(bounds.Seconds));
    case stStuck: return Stuck(pdfErrRender, bounds.Seconds);
    case stSlow: return Slow(bounds.Seconds);
    case stEnded: {
      // The worker crashed, was ended from outside, or ran out of memory
      // where poppler gives up instead of raising.
      std::string text = "Rendering page " + page + " ended abnormally" + EndedHow(x.Status);
      if (EndedFromOutside(x.Status))
        return Failed(pdfErrRender, text + ": the PDF worker was ended from outside" + x.Said, true);
      if (memory > 0)
        text += Format(", perhaps out of memory (the renderer may use %llu MiB)",
                       static_cast<unsigned long long>(memory >> 20));
      return Failed(pdfErrRender, text + x.Said);
    }
    default: return Failed(pdfErrRender, "Rendering page " + page + " ended without a readable result");
  }
  if (x.Reply.Code != 0) return Failed(x.Reply.Code, x.Text);
  if (!taken)
    return Failed(pdfErrRender, "Rendering page " + page + " ended without a readable result" +
                                    (refusal.empty() ? std::string() : ": " + refusal));
  return TOutcome();
}

TReadBounds ReadBounds(uint64_t FileSize, bool Image) {
  // Both grow with the file up to a ceiling (a size may be a hole).
  const uint64_t size = std::min(FileSize, uint64_t(kMaxDocumentBytes) * 2);
  const double seconds = std::min(kMaxReadSeconds, kReadSeconds + double(size) / double(kReadBytesPerSecond)) *
                         (RenderMemoryLimited() ? 1 : kSanitizedReadSlowdown);
  const uint64_t memory =
      Image ? kReadImageMemoryBytes : std::min(kReadImageMemoryBytes, kReadMemoryBytes + kOpenMemoryRatio * size);
  return {seconds, memory};
}

TReadBounds WriteBounds() {
  return {kWriteSeconds * (RenderMemoryLimited() ? 1 : kSanitizedReadSlowdown), gWriteMemoryBytes.load()};
}

TAnswer QueryInWorker(TSharedBytes& Shared, const std::string& Password, uint32_t Query, int32_t Page,
                      int32_t Image, bool Decodes, const TTakeBytes& Take) {
  TAnswer answer;
  auto refused = [&](const TOutcome& Outcome) {
    static_cast<TOutcome&>(answer) = Outcome;
    answer.Refused = true;
    return answer;
  };
  std::string error;
  const int fd = Shared.Fd(error);
  if (fd < 0) return refused(Failed(pdfErrOpenInput, "The document cannot be handed to the PDF worker: " + error, true));
  const TReadBounds bounds = ReadBounds(Shared.Size(), Decodes);
  TRequest request = RequestOf(kQuery, bounds.MemoryBytes, bounds.Seconds, Password, Shared);
  request.Query = Query;
  request.Page = Page;
  request.Image = Image;
  bool short_ = false, taken = false;
  TTakeFile take;
  if (Take)
    take = [&](int File, uint64_t Bytes, const double* Values) {
      // The file must hold what the worker announced before anything reads it.
      struct stat s;
      if (::fstat(File, &s) != 0 || uint64_t(s.st_size) < Bytes) {
        short_ = true;
        return false;
      }
      Take(File, Bytes, Values);
      taken = true;
      return true;
    };
  const TExchange x =
      Exchange(request, fd, Password, bounds.Seconds, gAnswerSeconds.load(), bounds.MemoryBytes, take);
  TOutcome outcome;
  if (WorkerFailed(x, pdfErrOpenInput, outcome)) return refused(outcome);
  switch (x.State) {
    case stDone: break;
    case stSilent:
      return refused(
          Failed(pdfErrOpenInput, "The PDF worker did not answer within " + Seconds(gAnswerSeconds.load()), true));
    case stLate:
      return refused(Failed(pdflimits::kCostRefusal, "Reading the document " + TimeNeeded(bounds.Seconds)));
    case stStuck: return refused(Stuck(pdfErrOpenInput, bounds.Seconds));
    case stSlow:
      // Not a refusal of the document: the file may come faster next time.
      static_cast<TOutcome&>(answer) = Slow(bounds.Seconds);
      return answer;
    case stEnded: return refused(Ended(pdfErrOpenInput, "Reading the document", x, bounds.MemoryBytes));
    default:
      return refused(Failed(pdfErrOpenInput, "Reading the document ended without a readable result", true));
  }
  // An answer that announced bytes the caller did not get is no answer: a
  // cut file, or none sent. The worker was ended; the next one answers anew.
  if (Take && x.Reply.Code == 0 && x.Reply.PictureBytes > 0 && !taken) {
    static_cast<TOutcome&>(answer) = Failed(pdfErrDamaged, short_ ? "The PDF worker's answer holds fewer bytes than it says"
                                                                  : "The PDF worker's answer came without its bytes");
    return answer;
  }
  answer.Code = x.Reply.Code;
  answer.Text = x.Text;
  std::copy(std::begin(x.Reply.Values), std::end(x.Reply.Values), answer.Values);
  answer.Refused = answer.Values[kRefusedValue] != 0;
  return answer;
}

// The package goes to the worker, and the written document comes back, as a
// stream on a socket of their own, not in memory files: a program whose
// files may not grow (a file size limit) can still write a document to the
// limit of the file it writes. A thread here sends the package and then
// takes what the worker sends back, until the worker closes its end (it
// does before its reply) or ends.
TOutcome WriteInWorker(const std::string& Package, const std::string& Password, std::string& Written,
                       const TSharedBytes* Loaded) {
  Written.clear();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return Failed(pdfErrOpenInput, "The document cannot be handed to the PDF worker: " + SystemText(errno), true);
  bool tooLarge = false;
  std::thread carrier([&, here = ends[0]] {
    size_t sent = 0;
    while (sent < Package.size()) {
      const ssize_t n = ::send(here, Package.data() + sent, Package.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += size_t(n);
    }
    ::shutdown(here, SHUT_WR);
    char piece[1 << 16];
    for (;;) {
      const ssize_t n = ::recv(here, piece, sizeof piece, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (Written.size() + size_t(n) > kMaxDocumentBytes) {
        tooLarge = true;
        break;
      }
      Written.append(piece, size_t(n));
    }
  });
  const TReadBounds bounds = WriteBounds();
  TExchange x;
  try {
    TRequest request = RequestOf(kWrite, bounds.MemoryBytes, bounds.Seconds, Password);
    if (Loaded) request.Document = Loaded->Id();
    x = Exchange(request, ends[1], Password, bounds.Seconds, gAnswerSeconds.load(), bounds.MemoryBytes);
  } catch (...) {
    ::close(ends[1]);
    ::shutdown(ends[0], SHUT_RDWR);
    carrier.join();
    ::close(ends[0]);
    throw;
  }
  // A worker that answered sent its document before its reply, and one that
  // did not is stopped: what it sent is still read, and nothing more waited
  // for.
  ::close(ends[1]);
  ::shutdown(ends[0], SHUT_RDWR);
  carrier.join();
  ::close(ends[0]);
  // The worker's failures while writing say nothing of the document's
  // structure: they are the input's (401), never 409.
  TOutcome outcome;
  if (WorkerFailed(x, pdfErrOpenInput, outcome)) return outcome;
  switch (x.State) {
    case stDone: break;
    case stSilent:
      return Failed(pdfErrOpenInput, "The PDF worker did not answer within " + Seconds(gAnswerSeconds.load()), true);
    case stLate: return Failed(pdflimits::kCostRefusal, "Writing the document " + TimeNeeded(bounds.Seconds));
    case stStuck: return Stuck(pdfErrOpenInput, bounds.Seconds);
    case stSlow: return Slow(bounds.Seconds);
    case stEnded: return Ended(pdfErrOpenInput, "Writing the document", x, bounds.MemoryBytes);
    default: return Failed(pdfErrOpenInput, "Writing the document ended without a readable result", true);
  }
  if (x.Reply.Code != 0) {
    Written.clear();
    return Failed(x.Reply.Code, x.Text);
  }
  // The reply says how many bytes it sent: all of them came, and no more.
  const double announced = x.Reply.Values[0];
  if (tooLarge || !(announced >= 1 && announced <= double(kMaxDocumentBytes)) || double(Written.size()) != announced) {
    Written.clear();
    return Failed(pdfErrOpenInput, "The PDF worker's document is not the one it announced", true);
  }
  return TOutcome();
}

void SetTrial(TTrial Trial) { gTrial = Trial; }

uint64_t SetWriteMemoryBytes(uint64_t Bytes) { return gWriteMemoryBytes.exchange(Bytes); }

std::vector<pid_t> IdleWorkers() { return Pool().Pids(); }

void StopIdleWorkers() { Pool().StopAll(); }

uint64_t SetDrawingContentBytes(uint64_t Bytes) {
  return gContentBytes.exchange(Bytes < pdflimits::kMaxContentBytes ? Bytes : 0);
}

uint64_t SetOpenMemoryBytes(uint64_t Bytes) {
  return gOpenMemoryBytes.exchange(Bytes != 0 && Bytes < kMaxOpenMemoryBytes ? Bytes : kMaxOpenMemoryBytes);
}

uint64_t OpeningsAsked() { return gOpenings.load(); }

}  // namespace pdfrender
}  // namespace newvcl32
