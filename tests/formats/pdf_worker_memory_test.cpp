// The PDF worker's memory across the calls on one loaded document: what a
// call makes qpdf read and keep (the objects it resolved) counts against
// every later call on the same document, each call's cap counted from the
// worker's size when the document was opened, so that however many calls
// come the worker never holds more than one call may.
//
//   KeepingPagesPdf   pages each naming, as its rotation, an array of many
//                     integers, and information holding as many: qpdf reads
//                     and keeps each only when it is asked about
//   TWorkerWatch      the worker of one document and its peaks, read while
//                     it waits between calls
//   TCall, Sequences  the calls made one after another on the document
//   the test
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_fixtures.h"

using namespace newvcl32;

namespace {

const uint64_t kMiB = uint64_t(1) << 20;

// Pages small pages; page k's /Rotate names object 4 + 2k, an array of
// Integers integers: not a rotation (the page is shown and drawn
// unrotated), but qpdf makes an object of each value when the page's
// rotation is first read, and keeps them with the document. The information
// (the last object) holds as many in its keywords. The opening reads none
// of them.
std::string KeepingPagesPdf(int Pages, uint64_t Integers) {
  std::string ones;
  ones.reserve(size_t(Integers) * 2);
  for (uint64_t i = 0; i < Integers; ++i) ones += "1 ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int k = 0; k < Pages; ++k) {
    kids += std::to_string(3 + 2 * k) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate " + std::to_string(4 + 2 * k) +
                      " 0 R >>");
    objects.push_back("[" + ones + "]");
  }
  objects[1] = "<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>";
  objects.push_back("<< /Author (x) /Keywords [" + ones + "] >>");
  return fixtures::BuildPdf(objects, "/Info " + std::to_string(objects.size()) + " 0 R");
}

// A field of /proc/<Pid>/status in bytes (0 when the process is gone).
uint64_t StatusBytes(pid_t Pid, const char* Field) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  const std::string name = std::string(Field) + ":";
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return uint64_t(std::strtoull(line.c_str() + name.size(), nullptr, 10)) * 1024;
  return 0;
}

// The worker that opened the loaded document, read between calls: the pool
// hands the worker given back last to the next call, so it is the one at
// the end of the idle list for as long as it serves the document.
struct TWorkerWatch {
  pid_t Pid = 0;
  uint64_t Opened = 0;  // its address space once the document was opened

  // Whether the worker waiting now is the one that opened the document.
  bool Serves() const {
    const std::vector<pid_t> idle = pdfrender::IdleWorkers();
    return !idle.empty() && idle.back() == Pid;
  }
  uint64_t PeakAddressSpace() const { return StatusBytes(Pid, "VmPeak"); }
  uint64_t PeakResident() const { return StatusBytes(Pid, "VmHWM"); }
};

// The worker's size once it had opened the document, as the test reads it
// while the worker waits, may lie a little below the size it counts its
// caps from (the opening request's own buffers, let go after it measured).
const uint64_t kOpenedSlack = 32 * kMiB;

// A call on the loaded document: page Page's rotation asked, the page drawn
// at 72 dpi, or the information asked.
enum TKind { kRotation, kDrawing, kInformation };
struct TCall {
  TKind Kind;
  int32_t Page;
};

struct TSequence {
  const char* Name;
  std::vector<TCall> Calls;
};

// kPages pages of kIntegers integers each: together they keep more than any
// call's cap, each far less (some 130 MiB).
constexpr int kPages = 10;
constexpr uint64_t kIntegers = 500000;
// The drawing's cap for this test, lowered from the program's (768 MiB):
// the pages a drawing keeps reach it after two or three pages, not six,
// and it is counted the same way.
constexpr uint64_t kDrawingCap = uint64_t(320) << 20;

std::vector<TSequence> Sequences() {
  TSequence asked{"rotations asked page after page", {}}, drawn{"pages drawn page after page", {}},
      mixed{"two rotations asked, then the other pages drawn", {}},
      information{"the information asked, then the pages drawn", {{kInformation, 0}}};
  for (int32_t page = 1; page <= kPages; ++page) {
    asked.Calls.push_back({kRotation, page});
    drawn.Calls.push_back({kDrawing, page});
    mixed.Calls.push_back({page > 2 ? kDrawing : kRotation, page});
    information.Calls.push_back({kDrawing, page});
  }
  return {asked, drawn, mixed, information};
}

const char* const kKindNames[] = {"rotation asked of page ", "page drawn: ", "the information asked"};

// Each page's rotation, once asked or drawn, and the information, once
// asked, keep some 130 MiB in the worker (qpdf's objects of their
// integers), which the document keeps for the next calls. Each call's cap
// counts from the worker's size when the document was opened: the calls
// succeed while what the document keeps and what they take fit one call's
// cap, and once they do not, the call is refused for its cost, its bound
// named. Until then the worker, read between the calls, has held no more
// than its size once the document was opened and the largest cap of the
// calls, and stayed within its share of the sum of PdfLimits.h (its
// process, the document opened, the call's cap; the rest of
// kCallMemoryBytes is the picture handed over). Calls counted from the
// worker's present size would each add what they keep: the worker would
// grow with every page asked, however many.
TEST(PdfWorkerMemory, WhatACallKeepsCountsAgainstEveryLaterCallOnTheDocument) {
  const std::string file = KeepingPagesPdf(kPages, kIntegers);
  const uint64_t question = pdfrender::ReadBounds(file.size(), false).MemoryBytes;
  const pdfrender::TRenderBounds before = pdfrender::RenderBounds();
  pdfrender::TRenderBounds lowered = before;
  if (lowered.MemoryBytes != 0) lowered.MemoryBytes = std::min(lowered.MemoryBytes, kDrawingCap);
  pdfrender::SetRenderBounds(lowered);
  struct TRestore {
    pdfrender::TRenderBounds Bounds;
    ~TRestore() { pdfrender::SetRenderBounds(Bounds); }
  } restore{before};
  const uint64_t drawing = pdfrender::RenderBounds().MemoryBytes;
  for (const TSequence& sequence : Sequences()) {
    SCOPED_TRACE(sequence.Name);
    const bool draws =
        std::any_of(sequence.Calls.begin(), sequence.Calls.end(), [](const TCall& C) { return C.Kind == kDrawing; });
    // No memory cap is set on a drawing under a sanitizer: the pages are
    // drawn whatever they keep. A question's cap on the heap holds there.
    if (draws && !pdfrender::RenderMemoryLimited()) continue;
    // A worker of its own, whose peak is this sequence's.
    pdfrender::StopIdleWorkers();
    TPdfComponent pdf;
    TMemoryStream s;
    s.WriteBuffer(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
    const std::vector<pid_t> idle = pdfrender::IdleWorkers();
    ASSERT_EQ(idle.size(), 1u);
    TWorkerWatch worker{idle.back(), StatusBytes(idle.back(), "VmSize")};
    ASSERT_GT(worker.Opened, 0u);
    uint64_t cap = 0;  // the largest cap of the calls so far
    bool refused = false, grown = false;
    for (const TCall& call : sequence.Calls) {
      SCOPED_TRACE(kKindNames[call.Kind] + (call.Kind == kInformation ? std::string() : std::to_string(call.Page)));
      cap = std::max(cap, call.Kind == kDrawing ? drawing : question);
      int32_t code = 0;
      if (call.Kind == kDrawing) {
        TMemoryStream picture;
        code = pdf.RenderPageToStream(72, call.Page, 0, picture) == 1 ? 0 : pdf.LastErrorCode();
      } else if (call.Kind == kRotation) {
        ASSERT_EQ(pdf.SelectPage(call.Page), 1);
        EXPECT_EQ(pdf.PageRotation(), 0);
        code = pdf.LastErrorCode();
      } else {
        const std::string author = pdf.GetInformation(1);
        code = pdf.LastErrorCode();
        if (code == 0) {
          EXPECT_EQ(author, "x");
        }
      }
      if (code != 0) {
        // A refusal for the call's cost, its bound named; the worker that
        // was refused leaves.
        const std::string text = pdf.LastRenderError();
        if (call.Kind == kDrawing) {
          EXPECT_EQ(code, pdflimits::kDrawingCostRefusal) << text;
          EXPECT_TRUE(text == "Not enough memory to render the page" ||
                      text.find("needs more than " + std::to_string(drawing >> 20) + " MiB") != std::string::npos)
              << text;
        } else {
          EXPECT_EQ(code, pdflimits::kCostRefusal) << text;
          EXPECT_EQ(text, "Reading the document needs more than " + std::to_string(question >> 20) + " MiB");
        }
        refused = true;
        break;
      }
      // The call succeeded: the worker that opened the document served it
      // and waits for the next, its peak to be read.
      ASSERT_TRUE(worker.Serves()) << "the worker of the document left without a refusal";
      // Under a sanitizer the address space holds the sanitizer's shadow
      // and no cap; the heap's cap refuses there.
      if (!pdfrender::RenderMemoryLimited()) continue;
      const uint64_t address = worker.PeakAddressSpace(), resident = worker.PeakResident();
      EXPECT_LE(address, worker.Opened + kOpenedSlack + cap)
          << "peak address space " << (address >> 20) << " MiB, " << (worker.Opened >> 20)
          << " MiB once the document was opened, the cap " << (cap >> 20) << " MiB";
      EXPECT_LE(resident, pdflimits::kWorkerProcessBytes + pdflimits::kOpenMemoryBytes + cap)
          << "peak resident " << (resident >> 20) << " MiB, the cap " << (cap >> 20) << " MiB";
      if (address > worker.Opened + kOpenedSlack + cap) {
        grown = true;
        break;
      }
    }
    // The pages together keep more than any call may: some call was
    // refused before the last page.
    if (!grown) {
      EXPECT_TRUE(refused) << "every page kept, none refused";
    }
    // A refused document refuses every later question at once.
    if (refused && sequence.Calls.back().Kind != kDrawing) {
      pdf.SelectPage(kPages);
      pdf.PageRotation();
      EXPECT_EQ(pdf.LastErrorCode(), pdflimits::kCostRefusal);
    }
    // The worker of a document that kept more than a call may is not left
    // waiting for other tests.
    pdfrender::StopIdleWorkers();
  }
}

}  // namespace
