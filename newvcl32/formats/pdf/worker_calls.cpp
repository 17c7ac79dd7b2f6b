// The caller's side of the PDF worker (formats/pdf/PdfWorker.h): workers are
// started by exec, never forked from this process (whose other threads may
// hold locks a forked copy would inherit held), kept in a small pool between
// requests, and stopped at their deadlines.
//
//   RenderBounds, SetRenderBounds, RenderMemoryLimited, OpenBounds
//   TSharedBytes
//   WorkerPath        where the worker program is found
//   TPool             the idle workers, shared by the threads
//   Exchange          one request to a worker, within its deadlines
//   OpenInWorker, RenderInWorker   the requests, their failures as texts
//   ReadBounds, QueryInWorker      the questions about a loaded document
//   SetTrial, IdleWorkers          for the tests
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
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>

#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfWorker.h"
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
std::atomic<int32_t> gTrial{trNone};

// At most this many idle workers are kept.
constexpr size_t kMaxIdle = 4;

std::string SystemText(int Error) { return std::system_category().message(Error); }

std::string Seconds(double S) { return Format("%g second%s", S, S == 1 ? "" : "s"); }

// The worker program: named by NEWVCL32_PDF_WORKER, else beside the running
// program, else where the build put it.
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

struct TWorker {
  pid_t Pid = -1;
  int Fd = -1;
};

using TClock = std::chrono::steady_clock;

TClock::time_point After(double S) {
  const double s = std::isfinite(S) ? std::min(std::max(S, 0.0), 1e7) : 1e7;
  return TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(s));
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
int Stop(TWorker& W) {
  int status = -1;
  if (W.Fd >= 0) ::close(W.Fd);
  W.Fd = -1;
  if (W.Pid > 0) {
    // One that was told to leave or whose socket closed goes by itself.
    if (!Reap(W.Pid, After(0.2), status)) {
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
  return status;
}

void Kill(TWorker& W) {
  if (W.Pid > 0) ::kill(W.Pid, SIGKILL);
  Stop(W);
}

bool Spawn(TWorker& W, std::string& Error) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    Error = SystemText(errno);
    return false;
  }
  static const std::string path = WorkerPath();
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
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char arg0[] = "newvcl32_pdf_worker", arg1[] = "--pdf-worker", arg2[] = "3";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(sv[1]);
  if (error != 0) {
    ::close(sv[0]);
    Error = path + ": " + SystemText(error);
    return false;
  }
  W.Pid = pid;
  W.Fd = sv[0];
  return true;
}

// The idle workers. A worker is taken by one request at a time; one that
// ended meanwhile is reaped here and not handed out.
class TPool {
public:
  bool Take(TWorker& W) {
    std::lock_guard<std::mutex> lock(FMutex);
    while (!FIdle.empty()) {
      W = FIdle.back();
      FIdle.pop_back();
      // Not ended, or reaped by the system (SIGCHLD ignored): a send to
      // one that ended fails, and a new one is started then.
      int status;
      const pid_t got = ::waitpid(W.Pid, &status, WNOHANG);
      if (got == 0 || (got < 0 && errno == ECHILD)) return true;
      ::close(W.Fd);
    }
    return false;
  }
  void Give(TWorker& W) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FIdle.size() < kMaxIdle) {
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

enum TReceived { rcGot, rcLate, rcClosed, rcBroken };

// One reply until Deadline; a memory file sent with it in PictureFd.
TReceived Receive(int Fd, TClock::time_point Deadline, TReply& Reply, std::string& Text, int& PictureFd) {
  PictureFd = -1;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (left <= 0) return rcLate;
    struct pollfd p = {Fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return rcBroken;
    if (ready <= 0) continue;
    std::string buffer(sizeof(TReply) + kMaxWireText, '\0');
    bool truncated = false;
    int fd = -1;
    const ssize_t n = ReceiveMessage(Fd, buffer, fd, truncated);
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

enum TState { stDone, stStartFailed, stSilent, stLate, stEnded, stBroken };

struct TExchange {
  TState State = stBroken;
  int Status = -1;  // the ended worker's
  std::string Error;
  TReply Reply{};
  std::string Text;
  int PictureFd = -1;
};

// One request: a worker takes it up within AnswerSeconds and answers within
// Seconds after that. An idle worker found gone (killed meanwhile) is
// replaced by a new one without the caller noticing.
TExchange Exchange(const TRequest& Request, int DocumentFd, const std::string& Password, double Seconds,
                   double AnswerSeconds, const TTakePicture& Take = nullptr) {
  TExchange x;
  for (int attempt = 0;; ++attempt) {
    TWorker w;
    const bool reused = attempt == 0 && Pool().Take(w);
    if (!reused && !Spawn(w, x.Error)) {
      x.State = stStartFailed;
      return x;
    }
    TReply ack{};
    std::string text;
    int fd = -1;
    TReceived got = rcClosed;
    if (SendRequest(w.Fd, Request, Password, DocumentFd)) {
      got = Receive(w.Fd, After(AnswerSeconds), ack, text, fd);
      if (fd >= 0) ::close(fd);
      if (got == rcGot && ack.Kind != kAck) got = rcBroken;
    }
    if (got == rcClosed && reused) {
      Stop(w);
      continue;
    }
    // A worker that ended is reaped, one that did not answer in time or
    // answered nonsense is killed; Late names what it was late for.
    auto ended = [&](TReceived How, TState Late) {
      if (How == rcClosed) {
        x.Status = Stop(w);
        x.State = stEnded;
      } else {
        Kill(w);
        x.State = How == rcLate ? Late : stBroken;
      }
      return x;
    };
    if (got != rcGot) return ended(got, stSilent);
    got = Receive(w.Fd, After(Seconds), x.Reply, x.Text, x.PictureFd);
    if (got == rcGot && x.Reply.Kind != kResult) got = rcBroken;
    if (got == rcGot) {
      x.State = stDone;
      // The picture is read before the worker writes another.
      std::exception_ptr raised;
      if (Take && x.Reply.Code == 0 && x.PictureFd >= 0) {
        try {
          Take(x.PictureFd, x.Reply.PictureBytes);
        } catch (...) {
          raised = std::current_exception();
        }
      }
      if (x.PictureFd >= 0) ::close(x.PictureFd);
      x.PictureFd = -1;
      if (x.Reply.Retire) Stop(w);
      else Pool().Give(w);
      if (raised) std::rethrow_exception(raised);
      return x;
    }
    if (x.PictureFd >= 0) ::close(x.PictureFd);
    x.PictureFd = -1;
    return ended(got, stLate);
  }
}

std::string EndedHow(int Status) {
  if (Status != -1 && WIFSIGNALED(Status)) return Format(" (signal %d)", WTERMSIG(Status));
  if (Status != -1 && WIFEXITED(Status)) return Format(" (exit code %d)", WEXITSTATUS(Status));
  return std::string();
}

TOutcome Failed(int32_t Code, std::string Text) {
  TOutcome r;
  r.Code = Code;
  r.Text = std::move(Text);
  return r;
}

TRequest RequestOf(uint32_t Kind, uint64_t MemoryBytes, double Seconds, const std::string& Password) {
  TRequest r{};
  r.Magic = kWireMagic;
  r.Kind = Kind;
  r.MemoryBytes = MemoryBytes;
  r.Seconds = Seconds;
  r.Trial = gTrial.load();
  r.PasswordBytes = uint32_t(Password.size());
  return r;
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
  // A sanitizer makes the library's own code several times slower.
  const double seconds =
      (kOpenSeconds + double(FileSize / kOpenBytesPerSecond)) * (RenderMemoryLimited() ? 1 : kSanitizedSlowdown);
  return {seconds, kOpenMemoryBytes + kOpenMemoryRatio * FileSize};
}

TSharedBytes::~TSharedBytes() {
  if (FFd >= 0) ::close(FFd);
}

int TSharedBytes::Fd(const std::string& Data, std::string& Error) {
  if (FFd >= 0) return FFd;
  const int fd = ::memfd_create("pdf document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    Error = SystemText(errno);
    return -1;
  }
  size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = ::write(fd, Data.data() + done, Data.size() - done);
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

TOutcome OpenInWorker(const std::string& Data, TSharedBytes& Shared, const std::string& Password) {
  std::string error;
  const int fd = Shared.Fd(Data, error);
  if (fd < 0) return Failed(pdfErrOpenInput, "The document cannot be handed to the PDF worker: " + error);
  const TOpenBounds bounds = OpenBounds(Data.size());
  const TExchange x = Exchange(RequestOf(kOpen, bounds.MemoryBytes, bounds.Seconds, Password), fd, Password,
                               bounds.Seconds, gAnswerSeconds.load());
  const std::string needs = Format("needs more than %llu MiB", static_cast<unsigned long long>(bounds.MemoryBytes >> 20));
  switch (x.State) {
    case stDone: return Failed(x.Reply.Code, x.Text);
    case stStartFailed: return Failed(pdfErrOpenInput, "The PDF worker could not be started: " + x.Error);
    case stSilent:
      return Failed(pdfErrOpenInput, "The PDF worker did not answer within " + Seconds(gAnswerSeconds.load()));
    case stLate: return Failed(pdfErrDamaged, "Opening the document took longer than " + Seconds(bounds.Seconds));
    case stEnded:
      return Failed(pdfErrDamaged, "Opening the document ended abnormally" + EndedHow(x.Status) +
                                       (bounds.MemoryBytes > 0 ? ", perhaps it " + needs : std::string()));
    case stBroken: break;
  }
  return Failed(pdfErrDamaged, "Opening the document ended without a readable result");
}

TOutcome RenderInWorker(const std::string& Data, TSharedBytes& Shared, const std::string& Password,
                        int32_t PageNumber, double Dpi, const TTakePicture& Take) {
  std::string error;
  const int fd = Shared.Fd(Data, error);
  if (fd < 0) return Failed(pdfErrRender, "The renderer could not be started: " + error);
  const TRenderBounds bounds = RenderBounds();
  const uint64_t memory = RenderMemoryLimited() ? bounds.MemoryBytes : 0;
  TRequest request = RequestOf(kRender, memory, bounds.Seconds, Password);
  request.Page = PageNumber;
  request.Dpi = Dpi;
  bool taken = false;
  const TExchange x = Exchange(request, fd, Password, bounds.Seconds, bounds.AnswerSeconds,
                               [&](int Picture, uint64_t Bytes) {
                                 struct stat s;
                                 // A BMP file no larger than the largest rendering.
                                 if (Bytes < 54 || Bytes > uint64_t(PdfMaxRenderPixels) * 4 + 1024 ||
                                     ::fstat(Picture, &s) != 0 || uint64_t(s.st_size) < Bytes)
                                   return;
                                 taken = true;
                                 Take(Picture, Bytes);
                               });
  const std::string page = std::to_string(PageNumber);
  switch (x.State) {
    case stDone: break;
    case stStartFailed: return Failed(pdfErrRender, "The renderer could not be started: " + x.Error);
    case stSilent:
      return Failed(pdfErrRender, "The PDF renderer did not answer within " + Seconds(bounds.AnswerSeconds));
    case stLate:
      return Failed(pdfErrRenderTooLarge, "Rendering page " + page + " took longer than " + Seconds(bounds.Seconds));
    case stEnded: {
      // The worker crashed, was killed, or ran out of memory where poppler
      // gives up instead of raising.
      std::string text = "Rendering page " + page + " ended abnormally" + EndedHow(x.Status);
      if (memory > 0)
        text += Format(", perhaps out of memory (the renderer may use %llu MiB)",
                       static_cast<unsigned long long>(memory >> 20));
      return Failed(pdfErrRender, text);
    }
    case stBroken: return Failed(pdfErrRender, "Rendering page " + page + " ended without a readable result");
  }
  if (x.Reply.Code != 0) return Failed(x.Reply.Code, x.Text);
  if (!taken) return Failed(pdfErrRender, "Rendering page " + page + " ended without a readable result");
  return TOutcome();
}

TReadBounds ReadBounds(uint64_t FileSize, bool Image) {
  const double seconds =
      (kReadSeconds + double(FileSize / kReadBytesPerSecond)) * (RenderMemoryLimited() ? 1 : kSanitizedSlowdown);
  return {seconds, (Image ? kReadImageMemoryBytes : kReadMemoryBytes) + kOpenMemoryRatio * FileSize};
}

TAnswer QueryInWorker(const std::string& Data, TSharedBytes& Shared, const std::string& Password, uint32_t Query,
                      int32_t Page, int32_t Image, bool Decodes, const TTakePicture& Take) {
  TAnswer answer;
  auto refused = [&](int32_t Code, const std::string& Text) {
    answer.Code = Code;
    answer.Text = Text;
    answer.Refused = true;
    return answer;
  };
  std::string error;
  const int fd = Shared.Fd(Data, error);
  if (fd < 0) return refused(pdfErrOpenInput, "The document cannot be handed to the PDF worker: " + error);
  const TReadBounds bounds = ReadBounds(Data.size(), Decodes);
  TRequest request = RequestOf(kQuery, bounds.MemoryBytes, bounds.Seconds, Password);
  request.Query = Query;
  request.Page = Page;
  request.Image = Image;
  const TExchange x = Exchange(request, fd, Password, bounds.Seconds, gAnswerSeconds.load(), Take);
  const std::string needs = Format("needs more than %llu MiB", static_cast<unsigned long long>(bounds.MemoryBytes >> 20));
  switch (x.State) {
    case stDone: break;
    case stStartFailed: return refused(pdfErrOpenInput, "The PDF worker could not be started: " + x.Error);
    case stSilent:
      return refused(pdfErrOpenInput, "The PDF worker did not answer within " + Seconds(gAnswerSeconds.load()));
    case stLate: return refused(pdfErrDamaged, "Reading the document took longer than " + Seconds(bounds.Seconds));
    case stEnded:
      return refused(pdfErrDamaged, "Reading the document ended abnormally" + EndedHow(x.Status) +
                                        (bounds.MemoryBytes > 0 ? ", perhaps it " + needs : std::string()));
    case stBroken: return refused(pdfErrDamaged, "Reading the document ended without a readable result");
  }
  answer.Code = x.Reply.Code;
  answer.Text = x.Text;
  std::copy(std::begin(x.Reply.Values), std::end(x.Reply.Values), answer.Values);
  answer.Refused = answer.Values[kRefusedValue] != 0;
  return answer;
}

void SetTrial(TTrial Trial) { gTrial = Trial; }

std::vector<pid_t> IdleWorkers() { return Pool().Pids(); }

}  // namespace pdfrender
}  // namespace newvcl32
