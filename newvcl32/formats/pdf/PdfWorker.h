// The PDF worker, from the calling program's side (formats/pdf/worker_calls.cpp):
// a process of its own (the program newvcl32_pdf_worker, started by exec)
// opens documents and draws pages where a memory cap and a bound on its
// processor time hold whatever a file asks for. qpdf and poppler have no bounds of their own;
// the caller only repeats an opening the worker has shown to end within its
// bounds, and takes drawn pages from it. The program is the one named by the
// environment variable NEWVCL32_PDF_WORKER, else the one beside the running
// program, else the one the build made. The bounds themselves are listed in
// formats/pdf/PdfLimits.h; the messages in formats/pdf/PdfWire.h, the
// worker's own side in formats/pdf/worker/PdfWorkerProgram.h.
//
//   TRenderBounds, RenderBounds, SetRenderBounds, RenderMemoryLimited
//                    drawing's bounds in force
//   TOpenBounds, OpenBounds   opening's bounds
//   TSharedBytes     a document as the worker receives it: its bytes in a
//                    sealed memory file, or the caller's locked file
//   TOutcome         what the worker answered
//   TPicture, TTakePicture   a drawn page as the worker hands it over
//   OpenInWorker, RenderInWorker   the caller's two requests
//   TReadBounds, ReadBounds, WriteBounds, TAnswer, QueryInWorker
//                    the questions about a loaded document (PdfQueries.h)
//   WriteInWorker    a document written from a package of edits (PdfEdits.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/pdf/PdfLimits.h"

namespace newvcl32 {
namespace pdfrender {

// The bounds under their names of the worker's side.
using pdflimits::kAnswerSeconds;
using pdflimits::kMaxDocumentBytes;
using pdflimits::kMaxOpenMemoryBytes;
using pdflimits::kMaxReadSeconds;
using pdflimits::kWriteMemoryBytes;
using pdflimits::kWriteSeconds;
using pdflimits::kOpenMemoryBytes;
using pdflimits::kOpenMemoryRatio;
using pdflimits::kOpenSeconds;
using pdflimits::kReadBytesPerSecond;
using pdflimits::kReadImageMemoryBytes;
using pdflimits::kReadMemoryBytes;
using pdflimits::kReadSeconds;
using pdflimits::kRenderMemoryBytes;
using pdflimits::kRenderSeconds;
using pdflimits::kSanitizedReadSlowdown;
using pdflimits::kSanitizedSlowdown;

// Seconds: of the worker's processor time (PdfLimits.h); AnswerSeconds:
// the time a worker may do nothing before it takes a request up.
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
// Writing a document: the document as loaded opened once (or edited where
// the worker holds it open) and written whole.
TReadBounds WriteBounds();

// A document as the worker receives it, without copying it through a
// pipe: bytes in memory go in a sealed memory file, made once and passed
// with every request; a file the caller holds the reader's lock on goes as
// itself, and the worker reads from it what each question needs, so that
// a question costs what it asks, not what the document weighs. Each
// document has an identity of its own within the program (Id), by which
// the worker knows the one it keeps.
class TSharedBytes {
public:
  TSharedBytes() = default;
  ~TSharedBytes();
  TSharedBytes(const TSharedBytes&) = delete;
  TSharedBytes& operator=(const TSharedBytes&) = delete;
  // The document is Data.
  void SetBytes(std::string Data);
  // The document is the whole file of Fd, whose reader's lock the caller
  // holds (its descriptor is kept, and with it the lock, until this goes);
  // false, with nothing changed, when it is not a regular file of Size
  // bytes the worker can open.
  bool SetFile(int Fd, uint64_t Size);
  uint64_t Size() const { return FSize; }
  uint64_t Id() const { return FId; }
  bool InFile() const { return FFile; }
  // The descriptor handed over: the memory file of the bytes, made on
  // first use, or the file; -1 (with the cause in Error) when it cannot be
  // made.
  int Fd(std::string& Error);
  // The document's bytes, read from the file once when it is one; raises
  // when they cannot all be read.
  const std::string& Bytes();
  // The document from now on its bytes in memory, read as Bytes reads
  // them, under an identity of its own: a file is let go, and with it its
  // reader's lock.
  void KeepBytes();

private:
  std::string FData;
  uint64_t FSize = 0;
  uint64_t FId = 0;
  bool FFile = false;
  bool FRead = false;  // FData holds the file's bytes
  int FFd = -1;
};

// The worker's answer: Code 0 for success, otherwise the failure's code and
// text; WorkersFault when the worker could not be used at all (missing, not
// a worker, stuck), so that the failure says nothing about the document.
// Of an opening's refusal, DocumentsOwn when the document itself decided
// it (damage, a wrong password, a counted bound): the same bytes opened
// with the same password are refused the same way again. A refusal at the
// memory cap (which the machine's memory may have decided), by time, for a
// worker that ended or could not read the file, or a file changed
// meanwhile is not.
struct TOutcome {
  int32_t Code = 0;
  std::string Text;
  bool WorkersFault = false;
  bool DocumentsOwn = false;
};

// A drawn page as the worker hands it over: a 24-bit BMP file of Bytes()
// bytes in a memory file, its header checked against that size. Nothing of
// it is trusted further: Read copies with pread (a mapping would fault with
// SIGBUS should the worker shrink the file), gives the header from the
// checked copy, and raises when the file no longer holds what the header
// says.
class TPicture {
public:
  static constexpr size_t kHeadBytes = 54;
  TPicture(int Fd, uint64_t Bytes, const uint8_t* Head);
  uint64_t Bytes() const { return FBytes; }
  // Count bytes from offset At (within Bytes()) into To.
  void Read(uint64_t At, void* To, size_t Count) const;

private:
  int FFd;
  uint64_t FBytes;
  uint8_t FHead[kHeadBytes];
};
// Takes the picture before the worker serves anyone else.
using TTakePicture = std::function<void(const TPicture& Picture)>;
// Takes an answer's bytes: Bytes bytes of the memory file Fd, to be read with
// pread only (the file holds at least that many when it is handed over).
// Values: the answer's numbers, which say what the bytes are.
using TTakeBytes = std::function<void(int Fd, uint64_t Bytes, const double* Values)>;

// Has a worker open the document of Shared as TPdfComponent::LoadFromStream
// does, within OpenBounds(Shared.Size()), its page count (as the worker
// says it, unchecked) in Pages; Code 0 when it opened, otherwise the failure the
// caller reports (pdflimits::kCostRefusal with a text naming the time or
// memory exceeded, 409 for a damaged document).
TOutcome OpenInWorker(TSharedBytes& Shared, const std::string& Password, double& Pages);
// Has a worker check and draw page PageNumber (from 1) at Dpi, within the
// rendering bounds in force, and hands the picture to Take before the
// worker serves anyone else; failures name the page (602 beyond its time
// or memory, 601 when the worker ended or did not answer). What Take raises
// is raised.
TOutcome RenderInWorker(TSharedBytes& Shared, const std::string& Password, int32_t PageNumber, double Dpi,
                        const TTakePicture& Take);

// The worker's answer to a question (formats/pdf/PdfQueries.h): Code and Text
// as the component reports them, the answer's numbers, and Refused when the
// worker went beyond the reading bounds (or ended, or answered nonsense):
// the document is refused then.
struct TAnswer : TOutcome {
  double Values[4] = {};
  bool Refused = false;
};
// Has a worker answer Query about the document (on page Page, image Image,
// both from 1) within ReadBounds(Shared.Size(), Decodes) and hands the
// answer's bytes to Take (when it has bytes) before the worker serves anyone
// else. What Take raises is raised.
TAnswer QueryInWorker(TSharedBytes& Shared, const std::string& Password, uint32_t Query, int32_t Page,
                      int32_t Image, bool Decodes, const TTakeBytes& Take);

// Has a worker write the document a package of edits describes
// (formats/pdf/PdfEdits.h), within WriteBounds(), the
// package and the written document carried on a socket; Code 0 with the
// document's bytes in Written, otherwise the failure the caller reports.
// Loaded, when given, is the document the package's edits apply to: a
// worker that holds it open writes it from there, not from the package's
// copy of its bytes (which it compares first).
TOutcome WriteInWorker(const std::string& Package, const std::string& Password, std::string& Written,
                       const TSharedBytes* Loaded = nullptr);

}  // namespace pdfrender
}  // namespace newvcl32
