// The worker's side (formats/pdf/worker/PdfWorkerProgram.h): the requests served one after
// another, each under an address-space cap and a processor timer of its
// own; the last document opened kept, with qpdf's and poppler's objects, for
// the next request on the same bytes, known again without reading it: by
// its sealed memory file, or the caller's file by its identity and times.
//
//   AddressSpace, PeakAddressSpace   this process's, from /proc
//   TBase, TCap     the memory cap of one request: address space and heap,
//                   counted from the worker's size when the document was opened
//   TKept           the document kept between requests
//   MeaningOf, TDrawingMessages   what poppler's messages while it draws
//                   mean: a warning, or a picture that is not the page
//   SetProcessorTimer   the request's own bound on its processor time
//   TReadingCap     the cap while qpdf reads a file's structure
//   OpenDocument    qpdf's opening, as TPdfComponent::LoadFromStream's;
//                   the page count without qpdf's list of pages when it can
//   LowerCap        the request's cap brought down to what drawing needs
//   PageSides       a page's sides as poppler takes them, from qpdf's objects
//   RenderPage      the checks before drawing, poppler's drawing of the
//                   document as qpdf read it, the BMP
//   WatchCaller     the worker's end with its program
//   Disturb         what a test's trial asks of a page's picture
//   AnswerQuery     a question about the kept document (PdfQueries.h)
//   WriteDocument   a package of edits written (PdfEdits.h)
//   ServeWorker, NoteRefusedAllocation, CameNearMemoryLimit
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "formats/pdf/worker/PdfAsRead.h"
#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/worker/PdfFileSource.h"
#include "formats/pdf/worker/PdfDrawingChecks.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWire.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/worker/PdfWorkerProgram.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "formats/pdf/PdfQueries.h"
#include "platform/Exceptions.h"

namespace newvcl32 {
namespace pdfrender {

namespace {

std::atomic<bool> gRefused{false};
uint64_t gAddressLimit = 0;  // the cap of the request in hand; 0: none

// A worker whose largest address space lies this far above its present one
// leaves: the cap's near-miss test reads the largest, which must reflect
// the request in hand.
constexpr uint64_t kRetireSlackBytes = uint64_t(256) << 20;
// A page's file up to this size is kept for the next page (the caller reads
// it before it sends another request).
constexpr uint64_t kKeptPictureBytes = uint64_t(64) << 20;

// The start of a file of /proc/self, at most Size - 1 bytes; empty when
// it cannot be read. The file is opened once, in Fd, and read from its
// start each time: every request reads these, and a lookup under /proc
// costs more than the reading.
size_t ReadProc(const char* Name, int& Fd, char* Text, size_t Size) {
  if (Fd < 0) Fd = ::open(Name, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return 0;
  size_t got = 0;
  while (got + 1 < Size) {
    const ssize_t n = ::pread(Fd, Text + got, Size - 1 - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  Text[got] = '\0';
  return got;
}

// This process's address space in bytes (0 when unknown).
uint64_t AddressSpace() {
  static int fd = -1;
  char text[64];
  if (ReadProc("/proc/self/statm", fd, text, sizeof text) == 0) return 0;
  return uint64_t(std::strtoull(text, nullptr, 10)) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The largest address space this process has had (0 when unknown).
uint64_t PeakAddressSpace() {
  static int fd = -1;
  char text[4096];
  if (ReadProc("/proc/self/status", fd, text, sizeof text) == 0) return 0;
  const char* peak = std::strstr(text, "VmPeak:");
  return peak ? uint64_t(std::strtoull(peak + 7, nullptr, 10)) * 1024 : 0;
}

// The worker's size (address space, heap) from which a request's cap is
// counted.
struct TBase {
  uint64_t Address = 0;  // 0: the present size
  uint64_t Heap = 0;
};

// The soft address-space limit at Base (the present size when it has none)
// plus Bytes while it lives (none under a sanitizer or for 0), back to the
// hard limit after. The heap's cap likewise.
class TCap {
public:
  TCap(uint64_t Bytes, const TBase& Base) {
    gRefused = false;
    if (Bytes == 0) return;
    HeapCap() = (Base.Address != 0 ? Base.Heap : HeapHeld().load()) + Bytes;
    if (!RenderMemoryLimited()) return;
    const uint64_t now = Base.Address != 0 ? Base.Address : AddressSpace();
    struct rlimit as;
    if (now == 0 || ::getrlimit(RLIMIT_AS, &as) != 0) return;
    const uint64_t limit = now + Bytes;
    if (as.rlim_max != RLIM_INFINITY && as.rlim_max < limit) return;
    as.rlim_cur = rlim_t(limit);
    if (::setrlimit(RLIMIT_AS, &as) == 0) gAddressLimit = limit;
  }
  ~TCap() {
    HeapCap() = 0;
    if (gAddressLimit == 0) return;
    struct rlimit as;
    if (::getrlimit(RLIMIT_AS, &as) == 0) {
      as.rlim_cur = as.rlim_max;
      ::setrlimit(RLIMIT_AS, &as);
    }
    gAddressLimit = 0;
  }
  TCap(const TCap&) = delete;
  TCap& operator=(const TCap&) = delete;
};

// What one of poppler's messages while it draws means for the picture.
// poppler-cpp hands on the text alone ("error: ..." or "error (offset):
// ..."), not poppler's category, and the category would not tell either:
// poppler files a dropped image and an unknown operator alike as syntax
// errors, and a JPEG 2000 image it could not read as a warning. So the
// meaning is read from the text, by the classes below; every other message
// is a warning about what the page drew whole (an unknown or misplaced
// operator, operands too few or of the wrong type, a `Q` too many, a
// resource or font named but undefined, a colour space it replaced by its
// alternate, a ToUnicode entry, a stray character, an annotation without
// its rectangle, a glyph's bounding box, a font's weight or ligature): a
// reader that draws the page at all draws those the same.
enum TDrawingMessage {
  dmWarning,
  // Poppler lacked memory: it leaves out the bitmap, the decoded image or
  // the glyph it could not allocate.
  dmMemory,
  // An image poppler leaves out or draws only in part: its parameters
  // unusable, its picture's coding (JPEG, JPEG 2000, JBIG2, CCITT) not
  // decoded, an inline image cut short.
  // Stream data poppler could not decode (Flate, LZW, ASCIIHex, a filter it
  // does not know): the rest of that content or image is not drawn.
  // A font whose glyphs poppler cannot draw: no font made or found for it,
  // a Type 3 font without its glyph procedures; its text is not drawn.
  dmDropped
};

TDrawingMessage MeaningOf(const std::string& Message) {
  std::string lower = Message;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto has = [&](const char* Text) { return lower.find(Text) != std::string::npos; };
  // Not any "memory": a colour profile "read from memory" is a warning.
  if (has("out of memory") || has("alloc") || has("too much memory")) return dmMemory;
  static const char* const kDropped[] = {
      // images
      "bad image parameters", "unable to decode image", "unable to read header", "unable to create decoder",
      "unable to set decoder parameters", "end of file in inline image", "jpeg", "jpx", "jp2", "j2k",
      "soc marker", "jbig2", "ccittfax",
      // stream data
      "flate stream", "lzw stream", "asciihex stream", "unknown filter", "bad 'filter'", "bad filter name",
      // fonts
      "couldn't create a font", "couldn't find a font", "charprocs dictionary"};
  for (const char* text : kDropped)
    if (has(text)) return dmDropped;
  return dmWarning;
}

// Poppler's messages while the page is drawn: the first that says the
// picture is not the page, and the last of all (the text of a failure that
// gives no picture). Poppler reports through one process-wide function.
struct TDrawingMessages {
  std::string Last, Refusing;
  bool Memory = false;

  void Clear() { *this = TDrawingMessages(); }
  static void Capture(const std::string& Message, void* Closure) {
    if (!Closure) return;
    auto& messages = *static_cast<TDrawingMessages*>(Closure);
    messages.Last = Message;
    const TDrawingMessage meaning = MeaningOf(Message);
    if (meaning == dmMemory) messages.Memory = true;
    if (meaning != dmWarning && messages.Refusing.empty()) messages.Refusing = Message;
  }
};

// Poppler's Message without the "error: " or "error (offset): " it is
// given.
std::string Unprefixed(const std::string& Message) {
  if (Message.rfind("error", 0) != 0) return Message;
  const size_t colon = Message.find(": ");
  return colon == std::string::npos ? Message : Message.substr(colon + 2);
}

struct TPopplerMessages {
  explicit TPopplerMessages(TDrawingMessages& Target) {
    poppler::set_debug_error_function(TDrawingMessages::Capture, &Target);
  }
  ~TPopplerMessages() { poppler::set_debug_error_function(TDrawingMessages::Capture, nullptr); }
};

// A file the worker keeps is known again by its identity only once it has
// not changed for this long: a change after that is sure to give it another
// change time, however coarse the file system's clock.
constexpr double kSettledSeconds = 2;
// A file kept is let go after the worker has waited this long for a
// request: a worker waiting in the pool does not keep a file system busy.
constexpr int kKeptFileIdleMilliseconds = 10000;

// The document of the last request: its bytes (the caller's memory file,
// mapped, or the caller's file, read as needed), qpdf's objects once
// opened, poppler's once loaded. Poppler loads the page drawn last as qpdf
// wrote what it read of it (Written, WrittenPage): it draws exactly what the
// checks before drawing saw, never its own reading of the same bytes, and a
// page costs what the page uses, not the document.
struct TKept {
  const char* Bytes = nullptr;
  int File = -1;  // the caller's file, opened anew: an offset of our own, no lock
  size_t Size = 0;
  std::string Password;
  std::unique_ptr<QPDF> Document;
  // qpdf's list of the pages, once made (PagesListed); their number, known
  // before when the opening's walk of the tree could tell it (-1: unknown).
  std::vector<QPDFObjectHandle> Pages;
  bool PagesListed = false;
  int64_t PageCount = -1;
  std::string Written;
  int32_t WrittenPage = 0;  // the page Written holds, from 1; 0 for none
  std::unique_ptr<poppler::document> Poppler;
  // The component that answers questions about Document, made on the first.
  std::unique_ptr<TPdfDocument> Reader;
  // The worker's size once Document was opened, its share counted at most
  // as kOpenMemoryBytes: every later request's cap counts from it, so that
  // what a request keeps (objects qpdf read, the copy poppler draws from)
  // counts against the next ones, and a document that took more to open
  // leaves its requests that much less (PdfLimits.h's sum holds).
  TBase Opened;
  TBase Before;  // the worker's size before Document was opened

  void Reset() {
    Opened = TBase();
    Before = TBase();
    Reader.reset();
    Poppler.reset();
    std::string().swap(Written);
    WrittenPage = 0;
    Pages.clear();
    PagesListed = false;
    PageCount = -1;
    Document.reset();
    if (Bytes) ::munmap(const_cast<char*>(Bytes), Size);
    Bytes = nullptr;
    if (File >= 0) ::close(File);
    File = -1;
    Size = 0;
    Sealed = false;
    Settled = false;
    Id = 0;
  }

  // Whether the caller's file kept changed since it was taken (grown, cut
  // or written to): what was read from it meanwhile may be neither file's.
  bool FileChanged() const {
    struct stat s;
    return File >= 0 && (::fstat(File, &s) != 0 || size_t(s.st_size) != Size || !SameTime(s.st_mtim, Modified) ||
                         !SameTime(s.st_ctim, Changed));
  }

  // The memory file kept: a sealed one cannot change, and while its
  // mapping is kept its inode is not given to another file. The caller's
  // file kept: its identity and times as they were when it was opened.
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Sealed = false;
  struct timespec Modified {}, Changed {};
  bool Settled = false;
  uint64_t Id = 0;  // the caller's identity of the document

  // Takes the document of Fd, keeping what is open when it is the one kept
  // and the password the same; false when it cannot be read. A question
  // costs what it asks, not what the document weighs: the memory file
  // kept, sent again, is known by its identity; the caller's file by the
  // caller's identity of it, or, once settled, by its own. Any other memory
  // file is compared whole.
  bool Take(int Fd, bool InFile, const std::string& APassword, uint64_t AId) {
    struct stat s;
    if (::fstat(Fd, &s) != 0 || s.st_size < 0) return false;
    if (InFile) return S_ISREG(s.st_mode) && TakeFile(Fd, s, APassword, AId);
    const size_t size = size_t(s.st_size);
    constexpr int kFixed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const int seals = ::fcntl(Fd, F_GET_SEALS);
    const bool sealed = seals >= 0 && (seals & kFixed) == kFixed;
    if (Document && Bytes && Sealed && sealed && s.st_dev == Device && s.st_ino == Inode && size == Size &&
        APassword == Password) {
      Id = AId;
      return true;
    }
    const char* map = nullptr;
    if (size > 0) {
      void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, Fd, 0);
      if (m == MAP_FAILED) return false;
      map = static_cast<const char*>(m);
    }
    if ((Bytes || Size == 0) && File < 0 && Document && size == Size && APassword == Password &&
        (size == 0 || std::memcmp(map, Bytes, size) == 0)) {
      Id = AId;
      if (size == 0) return true;
      // The same bytes in another file: qpdf reads them where they are, so
      // the new file is mapped in the old one's place and known from now on
      // (a failed mapping may have lost the old one: the document goes).
      if (::mmap(const_cast<char*>(Bytes), size, PROT_READ, MAP_SHARED | MAP_FIXED, Fd, 0) != MAP_FAILED) {
        ::munmap(const_cast<char*>(map), size);
        Device = s.st_dev;
        Inode = s.st_ino;
        Sealed = sealed;
        return true;
      }
    }
    Reset();
    Bytes = map;
    Size = size;
    Password = APassword;
    Device = s.st_dev;
    Inode = s.st_ino;
    Sealed = sealed;
    Id = AId;
    return true;
  }

private:
  static bool SameTime(const struct timespec& A, const struct timespec& B) {
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
  }

  // The caller's file, which it holds the reader's lock on while it asks:
  // the one kept when nothing about it has changed and either the caller
  // says it is the same document or the file had settled when it was
  // opened (a file changed since has another change time then).
  bool TakeFile(int Fd, const struct stat& S, const std::string& APassword, uint64_t AId) {
    if (Document && File >= 0 && APassword == Password && S.st_dev == Device && S.st_ino == Inode &&
        size_t(S.st_size) == Size && SameTime(S.st_mtim, Modified) && SameTime(S.st_ctim, Changed) &&
        (AId == Id || Settled)) {
      Id = AId;
      return true;
    }
    Reset();
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", Fd);
    const int file = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat o;
    if (file < 0) return false;
    if (::fstat(file, &o) != 0 || o.st_dev != S.st_dev || o.st_ino != S.st_ino) {
      ::close(file);
      return false;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto settled = [&](const struct timespec& T) {
      return double(now.tv_sec - T.tv_sec) + double(now.tv_nsec - T.tv_nsec) * 1e-9 >= kSettledSeconds;
    };
    File = file;
    Size = size_t(S.st_size);
    Password = APassword;
    Device = S.st_dev;
    Inode = S.st_ino;
    Modified = S.st_mtim;
    Changed = S.st_ctim;
    Settled = settled(S.st_mtim) && settled(S.st_ctim);
    Id = AId;
    return true;
  }
};

struct TResult {
  int32_t Code = 0;
  std::string Text;
  int PictureFd = -1;
  bool KeptPicture = false;  // PictureFd stays open for the next page
  uint64_t PictureBytes = 0;
  double Values[4] = {};  // a question's answer
};

std::string Mebibytes(uint64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

// Ends this process (SIGPROF) once the request in hand has used Seconds of
// processor time and a few more: the caller counts the same time and stops
// the worker at the bound itself; this is for a caller that cannot. A
// negative Seconds takes the timer off.
void SetProcessorTimer(double Seconds) {
  struct itimerval timer = {};
  if (std::isfinite(Seconds) && Seconds >= 0) timer.it_value.tv_sec = time_t(std::ceil(std::min(Seconds, 1e6))) + 5;
  ::setitimer(ITIMER_PROF, &timer, nullptr);
}

// The cap of the request in hand brought down, while it lives, to what
// qpdf's reading of a file's structure (its cross-reference sections and
// streams) may take: kOpenMemoryBytes beyond the worker's size before it,
// within the request's own cap, which is back in force after. The page
// list made after that is paid for by its pages (counted), up to the
// request's cap. The sections are counted before qpdf reads them
// (pdflimits::CheckCrossReferenceSections); what else it reads then (an
// encryption dictionary in an object stream) is not, and a few bytes of
// file may ask gigabytes of it.
class TReadingCap {
public:
  TReadingCap() : FAddress(gAddressLimit), FHeap(HeapCap()) {
    if (FHeap != 0) HeapCap() = std::min(FHeap, HeapHeld().load() + pdflimits::kOpenMemoryBytes);
    const uint64_t now = AddressSpace();
    if (FAddress == 0 || now == 0 || now + pdflimits::kOpenMemoryBytes >= FAddress) return;
    Set(now + pdflimits::kOpenMemoryBytes);
  }
  ~TReadingCap() {
    if (FHeap != 0) HeapCap() = FHeap;
    if (FAddress != 0 && gAddressLimit != FAddress) Set(FAddress);
  }
  TReadingCap(const TReadingCap&) = delete;
  TReadingCap& operator=(const TReadingCap&) = delete;

private:
  static void Set(uint64_t Limit) {
    struct rlimit as;
    if (::getrlimit(RLIMIT_AS, &as) != 0) return;
    as.rlim_cur = rlim_t(Limit);
    if (::setrlimit(RLIMIT_AS, &as) == 0) gAddressLimit = Limit;
  }
  uint64_t FAddress, FHeap;
};

// qpdf opens the kept bytes as TPdfComponent::LoadFromStream does; Code 0
// when it opened. MemoryText is the failure when memory ran out, with
// CostCode. CountOnly asks for the page count alone (Kept.PageCount): qpdf's
// list of the pages (Kept.Pages) is made only when the opening's walk of
// the tree could not tell its length, and otherwise by the first request
// that needs the pages; every other request has the list made.
void OpenDocument(TKept& Kept, const std::string& MemoryText, TResult& Result,
                  int32_t CostCode = pdflimits::kCostRefusal, bool CountOnly = false) {
  if (Kept.Document && (Kept.PagesListed || CountOnly)) return;
  try {
    if (!Kept.Document) {
      Kept.Before = TBase{AddressSpace(), HeapHeld().load()};
      auto document = std::make_unique<QPDF>();
      document->setSuppressWarnings(true);
      {
        TReadingCap reading;
        pdflimits::OpenCounted(*document,
                               Kept.File >= 0 ? std::make_shared<TFileSource>(Kept.File, Kept.Size)
                                              : pdflimits::MemorySource(Kept.Bytes, Kept.Size),
                               Kept.Password);
      }
      pdflimits::TPageTreeFacts tree;
      pdflimits::CheckDocumentBounds(*document, Kept.Size, &tree);
      Kept.Document = std::move(document);
      Kept.PageCount = tree.Pages;
      Kept.PagesListed = false;
    }
    if (!CountOnly || Kept.PageCount < 0) {
      Kept.Pages = Kept.Document->getAllPages();
      Kept.PageCount = int64_t(Kept.Pages.size());
      Kept.PagesListed = true;
    }
    // What the document keeps counts from its opening, the list of its
    // pages made later too.
    const TBase opened{AddressSpace(), HeapHeld().load()};
    Kept.Opened.Address = Kept.Before.Address == 0 || opened.Address == 0
                              ? 0
                              : std::min(opened.Address, Kept.Before.Address + pdflimits::kOpenMemoryBytes);
    Kept.Opened.Heap = std::min(opened.Heap, Kept.Before.Heap + pdflimits::kOpenMemoryBytes);
  } catch (const pdflimits::EPdfLimit& e) {
    // What the document would cost, not damage: it was not opened.
    Result.Code = pdflimits::kCostRefusal;
    Result.Text = e.what();
  } catch (const QPDFExc& e) {
    Result.Code = e.getErrorCode() == qpdf_e_password ? pdfErrPassword : pdfErrDamaged;
  } catch (const std::bad_alloc&) {
    Result.Code = CostCode;
    Result.Text = MemoryText;
  } catch (const std::exception&) {
    Result.Code = pdfErrDamaged;
  }
  // qpdf takes an object it could not allocate for a damaged one and goes
  // on: what it opened then is not what an uncapped opening gives.
  if (gRefused && Result.Code != pdfErrPassword) {
    Result.Code = CostCode;
    Result.Text = MemoryText;
  }
  if (Result.Code != 0) {
    Kept.Pages.clear();
    Kept.PagesListed = false;
    Kept.PageCount = -1;
    Kept.Document.reset();
    Kept.Opened = TBase();
  }
}

void Put32(uint8_t* At, uint32_t V) {
  At[0] = uint8_t(V), At[1] = uint8_t(V >> 8), At[2] = uint8_t(V >> 16), At[3] = uint8_t(V >> 24);
}

// The picture as the caller hands it on: a 24-bit BMP file, rows bottom up,
// gathered from poppler's rows straight into a memory file (writing lets
// the kernel fill the file's pages in bulk; a mapping would fault each in).
bool WriteBmpFile(const poppler::image& Picture, double Dpi, TResult& Result) {
  const uint32_t width = uint32_t(Picture.width()), height = uint32_t(Picture.height());
  const size_t stride = ((size_t(width) * 24 + 31) / 32) * 4, rowBytes = size_t(width) * 3;
  const uint64_t total = 54 + uint64_t(stride) * height;
  // The file of the last page is written again: its pages are in place.
  static int kept = -1;
  const bool keep = total <= kKeptPictureBytes;
  const int fd = keep && kept >= 0 ? kept : ::memfd_create("pdf page", MFD_CLOEXEC);
  if (fd < 0) return false;
  auto failed = [&] {
    if (fd != kept) ::close(fd);
    return false;
  };
  if (::ftruncate(fd, off_t(total)) != 0) return failed();
  uint8_t head[54] = {};
  const int32_t ppm = int32_t(std::lround(Dpi * 39.37));
  head[0] = 'B', head[1] = 'M';
  Put32(head + 2, total > 0xFFFFFFFFu ? 0 : uint32_t(total));
  Put32(head + 10, 54);
  Put32(head + 14, 40);
  Put32(head + 18, width);
  Put32(head + 22, height);
  head[26] = 1;
  head[28] = 24;
  Put32(head + 34, uint32_t(stride * height));
  Put32(head + 38, uint32_t(ppm));
  Put32(head + 42, uint32_t(ppm));
  static const uint8_t zeros[4] = {};
  const auto* rows = reinterpret_cast<const uint8_t*>(Picture.const_data());
  const size_t from = size_t(Picture.bytes_per_row());
  std::vector<struct iovec> parts;
  parts.reserve(size_t(height) * 2 + 1);
  parts.push_back({head, sizeof head});
  for (uint32_t y = height; y-- > 0;) {
    parts.push_back({const_cast<uint8_t*>(rows + size_t(y) * from), rowBytes});
    if (stride > rowBytes) parts.push_back({const_cast<uint8_t*>(zeros), stride - rowBytes});
  }
  // In batches of IOV_MAX parts, through short writes.
  size_t next = 0;
  off_t at = 0;
  while (next < parts.size()) {
    const int count = int(std::min<size_t>(parts.size() - next, IOV_MAX));
    ssize_t n = ::pwritev(fd, parts.data() + next, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed();
    at += n;
    while (n > 0) {
      struct iovec& part = parts[next];
      if (size_t(n) >= part.iov_len) {
        n -= ssize_t(part.iov_len);
        ++next;
      } else {
        part.iov_base = static_cast<uint8_t*>(part.iov_base) + n;
        part.iov_len -= size_t(n);
        n = 0;
      }
    }
  }
  if (keep) kept = fd;
  Result.PictureFd = fd;
  Result.KeptPicture = keep;
  Result.PictureBytes = total;
  return true;
}

// Lowers the cap of the request in hand to Bytes beyond what the process
// holds now, where that is below it; the caller's cap stays the outer bound.
void LowerCap(uint64_t Bytes) {
  const uint64_t heap = HeapHeld().load() + Bytes;
  if (HeapCap() != 0 && heap < HeapCap()) HeapCap() = heap;
  const uint64_t now = AddressSpace();
  if (gAddressLimit == 0 || now == 0 || now + Bytes >= gAddressLimit) return;
  struct rlimit as;
  if (::getrlimit(RLIMIT_AS, &as) != 0) return;
  as.rlim_cur = rlim_t(now + Bytes);
  if (::setrlimit(RLIMIT_AS, &as) == 0) gAddressLimit = now + Bytes;
}

// Page's sides in points as poppler takes them, turned by its rotation:
// its crop box within its media box (inherited; a letter page without
// one), a rotation of a quarter turn or three swapping them. False when
// the boxes are no rectangles poppler would take.
bool PageSides(QPDFObjectHandle Page, double& W, double& H) {
  QPDFPageObjectHelper helper(Page);
  auto box = [](QPDFObjectHandle Box, QPDFObjectHandle::Rectangle& R) {
    if (!Box.isRectangle()) return false;
    R = Box.getArrayAsRectangle();
    if (R.llx > R.urx) std::swap(R.llx, R.urx);
    if (R.lly > R.ury) std::swap(R.lly, R.ury);
    return true;
  };
  QPDFObjectHandle::Rectangle media(0, 0, 612, 792), crop;
  QPDFObjectHandle mediaBox = helper.getAttribute("/MediaBox", false);
  if (!mediaBox.isNull() && !box(mediaBox, media)) return false;
  QPDFObjectHandle cropBox = helper.getAttribute("/CropBox", false);
  if (!cropBox.isNull()) {
    if (!box(cropBox, crop)) return false;
    media.llx = std::max(media.llx, crop.llx);
    media.lly = std::max(media.lly, crop.lly);
    media.urx = std::min(media.urx, crop.urx);
    media.ury = std::min(media.ury, crop.ury);
    if (media.llx > media.urx || media.lly > media.ury) return false;
  }
  W = media.urx - media.llx;
  H = media.ury - media.lly;
  QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
  if (rotate.isInteger()) {
    const long long quarter = ((rotate.getIntValue() % 360 + 360) % 360) / 90;
    if (rotate.getIntValue() % 90 == 0 && quarter % 2 == 1) std::swap(W, H);
  }
  return true;
}

// Page PageNumber at Dpi: what it draws checked, then poppler's drawing.
// A refusal of the checks comes first, before the page is copied; then
// poppler's own objections.
void RenderPage(TKept& Kept, int32_t PageNumber, double Dpi, uint64_t MemoryBytes, TResult& Result) {
  const std::string noMemory = "Not enough memory to render the page";
  int32_t refusedCode = 0;
  std::string refused;
  uint64_t imageMemory = 0;
  OpenDocument(Kept, noMemory, Result, pdflimits::kDrawingCostRefusal);
  if (Result.Code != 0) {
    if (Result.Text.empty()) Result.Text = "The document cannot be rendered";
    return;
  }
  if (PageNumber >= 1 && PageNumber <= int32_t(Kept.Pages.size()))
    pdflimits::CheckBeforeDrawing(*Kept.Document, Kept.Pages[size_t(PageNumber - 1)], PageNumber, refusedCode,
                                  refused, &imageMemory, Dpi);
  auto fail = [&](int32_t Code, const std::string& Text) {
    Result.Code = Code;
    Result.Text = Text;
  };
  TDrawingMessages messages;
  TPopplerMessages capture(messages);
  const std::string& message = messages.Last;
  try {
    if (PageNumber < 1 || PageNumber > int32_t(Kept.Pages.size())) return fail(pdfErrRender, "Page out of range");
    // The picture of W x H pixels (poppler's page sides at Dpi, turned
    // already): poppler rounds its sides to whole pixels, at least one.
    // True when it is too large (Result filled).
    auto tooLarge = [&](double W, double H) {
      const double columns = std::max(std::floor(W + 0.5), 1.0), rows = std::max(std::floor(H + 0.5), 1.0);
      if (columns * rows <= double(PdfMaxRenderPixels) && columns <= 2147483647.0 && rows <= 2147483647.0)
        return false;
      fail(pdfErrRenderTooLarge, Format("Page %d at %g dpi would be %.0f x %.0f pixels, more than the %lld pixels "
                                        "allowed",
                                        PageNumber, Dpi, columns, rows, static_cast<long long>(PdfMaxRenderPixels)));
      return true;
    };
    // What the checks refused is not copied for poppler (the copy would
    // decode what they would not), nor loaded: the refusal is known. A
    // picture too large is said first, as when the page is loaded.
    if (refusedCode != 0) {
      double w = 0, h = 0;
      if (PageSides(Kept.Pages[size_t(PageNumber - 1)], w, h) && tooLarge(w * Dpi / 72.0, h * Dpi / 72.0)) return;
      return fail(refusedCode, refused);
    }
    if (!Kept.Poppler || Kept.WrittenPage != PageNumber) {
      // The page before is let go first: one page's copy is held at a time.
      Kept.Poppler.reset();
      std::string().swap(Kept.Written);
      Kept.WrittenPage = 0;
      try {
        Kept.Written = pdfasread::WrittenForPage(*Kept.Document, Kept.Pages[size_t(PageNumber - 1)], PageNumber);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const pdflimits::EPdfLimit& e) {
        return fail(pdflimits::kDrawingCostRefusal, e.what());
      } catch (const std::exception& e) {
        return fail(pdfErrRender, std::string("The document cannot be rendered: ") + e.what());
      }
      if (Kept.Written.size() > size_t(INT_MAX)) return fail(pdfErrRender, "The document cannot be rendered");
      Kept.Poppler.reset(poppler::document::load_from_raw_data(Kept.Written.data(), int(Kept.Written.size())));
      Kept.WrittenPage = PageNumber;
    }
    poppler::document* doc = Kept.Poppler.get();
    if (!doc) return fail(pdfErrRender, message.empty() ? "The document cannot be rendered" : message);
    if (doc->is_locked()) return fail(pdfErrPassword, std::string());
    if (doc->pages() != 1) return fail(pdfErrRender, "The page cannot be read");
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return fail(pdfErrRender, message.empty() ? "The page cannot be read" : message);
    // The size poppler will allocate, from the crop box and the rotation.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double w = std::fabs(box.width()) * Dpi / 72.0, h = std::fabs(box.height()) * Dpi / 72.0;
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
      std::swap(w, h);
    if (tooLarge(w, h)) return;
    const double pixels = std::max(std::floor(w + 0.5), 1.0) * std::max(std::floor(h + 0.5), 1.0);
    // From here on the memory follows the picture asked for and the images
    // drawn on it; a page that needs more than the cap is not begun (the
    // cap in force where no memory cap can be set: the same outcome there).
    const uint64_t drawing = pdflimits::DrawingMemory(uint64_t(pixels), imageMemory);
    const uint64_t cap = MemoryBytes != 0 ? MemoryBytes : pdflimits::kRenderMemoryBytes;
    if (drawing > cap)
      return fail(pdflimits::kDrawingCostRefusal, Format("Page %d at %g dpi needs more than %s to draw", PageNumber,
                                                         Dpi, Mebibytes(cap).c_str()));
    LowerCap(drawing);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_bgr24);
    messages.Clear();
    poppler::image picture = renderer.render_page(page.get(), Dpi, Dpi);
    if (!picture.is_valid() || picture.width() < 1 || picture.height() < 1)
      return fail(pdfErrRender, message.empty() ? "The page cannot be rendered" : message);
    // Poppler reports what it leaves out of the drawing (an image or
    // content it could not decode or had no memory for, a font it could
    // not draw) and draws on: the picture is not the page. Its warnings
    // about a page it drew whole are not failures (MeaningOf).
    if (messages.Memory) return fail(pdflimits::kDrawingCostRefusal, noMemory);
    if (!messages.Refusing.empty())
      return fail(pdfErrRender, "Page " + std::to_string(PageNumber) +
                                    " cannot be drawn whole: " + Unprefixed(messages.Refusing));
    // Poppler draws the page at 4 bytes a pixel, then copies it; when it
    // cannot have either block its picture is not the page.
    if (CameNearMemoryLimit(uint64_t(4) * uint64_t(pixels) + (uint64_t(64) << 20)) ||
        picture.width() + 1 < std::ceil(w) || picture.height() + 1 < std::ceil(h) || !picture.const_data())
      return fail(pdflimits::kDrawingCostRefusal, noMemory);
    if (!WriteBmpFile(picture, Dpi, Result)) return fail(pdfErrRender, noMemory);
  } catch (const std::bad_alloc&) {
    fail(pdflimits::kDrawingCostRefusal, noMemory);
  } catch (const std::exception& e) {
    fail(pdfErrRender, e.what());
  }
}

// A question about the kept document, answered by the worker's own
// component within the request's cap; an answer given after an allocation
// was refused is not the document's, and the caller refuses the document.
void AnswerQuery(TKept& Kept, const TRequest& Request, TResult& Result) {
  const std::string noMemory = "Reading the document needs more than " + Mebibytes(Request.MemoryBytes);
  OpenDocument(Kept, noMemory, Result);
  if (Result.Code == 0) {
    try {
      if (!Kept.Reader) Kept.Reader = pdfquery::NewReader(*Kept.Document, Kept.Pages);
      pdfquery::TReply reply;
      pdfquery::Answer(*Kept.Reader, Request.Query, Request.Page, Request.Image, reply);
      Result.Code = reply.Code;
      Result.Text = reply.Text;
      std::copy(std::begin(reply.Values), std::end(reply.Values), Result.Values);
      Result.PictureFd = reply.Fd;
      Result.PictureBytes = reply.Bytes;
    } catch (const std::bad_alloc&) {
      Result.Code = pdflimits::kCostRefusal;
      Result.Text = noMemory;
    } catch (const std::exception& e) {
      Result.Code = pdfErrDamaged;
      Result.Text = e.what();
    }
  }
  if (gRefused || (Result.Code != 0 && Result.Text == noMemory)) {
    if (Result.PictureFd >= 0) ::close(Result.PictureFd);
    Result.PictureFd = -1;
    Result.PictureBytes = 0;
    Result.Code = pdflimits::kCostRefusal;
    Result.Text = noMemory;
    Result.Values[kRefusedValue] = 1;
  }
}

// Whether Size bytes at Bytes are the bytes Kept's document was read from.
bool SameBytes(const TKept& Kept, const char* Bytes, size_t Size) {
  if (Size != Kept.Size) return false;
  if (Kept.Bytes) return std::memcmp(Kept.Bytes, Bytes, Size) == 0;
  if (Kept.File < 0) return false;
  std::vector<char> piece(size_t(1) << 20);
  for (size_t at = 0; at < Size;) {
    const ssize_t n = ::pread(Kept.File, piece.data(), std::min(piece.size(), Size - at), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memcmp(piece.data(), Bytes + at, size_t(n)) != 0) return false;
    at += size_t(n);
  }
  return true;
}

// A package of edits, read from the stream Fd to its end, written within
// the request's cap, the document sent back on Fd (its size in Values[0]).
// Held, when given, holds the document as loaded open: it is edited and
// written from there when the package's bytes are its bytes (its holder
// gives it up after).
void WriteDocument(int Fd, const std::string& Password, const TRequest& Request, TResult& Result,
                   const TKept* Held = nullptr) {
  const std::string noMemory = "Writing the document needs more than " + Mebibytes(Request.MemoryBytes);
  std::string written;
  try {
    std::string package;
    char piece[1 << 16];
    for (;;) {
      const ssize_t n = ::read(Fd, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("The PDF worker cannot read the document");
      if (n == 0) break;
      if (package.size() + size_t(n) > 2 * kMaxDocumentBytes) throw std::runtime_error("The package is too large");
      package.append(piece, size_t(n));
    }
    pdfquery::TReply reply;
    if (Held)
      pdfquery::AnswerWrite(package.data(), package.size(), Password, reply, written, Held->Document.get(),
                            [&](const char* Bytes, size_t Size) { return SameBytes(*Held, Bytes, Size); });
    else
      pdfquery::AnswerWrite(package.data(), package.size(), Password, reply, written);
    Result.Code = reply.Code;
    Result.Text = reply.Text;
  } catch (const std::bad_alloc&) {
    Result.Code = pdflimits::kCostRefusal;
    Result.Text = noMemory;
  } catch (const std::exception& e) {
    Result.Code = pdfErrDamaged;
    Result.Text = e.what();
  }
  // What the writing would cost, not damage.
  if (gRefused) {
    Result.Code = pdflimits::kCostRefusal;
    Result.Text = noMemory;
  }
  if (Result.Code != 0) return;
  size_t sent = 0;
  while (sent < written.size()) {
    const ssize_t n = ::send(Fd, written.data() + sent, written.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += size_t(n);
  }
  Result.Values[0] = double(sent);
}

bool Send(int Fd, const TReply& Reply, const std::string& Text, int PictureFd) {
  return SendMessage(Fd, &Reply, sizeof Reply, Text, PictureFd);
}

[[noreturn]] void Forever() {
  for (;;) ::pause();
}

// The worker ends with the program that started it, whatever it is doing:
// the program's end, however it comes, closes the program's side of the
// socket, and this thread, waiting for nothing else, ends the worker at
// the hang-up. A parent-death signal would not do: it comes when the
// thread that started the worker ends, and the workers of a pool serve
// every thread of the program.
void* WatchCaller(void* Socket) {
  const int fd = int(reinterpret_cast<intptr_t>(Socket));
  for (;;) {
    struct pollfd p = {fd, POLLRDHUP, 0};
    const int ready = ::poll(&p, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) ::_exit(0);
  }
}

bool StartWatch(int Socket) {
  // Every signal blocked in the thread: the alarm and the rest go to the
  // serving thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, size_t(PTHREAD_STACK_MIN) + (size_t(256) << 10));
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attributes, WatchCaller, reinterpret_cast<void*>(intptr_t(Socket))) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

// A test's trial, given by the worker's last argument (trNone without).
int32_t gTrial = trNone;

// What the trial asks of a page's picture once it is written (Sent: the
// reply is out): a file cut to half its size, a header that claims twice
// its rows.
void Disturb(const TResult& Result, bool Sent) {
  if (Result.PictureFd < 0) return;
  if ((gTrial == trCutPicture && !Sent) || (gTrial == trCutPictureLater && Sent))
    (void)!::ftruncate(Result.PictureFd, off_t(Result.PictureBytes / 2));
  if (gTrial == trPictureHeadLies && !Sent) {
    uint8_t rows[4];
    if (::pread(Result.PictureFd, rows, 4, 22) == 4) {
      Put32(rows, (uint32_t(rows[0]) | uint32_t(rows[1]) << 8 | uint32_t(rows[2]) << 16 | uint32_t(rows[3]) << 24) * 2);
      (void)!::pwrite(Result.PictureFd, rows, 4, 22);
    }
  }
}

}  // namespace

void NoteRefusedAllocation() { gRefused = true; }

std::atomic<uint64_t>& HeapHeld() {
  static std::atomic<uint64_t> held{0};
  return held;
}

std::atomic<uint64_t>& HeapCap() {
  static std::atomic<uint64_t> cap{0};
  return cap;
}

bool CameNearMemoryLimit(uint64_t Block) {
  if (gRefused) return true;
  if (gAddressLimit == 0) return false;
  const uint64_t peak = PeakAddressSpace();
  return peak == 0 || peak + Block > gAddressLimit;
}

int ServeWorker(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || std::strcmp(argv[1], "--pdf-worker") != 0 ||
      (argc == 4 && std::strncmp(argv[3], "--trial=", 8) != 0)) {
    std::fprintf(stderr, "This program opens and draws PDF documents for the programs of the image library; "
                         "they start it.\n");
    return 2;
  }
  const int socket = std::atoi(argv[2]);
  if (argc == 4) gTrial = std::atoi(argv[3] + 8);
  if (gTrial == trSlowFile) TFileSource::SetReadDelay(0.1);
  // Whatever else the program that started it had open without
  // close-on-exec (a locked file, a pipe) must not stay open as long as the
  // worker lives.
  ::close_range(unsigned(std::max(socket, 2)) + 1, ~0U, 0);
  ::signal(SIGPIPE, SIG_IGN);
  // No core file of a worker that crashed or ran out of memory.
  struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  if (!StartWatch(socket)) return 4;
  TKept kept;
  std::string buffer(sizeof(TRequest) + (size_t(64) << 10), '\0');
  for (;;) {
    if (kept.File >= 0) {
      struct pollfd p = {socket, POLLIN, 0};
      int ready;
      do ready = ::poll(&p, 1, kKeptFileIdleMilliseconds);
      while (ready < 0 && errno == EINTR);
      if (ready == 0) kept.Reset();
    }
    int document = -1;
    bool truncated = false;
    const ssize_t n = ReceiveMessage(socket, buffer, document, truncated);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the caller is gone
    TRequest request;
    if (size_t(n) < sizeof request || document < 0 || truncated) return 3;
    std::memcpy(&request, buffer.data(), sizeof request);
    if (request.Magic != kWireMagic || request.PasswordBytes != size_t(n) - sizeof request ||
        (request.Kind != kOpen && request.Kind != kRender && request.Kind != kQuery && request.Kind != kWrite))
      return 3;
    const std::string password(buffer.data() + sizeof request, request.PasswordBytes);

    if (gTrial == trSilent) Forever();
    TReply ack{kWireMagic, kAck, 0, 0, 0, 0};
    if (!Send(socket, ack, std::string(), -1)) return 0;
    switch (gTrial) {
      case trLate: Forever();
      case trBusy:
        for (volatile uint64_t spin = 0;; spin = spin + 1) {
        }
      case trKilled: ::raise(SIGKILL); break;
      case trAborted: std::abort();
      case trLeaves: ::_exit(0);
      case trTalks:
        std::fprintf(stderr, "A worker's trial: a line on its error output\n");
        std::fflush(stderr);
        ::_exit(1);
      default: break;
    }
    // Should the caller be gone, the work still ends.
    SetProcessorTimer(request.Seconds);

    TResult result;
    bool retire = false;
    if (request.Kind == kWrite) {
      TCap cap(request.MemoryBytes, TBase());
      // The document as loaded is open here when this worker answered for
      // it last, with the same password, and its file is as it was.
      const bool held = request.Document != 0 && kept.Document && kept.Id == request.Document &&
                        kept.Password == password && !kept.FileChanged();
      WriteDocument(document, password, request, result, held ? &kept : nullptr);
      // The document held may carry the edits now: the next request opens
      // it afresh.
      if (held) kept.Reset();
      retire = gRefused;
    } else if (!kept.Take(document, request.InFile != 0, password, request.Document)) {
      result.Code = request.Kind == kOpen ? pdfErrOpenInput : pdfErrRender;
      result.Text = "The PDF worker cannot read the document";
    } else {
      TCap cap(request.MemoryBytes, kept.Opened);
      if (request.Kind == kOpen) {
        // The page count comes with the opening: the caller asks it of
        // every document, and most ask nothing more.
        OpenDocument(kept, "Opening the document needs more than " + Mebibytes(request.MemoryBytes), result,
                     pdflimits::kCostRefusal, true);
        if (result.Code == 0) result.Values[0] = double(kept.PageCount);
      }
      else if (request.Kind == kQuery)
        AnswerQuery(kept, request, result);
      else {
        // The content the checks walk: lower only where a test asked for
        // less (PdfWorkerTesting.h).
        pdflimits::DrawingContentBytes() = request.ContentBytes != 0 && request.ContentBytes < pdflimits::kMaxContentBytes
                                               ? request.ContentBytes
                                               : pdflimits::kMaxContentBytes;
        RenderPage(kept, request.Page, request.Dpi, request.MemoryBytes, result);
      }
      retire = gRefused;
    }
    // qpdf takes bytes that changed under it for damage, or leaves out
    // what it could not read: the answer would name another failure, or
    // none. The document is read afresh by the next request.
    if (request.Kind != kWrite && kept.FileChanged()) {
      if (result.PictureFd >= 0 && !result.KeptPicture) ::close(result.PictureFd);
      result = TResult();
      result.Code = pdfErrOpenInput;
      result.Text = "The document's file changed while it was read";
      kept.Reset();
    }
    if (gTrial == trAnswerOutOfRange && request.Kind == kQuery && request.Query == pdfquery::qInformation)
      result.Values[0] = 1e300;
    ::close(document);
    SetProcessorTimer(-1);
    const uint64_t now = AddressSpace(), peak = PeakAddressSpace();
    if (retire || now == 0 || peak > now + kRetireSlackBytes) retire = true;
    std::string text = result.Text.substr(0, kMaxWireText);
    TReply reply{kWireMagic, kResult, result.Code, uint32_t(text.size()), result.PictureBytes, retire ? 1u : 0u};
    Disturb(result, false);
    std::copy(std::begin(result.Values), std::end(result.Values), reply.Values);
    const bool sent = Send(socket, reply, text, result.PictureFd);
    Disturb(result, true);
    if (result.PictureFd >= 0 && !result.KeptPicture) ::close(result.PictureFd);
    if (!sent || retire) return 0;
  }
}

}  // namespace pdfrender
}  // namespace newvcl32
