// Page rendering in a child process: poppler has no way to stop a drawing
// that runs for hours or grows without end, so it draws in a forked copy of
// this process, which is killed at a deadline and may take only so much
// memory; what it drew comes back through a pipe.
//
//   RenderBounds, SetRenderBounds, RenderMemoryLimited   the bounds in force
//   CameNearMemoryLimit  in the child: whether a block may have been refused
//   TRenderReply        what the child sends: a picture or a failure
//   RenderInChild       runs a rendering in a child within the bounds
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <system_error>

#include "formats/PdfComponent.h"
#include "formats/PdfRenderChild.h"
#include "platform/Exceptions.h"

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
uint64_t gChildAddressLimit = 0;  // in the child: its address-space limit
std::atomic<uint64_t> gMemoryBytes{kRenderMemoryBytes};

constexpr uint32_t kMagic = 0x52445046;  // "FPDR"
constexpr uint64_t kMaxTextBytes = uint64_t(1) << 20;

// What precedes the payload on the pipe: the pixels of a picture (Code 0) or
// the text of a failure.
struct THeader {
  uint32_t Magic;
  int32_t Code;
  int32_t Width, Height;
  uint64_t Stride;
  uint64_t Length;
};

// The child's side: writes whole buffers, through EINTR and partial writes;
// false once the parent is gone (SIGPIPE is ignored in the child).
bool WriteAll(int Fd, const void* Data, size_t Size) {
  const char* p = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t n = ::write(Fd, p, Size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    Size -= size_t(n);
  }
  return true;
}

class TPipeReply : public TRenderReply {
public:
  explicit TPipeReply(int Fd) : FFd(Fd) {}
  void Picture(int32_t Width, int32_t Height, size_t Stride, const void* Data) override {
    const THeader header{kMagic, 0, Width, Height, Stride, uint64_t(Stride) * uint64_t(Height)};
    Send(header, Data);
  }
  void Failure(int32_t Code, const std::string& Text) override {
    const THeader header{kMagic, Code == 0 ? pdfErrRender : Code, 0, 0, 0,
                         std::min<uint64_t>(Text.size(), kMaxTextBytes)};
    Send(header, Text.data());
  }
  bool Sent = false, Ok = false;

private:
  void Send(const THeader& Header, const void* Data) {
    if (Sent) return;
    Sent = true;
    Ok = WriteAll(FFd, &Header, sizeof Header) && WriteAll(FFd, Data, size_t(Header.Length));
  }
  int FFd;
};

// The child: only renders and leaves through _exit, so that none of the
// parent's exit handlers, static destructors or leak checks run in it.
[[noreturn]] void RunChild(int Fd, pid_t Parent, uint64_t AddressLimit, const std::function<void(TRenderReply&)>& Render) {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  // Gone with the parent, whatever ends it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != Parent) _exit(2);
  // No core file of a rendering that crashed or ran out of memory.
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (AddressLimit > 0) {
    struct rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && (as.rlim_cur == RLIM_INFINITY || as.rlim_cur > AddressLimit)) {
      as.rlim_cur = rlim_t(AddressLimit);
      if (setrlimit(RLIMIT_AS, &as) == 0) gChildAddressLimit = AddressLimit;
    }
  }
  int status = 3;
  try {
    TPipeReply reply(Fd);
    Render(reply);
    if (!reply.Sent) reply.Failure(pdfErrRender, "The page cannot be rendered");
    status = reply.Ok ? 0 : 3;
  } catch (...) {
    status = 4;
  }
  _exit(status);
}

// The start of a file of /proc/self, at most Size - 1 bytes; empty when
// it cannot be read.
size_t ReadProc(const char* Name, char* Text, size_t Size) {
  const int fd = ::open(Name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t got = 0;
  while (got + 1 < Size) {
    const ssize_t n = ::read(fd, Text + got, Size - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  Text[got] = '\0';
  return got;
}

// This process's address space in bytes (0 when unknown).
uint64_t AddressSpace() {
  char text[64];
  if (ReadProc("/proc/self/statm", text, sizeof text) == 0) return 0;
  return uint64_t(std::strtoull(text, nullptr, 10)) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The largest address space this process has had (0 when unknown).
uint64_t PeakAddressSpace() {
  char text[4096];
  if (ReadProc("/proc/self/status", text, sizeof text) == 0) return 0;
  const char* peak = std::strstr(text, "VmPeak:");
  return peak ? uint64_t(std::strtoull(peak + 7, nullptr, 10)) * 1024 : 0;
}

using TClock = std::chrono::steady_clock;

// Waits for the child's end until Deadline; false when it has not ended.
// Status is -1 when the child was reaped by someone else (SIGCHLD ignored).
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
      ::poll(nullptr, 0, 5);
    }
  }
}

void Kill(pid_t Pid) {
  ::kill(Pid, SIGKILL);
  int status;
  while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
}

TRendered Failed(int32_t Code, std::string Text) {
  TRendered r;
  r.Code = Code;
  r.Text = std::move(Text);
  return r;
}

// Reads the child's reply until Deadline: the header, then its payload.
class TReader {
public:
  TReader(int Fd, pid_t Pid) : FFd(Fd), FPid(Pid) {}
  enum TState { Complete, Broken, Late, Ended };
  // Complete: the whole reply is in Out; Ended: the child ended (reaped, its
  // status in Status, -1 when unknown) before its reply was whole.
  TState Run(TClock::time_point Deadline, TRendered& Out, int& Status) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
      if (left <= 0) return Late;
      // In slices: a process forked by another thread meanwhile may hold the
      // pipe's other end, so no end of file comes when the child ends; its
      // end is looked at between the slices.
      struct pollfd p = {FFd, POLLIN, 0};
      const int ready = ::poll(&p, 1, int(std::min<long long>(left, 100)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Broken;
      }
      if (ready == 0) {
        if (!HasEnded(Status)) continue;
        // Whatever it wrote before it ended is in the pipe.
        for (;;) {
          struct pollfd q = {FFd, POLLIN, 0};
          const int more = ::poll(&q, 1, 0);
          if (more < 0 && errno == EINTR) continue;
          if (more <= 0) return TState::Ended;
          const TStep step = ReadSome(Out);
          if (step == EndOfFile) return TState::Ended;
          if (step != Partial) return step == Whole ? Complete : Broken;
        }
      }
      const TStep step = ReadSome(Out);
      if (step == Whole) return Complete;
      if (step == Invalid) return Broken;
      if (step == EndOfFile) {
        // No writer is left: the child has ended or is ending.
        if (!Reap(FPid, Deadline, Status)) return Late;
        Reaped = true;
        return TState::Ended;
      }
    }
  }
  bool Reaped = false;

private:
  enum TStep { Partial, Whole, Invalid, EndOfFile };

  bool HasEnded(int& Status) {
    const pid_t got = ::waitpid(FPid, &Status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR)) return false;
    if (got < 0) Status = -1;
    Reaped = true;
    return true;
  }

  TStep ReadSome(TRendered& Out) {
    char* target;
    size_t want;
    if (FGot < sizeof FHeader) {
      target = reinterpret_cast<char*>(&FHeader) + FGot;
      want = sizeof FHeader - FGot;
    } else {
      target = FPayload.data() + (FGot - sizeof FHeader);
      want = size_t(FHeader.Length) - (FGot - sizeof FHeader);
    }
    const ssize_t n = ::read(FFd, target, want);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? Partial : Invalid;
    if (n == 0) return EndOfFile;
    FGot += size_t(n);
    if (FGot == sizeof FHeader) {
      if (!HeaderSound()) return Invalid;
      FPayload.resize(size_t(FHeader.Length));
    }
    if (FGot < sizeof FHeader || FGot < sizeof FHeader + FHeader.Length) return Partial;
    Out.Code = FHeader.Code;
    if (FHeader.Code == 0) {
      Out.Width = FHeader.Width;
      Out.Height = FHeader.Height;
      Out.Stride = size_t(FHeader.Stride);
      Out.Pixels = std::move(FPayload);
    } else {
      Out.Text = std::move(FPayload);
    }
    return Whole;
  }

  // A picture no larger than the largest rendering, rows of 3 bytes a pixel
  // at least; a failure's text of at most kMaxTextBytes.
  bool HeaderSound() const {
    const THeader& h = FHeader;
    if (h.Magic != kMagic) return false;
    if (h.Code != 0) return h.Length <= kMaxTextBytes;
    if (h.Width < 1 || h.Height < 1) return false;
    if (uint64_t(h.Width) * uint64_t(h.Height) > uint64_t(PdfMaxRenderPixels)) return false;
    if (h.Stride < uint64_t(h.Width) * 3 || h.Stride > uint64_t(h.Width) * 4 + 4) return false;
    return h.Length == h.Stride * uint64_t(h.Height);
  }

  int FFd;
  pid_t FPid;
  THeader FHeader{};
  size_t FGot = 0;
  std::string FPayload;
};

std::string Seconds(double S) { return Format("%g second%s", S, S == 1 ? "" : "s"); }

}  // namespace

TRenderBounds RenderBounds() { return {gSeconds.load(), gMemoryBytes.load()}; }

TRenderBounds SetRenderBounds(const TRenderBounds& Bounds) {
  const TRenderBounds before = RenderBounds();
  gSeconds = Bounds.Seconds;
  gMemoryBytes = Bounds.MemoryBytes;
  return before;
}

bool CameNearMemoryLimit(uint64_t Block) {
  if (gChildAddressLimit == 0) return false;
  const uint64_t peak = PeakAddressSpace();
  return peak == 0 || peak + Block > gChildAddressLimit;
}

bool RenderMemoryLimited() {
#ifdef NEWVCL32_RENDER_SANITIZED
  return false;
#else
  return true;
#endif
}

TRendered RenderInChild(int32_t PageNumber, const std::function<void(TRenderReply&)>& Render) {
  const TRenderBounds bounds = RenderBounds();
  const uint64_t memory = RenderMemoryLimited() ? bounds.MemoryBytes : 0;
  uint64_t addressLimit = 0;
  if (memory > 0) {
    const uint64_t now = AddressSpace();
    if (now > 0) addressLimit = now + memory;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Failed(pdfErrRender, "The renderer could not be started: " + std::system_category().message(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return Failed(pdfErrRender, "The renderer could not be started: " + std::system_category().message(error));
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], parent, addressLimit, Render);
  }
  ::close(fds[1]);
  // Fewer, larger hand-overs of a picture of many megabytes.
  ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  const double seconds = std::isfinite(bounds.Seconds) ? std::min(std::max(bounds.Seconds, 0.0), 1e7) : 1e7;
  const TClock::time_point deadline =
      TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
  TRendered result;
  TReader reader(fds[0], pid);
  int status = 0;
  TReader::TState state;
  bool noMemory = false;
  try {
    state = reader.Run(deadline, result, status);
  } catch (const std::bad_alloc&) {
    state = TReader::Broken;
    noMemory = true;
  }
  ::close(fds[0]);
  const std::string page = std::to_string(PageNumber);
  if (state == TReader::Complete) {
    // The reply is whole; the child is leaving through _exit.
    if (!reader.Reaped && !Reap(pid, deadline, status)) state = TReader::Late;
    else if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return result;
    else state = TReader::Ended;
  }
  if (state == TReader::Late) {
    Kill(pid);
    return Failed(pdfErrRenderTooLarge, "Rendering page " + page + " took longer than " + Seconds(bounds.Seconds));
  }
  if (state == TReader::Broken) {
    if (!reader.Reaped) Kill(pid);
    return Failed(pdfErrRender, noMemory ? "Not enough memory to render the page"
                                         : "Rendering page " + page + " ended without a readable result");
  }
  // The child crashed, was killed, or ran out of memory where poppler gives
  // up instead of raising.
  std::string text = "Rendering page " + page + " ended abnormally";
  if (status != -1 && WIFSIGNALED(status))
    text += Format(" (signal %d)", WTERMSIG(status));
  else if (status != -1 && WIFEXITED(status))
    text += Format(" (exit code %d)", WEXITSTATUS(status));
  if (addressLimit > 0)
    text += Format(", perhaps out of memory (the renderer may use %llu MiB)",
                   static_cast<unsigned long long>(memory >> 20));
  return Failed(pdfErrRender, text);
}

}  // namespace pdfrender
}  // namespace newvcl32
