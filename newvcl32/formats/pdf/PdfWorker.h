// The PDF worker: a process of its own (the program newvcl32_pdf_worker,
// started by exec) that opens documents and draws pages where a memory cap
// and a deadline hold whatever a file asks for. qpdf and poppler have no
// bounds of their own; the caller only repeats an opening the worker has
// shown to end within its bounds, and takes drawn pages from it. The
// program is the one named by the environment variable NEWVCL32_PDF_WORKER,
// else the one beside the running program, else the one the build made.
//
//   kRenderSeconds, kRenderMemoryBytes, kAnswerSeconds   drawing's bounds
//   TRenderBounds, RenderBounds, SetRenderBounds, RenderMemoryLimited
//   kOpenSeconds ... , TOpenBounds, OpenBounds   opening's bounds
//   TSharedBytes     a document's bytes in a sealed memory file
//   TOutcome         what the worker answered
//   OpenInWorker, RenderInWorker   the caller's two requests
//   kRead..., TReadBounds, ReadBounds, TAnswer, QueryInWorker
//                    the questions about a loaded document (PdfQueries.h)
//   TTrial, SetTrial, IdleWorkers  ways for the tests to disturb a worker
//   ServeWorker, NoteRefusedAllocation, HeapHeld, HeapCap, CameNearMemoryLimit
//                    the worker's side
//   TRequest, TReply   the messages between them
//   SendMessage, ReceiveMessage   one message and its descriptor
//                     (formats/pdf/wire.cpp)
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace newvcl32 {
namespace pdfrender {

// A page is drawn within kRenderSeconds and kRenderMemoryBytes of address
// space beyond the worker's own (the largest page, 134,217,728 pixels,
// takes 512 MiB as poppler draws it; each transparency group or soft mask
// another page). A worker takes up a request within kAnswerSeconds, or is
// taken for stuck. No memory cap is set under a sanitizer.
constexpr double kRenderSeconds = 60;
constexpr uint64_t kRenderMemoryBytes = uint64_t(4) << 30;
constexpr double kAnswerSeconds = 10;

struct TRenderBounds {
  double Seconds;
  uint64_t MemoryBytes;  // 0: no limit
  double AnswerSeconds = kAnswerSeconds;
};
TRenderBounds RenderBounds();
// Sets the bounds of the renderings that follow (tests use short ones);
// returns the bounds before.
TRenderBounds SetRenderBounds(const TRenderBounds& Bounds);
// Whether the memory bound can be set in this build.
bool RenderMemoryLimited();

// Opening a document of N bytes (qpdf reading it, the document's bounds
// checked, the page list made) may take kOpenSeconds + N / kOpenBytesPerSecond
// seconds and kOpenMemoryBytes + kOpenMemoryRatio x N bytes of address space
// beyond the worker's own. Real files open in milliseconds and a few
// megabytes; a file of a few KB asking for gigabytes is refused within
// about 3 seconds and 200 MiB.
constexpr double kOpenSeconds = 3;
constexpr uint64_t kOpenBytesPerSecond = uint64_t(8) << 20;
constexpr uint64_t kOpenMemoryBytes = uint64_t(192) << 20;
constexpr uint64_t kOpenMemoryRatio = 16;
// Under a sanitizer (no address-space cap; the heap's cap holds) opening may
// take this many times as long.
constexpr double kSanitizedSlowdown = 3;
// Every other reading of a loaded document (its pages, images, information,
// metadata, the document as read for an append) is a question the worker
// answers, within kReadSeconds + N / kReadBytesPerSecond seconds and
// kReadMemoryBytes + kOpenMemoryRatio x N bytes beyond the worker's own for
// a document of N bytes; a question that decodes an image's data (the
// image, its resolution) within kReadImageMemoryBytes + kOpenMemoryRatio x N
// bytes: room for the largest image extraction allows (512 MiB decoded).
// A few-KB file that asks for gigabytes when an object is first used is
// refused within a few seconds and 256 MiB.
constexpr double kReadSeconds = 10;
constexpr uint64_t kReadBytesPerSecond = uint64_t(8) << 20;
constexpr uint64_t kReadMemoryBytes = uint64_t(256) << 20;
constexpr uint64_t kReadImageMemoryBytes = uint64_t(1) << 30;
// Poppler reads a document's length as an int.
constexpr uint64_t kMaxDocumentBytes = 0x7FFFFFFF;

struct TOpenBounds {
  double Seconds;
  uint64_t MemoryBytes;  // 0: no limit (under a sanitizer)
};
TOpenBounds OpenBounds(uint64_t FileSize);

struct TReadBounds {
  double Seconds;
  uint64_t MemoryBytes;  // 0: no limit (under a sanitizer)
};
// Image: the question decodes an image's data.
TReadBounds ReadBounds(uint64_t FileSize, bool Image);

// Bytes handed to the worker without copying them through a pipe: a sealed
// memory file, made once and passed with every request.
class TSharedBytes {
public:
  TSharedBytes() = default;
  ~TSharedBytes();
  TSharedBytes(const TSharedBytes&) = delete;
  TSharedBytes& operator=(const TSharedBytes&) = delete;
  // The file of Data, made on first use; -1 (with the cause in Error) when
  // it cannot be made.
  int Fd(const std::string& Data, std::string& Error);

private:
  int FFd = -1;
};

// The worker's answer: Code 0 for success, otherwise the failure's code and
// text.
struct TOutcome {
  int32_t Code = 0;
  std::string Text;
};

// Takes a rendered page: Bytes bytes of a 24-bit BMP file in the memory file
// Fd (read it with pread; the worker writes its next page there).
using TTakePicture = std::function<void(int Fd, uint64_t Bytes)>;

// Has a worker open Data as TPdfComponent::LoadFromStream does, within
// OpenBounds(Data.size()); Code 0 when it opened, otherwise the failure the
// caller reports (409 with a text naming the time or memory exceeded).
TOutcome OpenInWorker(const std::string& Data, TSharedBytes& Shared, const std::string& Password);
// Has a worker check and draw page PageNumber (from 1) at Dpi, within the
// rendering bounds in force, and hands the picture to Take before the
// worker serves anyone else; failures name the page (602 when late, 601
// when the worker ended or did not answer). What Take raises is raised.
TOutcome RenderInWorker(const std::string& Data, TSharedBytes& Shared, const std::string& Password,
                        int32_t PageNumber, double Dpi, const TTakePicture& Take);

// The worker's answer to a question (formats/pdf/PdfQueries.h): Code and Text
// as the component reports them, the answer's numbers, and Refused when the
// worker went beyond the reading bounds (or ended, or answered nonsense):
// the document is refused then.
struct TAnswer : TOutcome {
  double Values[4] = {};
  bool Refused = false;
};
// Has a worker answer Query about the document (on page Page, image Image,
// both from 1) within ReadBounds(Data.size(), Decodes) and hands the
// answer's bytes to Take (when it has bytes) before the worker serves anyone
// else. What Take raises is raised.
TAnswer QueryInWorker(const std::string& Data, TSharedBytes& Shared, const std::string& Password, uint32_t Query,
                      int32_t Page, int32_t Image, bool Decodes, const TTakePicture& Take);

// What the next requests ask the worker to do besides their work, for the
// tests: stay silent before taking a request up, stop after taking it up
// (forever, killed, aborted, gone without a reply).
enum TTrial : int32_t { trNone, trSilent, trLate, trKilled, trAborted, trLeaves };
void SetTrial(TTrial Trial);
// The process ids of the workers waiting for a request.
std::vector<pid_t> IdleWorkers();

// ---- The worker's side ------------------------------------------------------
// The worker program's whole work: serves the requests arriving on the
// socket given by its arguments until the caller closes it. Returns the
// program's exit code.
int ServeWorker(int argc, char** argv);
// Called by the worker's operator new when an allocation is refused (qpdf
// goes on without some objects it cannot allocate).
void NoteRefusedAllocation();
// The worker's operator new counts the bytes it holds (HeapHeld) and
// refuses a block beyond HeapCap (0: none), which a request's memory cap
// sets: the cap holds where no address-space limit can be set (under a
// sanitizer) as well, for what qpdf allocates.
std::atomic<uint64_t>& HeapHeld();
std::atomic<uint64_t>& HeapCap();
// In the worker: whether its address space came so near its cap that a
// block of Block bytes may have been refused. Poppler goes on without some
// blocks it cannot get (the page's pixels among them) and may hand over a
// picture that is not the page.
bool CameNearMemoryLimit(uint64_t Block);

// ---- The messages between caller and worker -------------------------------
// One packet each on a sequenced-packet socket pair. A request carries the
// document's memory file and is followed by the password's bytes; the
// worker answers each request twice: at once (Kind kAck), then with its
// result (Kind kResult), a failure's text after it or the BMP file's memory
// file with it.
constexpr uint32_t kWireMagic = 0x4B525750;  // "PWRK"
constexpr uint32_t kOpen = 1, kRender = 2, kAck = 3, kResult = 4, kQuery = 5;
constexpr size_t kMaxWireText = size_t(32) << 10;

struct TRequest {
  uint32_t Magic;
  uint32_t Kind;  // kOpen, kRender, kQuery
  uint64_t MemoryBytes;  // the cap beyond the worker's address space; 0: none
  double Seconds;        // the caller's deadline, for the worker's own alarm
  double Dpi;
  int32_t Page;
  int32_t Trial;
  uint32_t PasswordBytes;
  uint32_t Query;  // of kQuery: what is asked (PdfQueries.h), of image Image
  int32_t Image;
};

struct TReply {
  uint32_t Magic;
  uint32_t Kind;  // kAck, kResult
  int32_t Code;
  uint32_t TextBytes;
  uint64_t PictureBytes;  // with a memory file when not 0
  uint32_t Retire;        // the worker leaves after this reply
  double Values[4] = {};  // a question's answer (PdfQueries.h)
};
// A question's answer whose Values[kRefusedValue] is not 0 is the worker's
// refusal at its memory cap.
constexpr size_t kRefusedValue = 3;

// One message on the socket: Head's bytes, then Tail's, with Fd (when not
// negative) passed along; false when it was not sent whole.
bool SendMessage(int Socket, const void* Head, size_t HeadBytes, const std::string& Tail, int Fd);
// One message into Buffer (its size the most taken): the bytes read, 0 when
// the peer is gone, -1 on an error (errno tells; EINTR to be tried again).
// Fd is the descriptor passed along (-1 for none), Truncated whether the
// message or its descriptor did not fit.
ssize_t ReceiveMessage(int Socket, std::string& Buffer, int& Fd, bool& Truncated);

}  // namespace pdfrender
}  // namespace newvcl32
