// Bounds on the work a hostile PDF may ask of the PDF component, the one
// list of them: what extraction, placement and the checks before drawing
// share (formats/pdf/worker/limits.cpp), and the time, memory, pixels and workers
// the PDF worker is given (formats/pdf/PdfWorker.h). Plain numbers, for the
// calling program and the worker alike; the worker's checks that apply
// them to qpdf's objects are formats/pdf/worker/PdfLimitChecks.h.
//
//   PdfMaxRenderPixels            the largest page rendering
//   kMax..., kMin..., k...Ratio   the bounds of content, images, structure
//                        (kMaxTokenBytes: the bytes read token by token)
//   kImageSearch..., kMaxImageSearch...   what the images search walks
//   kOpen..., kRead..., kRender..., kAnswerSeconds, kIdleRatio,
//   kMax...Workers, kBusyMemoryBytes, kTurnSeconds, kWorkerProcessBytes,
//   kCallMemoryBytes, kImageCallMemoryBytes, kBusyCallsMemoryBytes
//                        the worker's time, memory and number, and the sum
//                        one call may hold
//   kCostRefusal, kDrawingCostRefusal   the codes of a refusal for cost
//   kMaxDrawnPixels, kMaxShadingEvaluations, kMaxTilingCells, kMaxGlyphRuns,
//   kMaxFormRuns         what drawing a page may cost poppler
//   EncodedLimit         the bound of an image's data before its decoder
//   EPdfLimit            the refusal of what exceeds one
//   TBudget              bytes used against a limit
//   kMaxOutlinesWalked, kMaxOutlineTitleBytes   the bookmarks a writing reads
//   kMaxCopiedAnnotations, kMaxCopiedFieldLevels, kMaxCopiedOptionalContent
//                        what a page's copy for drawing carries beyond
//                        the page
//   kMaxSavedStates, kDrawingBaseBytes, kDrawingPictureRatio, kJpxSampleBytes,
//   kDctSampleBytes, kMaxJpegScans, kMaxDrawnImageDecodeBytes, DrawingMemory
//                        what drawing a page may take (the checks before
//                        drawing are formats/pdf/worker/PdfDrawingChecks.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "formats/pdf/PdfComponent.h"

namespace newvcl32 {

// Pixels (width x height) of the largest rendering: A4 or Letter at 600 dpi
// and somewhat more (41,943,040: A4 at about 660 dpi). Drawing it fits the
// worker's drawing cap, and the call the memory sum below.
constexpr int64_t PdfMaxRenderPixels = int64_t(40) << 20;

namespace pdflimits {

// One image, extracted or drawn: pixels and the bytes of its decoded
// picture.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 27;
constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;
// An image's sides, and its data before its picture decoder (JPEG, JPEG
// 2000, CCITT, JBIG2 and its global segments): at most twice its pixels at
// 32 bits, within kMinEncodedImageBytes and kMaxEncodedImageBytes
// (EncodedLimit). Extraction and drawing refuse more with kImageDataTooLarge.
constexpr int64_t kMaxImageSide = 1 << 20;
constexpr uint64_t kMaxEncodedImageBytes = uint64_t(256) << 20;
constexpr uint64_t kMinEncodedImageBytes = uint64_t(1) << 20;
extern const char* const kImageDataTooLarge;
// The JBIG2 decoder's memory for one image.
constexpr uint64_t kMaxJbig2Bytes = uint64_t(64) << 20;
// The JBIG2 decoder's work for one image: the regions its segments paint
// cover at most kJbig2RegionAreaRatio times the area of its pages (any
// stream kMinJbig2RegionArea pixels).
constexpr uint64_t kJbig2RegionAreaRatio = 4;
constexpr uint64_t kMinJbig2RegionArea = uint64_t(1) << 20;
// Content, walked by one content walk (formats/pdf/worker/content_walk.cpp):
// the bytes one call decodes (a page before it is drawn or an image's
// placement is found, each form each time it is drawn; the images of a
// document, each form once), each form drawing counting kFormDrawingBytes
// more, forms nested at most kMaxFormDepth deep. Beyond them drawing is
// refused, the placement found before the cut kept and the images search
// failed (its own allowances below).
constexpr uint64_t kMaxContentBytes = uint64_t(64) << 20;
constexpr uint64_t kFormDrawingBytes = 256;
constexpr int kMaxFormDepth = 32;
// What the walk keeps of what it reads, as poppler keeps it: an operator's
// first kMaxOperandsKept operands, arrays and dictionaries kMaxObjectNesting
// deep (poppler gives up deeper still), an inline image's keys other than
// its own up to kMaxInlineImageOtherKeys.
constexpr size_t kMaxOperandsKept = 33;
constexpr size_t kMaxObjectNesting = 64;
constexpr size_t kMaxInlineImageOtherKeys = 64;
// The images of a document: forms entered, inline images kept.
constexpr size_t kMaxFormsWalked = 4096;
constexpr size_t kMaxInlineImages = 10000;
// ---- The images search of a document --------------------------------------
// It walks every page's content and each form once (formats/pdf/worker/
// content_walk.cpp): kImageSearchBaseBytes of content (room for a page
// beyond what drawing reads of one, kMaxContentBytes, whose images are
// named all the same) and kImageSearchPageBytes more for each page,
// kMaxImageSearchBytes at most; kMaxFormsWalked forms
// and kImageSearchPageForms more a page, kMaxImageSearchForms at most. A
// search that meets an end fails, the bound named: the list of a document's
// images is whole or there is none. The walk read some 20 MB of content a
// second of processor time (a 2,000-page scan whose text layers take 80 MB:
// 4 s; the 16 MB of a 2,415-page manual: 0.8 s; on a machine at load 15), so
// that the most it may walk takes some 8 s, within a question's bound on
// time (kReadSeconds) whatever the file's size.
constexpr uint64_t kImageSearchBaseBytes = uint64_t(128) << 20;
constexpr uint64_t kImageSearchPageBytes = uint64_t(256) << 10;
constexpr uint64_t kMaxImageSearchBytes = uint64_t(160) << 20;
constexpr size_t kImageSearchPageForms = 16;
constexpr size_t kMaxImageSearchForms = size_t(1) << 18;
// One page: the pixels of all its image drawings and the other streams it
// reaches (fonts, patterns, appearances), decoded once.
constexpr uint64_t kMaxPagePixelsDrawn = uint64_t(1) << 28;
constexpr uint64_t kMaxPageDecodedBytes = uint64_t(256) << 20;
// A predictor's row (Columns x Colors x BitsPerComponent): qpdf allocates
// two of them before reading any data; an image's own row is allowed too.
constexpr uint64_t kMaxPredictorRow = uint64_t(1) << 20;
// Object streams together decode to at most kObjectStreamRatio times the
// file's size, within these bounds (the largest whatever the file's size:
// a file's size may be a hole that costs nothing to store).
constexpr uint64_t kMinObjectStreamBytes = uint64_t(32) << 20;
constexpr uint64_t kMaxObjectStreamBytes = uint64_t(512) << 20;
constexpr uint64_t kObjectStreamRatio = 8;
// The values (numbers, names, strings, arrays, ...) they hold together: at
// most kObjectStreamValueRatio a byte of the file, or kMinObjectStreamValues,
// and never more than kMaxObjectStreamValues. qpdf makes an object of each
// when it first reads any object of a stream, some 140 bytes apiece (with
// its description): a few KB of integers would take gigabytes. A page in an
// object stream holds about 20 values: the most pages a page tree may have
// (kMaxPageReferences) fit, and the most values the opening's memory.
constexpr uint64_t kMinObjectStreamValues = uint64_t(1) << 21;
constexpr uint64_t kObjectStreamValueRatio = 4;
constexpr uint64_t kMaxObjectStreamValues = uint64_t(1) << 22;
// The object streams a document's table lists: qpdf reads one whole, and
// keeps it, the first time it needs any object in it, some 60 us and 5 KB
// apiece beyond the objects it holds (a page, a page tree's node), whatever
// their size: 115,000 pages each in an object stream of its own took 8
// seconds of processor time and 640 MB in qpdf alone, and would not open
// within the opening's memory. Producers put some 100 objects in each, so
// that the most objects a document may have (kMaxObjects) lie in some
// 13,000 of them; a document listing more is refused before any is read.
constexpr uint64_t kMaxObjectStreams = 32768;
// What opening a document costs is counted, not timed: the objects its
// cross-reference sections list (qpdf reads each entry, some 2 us and 85
// bytes apiece), the values of its object streams (above) and the entries
// of its page tree (qpdf reads each page's object when the list of pages is
// made, some 35 us and 3 KB apiece on a machine beside busy loops). A
// document beyond a count is refused by it, the count named, the same way
// on every machine. The largest counts admitted open within a few seconds
// of processor time, far below the opening's bound on time (kOpenSeconds),
// which no document within the counts reaches: 200,000 small pages took
// 8.5 seconds and 570 MiB beside busy loops, kMaxPageReferences about 6.8
// seconds and 460 MiB, 150,000 pages (the most a legal document was met
// with) about 6. The objects are counted from the object numbers the
// cross-reference sections list, before qpdf reads them (below): qpdf
// keeps an entry of some 150 bytes for each while it reads them, within
// the reading's part of the opening's memory (kOpenMemoryBytes), which 1.5
// million entries took nearly all of and 1.6 million passed.
constexpr uint64_t kMaxObjects = uint64_t(5) << 18;
// The cross-reference sections qpdf reads while it opens a document,
// walked and counted before it reads them (formats/pdf/worker/
// xref_sections.cpp): qpdf reads a section, and the stream a classic
// section's /XRefStm names, each time the chain names it, and nothing it
// does then can be counted while it does it. Counted each time one is
// read: the sections, the entries qpdf goes through (some 0.1-2 us each),
// the bytes their streams decode to (and any search for a stream's end)
// and the bytes it reads token by token (dictionaries, white space). A
// document of kMaxObjects objects listed twice, classic and in a stream,
// fits; a few KB naming one stream a thousand times does not.
constexpr uint64_t kMaxXRefSections = 16384;
constexpr uint64_t kMaxXRefEntries = 2 * kMaxObjects;
constexpr uint64_t kMaxXRefStreamBytes = uint64_t(128) << 20;
constexpr uint64_t kMaxXRefParsedBytes = uint64_t(16) << 20;
// The bytes qpdf reads of a document token by token or line by line (its
// dictionaries, arrays, white space and comments, the lines of its
// sections and of a table it rebuilds, its searches), counted as it reads
// them, from the opening on, each time it reads them (formats/pdf/worker/
// PdfCountedSource.h); a stream's data, read whole, is not among them. qpdf
// passes some 4-10 ns a byte (a zero byte as white space, a byte of a
// comment, of a line it searches); a file of 2 GiB may be one run of white
// space that costs nothing to store. A document's structure reads some
// tens of MB at most (200,000 pages: about 60 MB), a table rebuilt from a
// file about half its size.
constexpr uint64_t kMaxTokenBytes = uint64_t(512) << 20;
// The page tree: entries in all its nodes, pages named again, depth.
constexpr uint64_t kMaxPageReferences = 160000;
constexpr uint64_t kMaxRepeatedPages = 10000;
constexpr int kMaxPageTreeDepth = 512;
// Metadata and JBIG2 global segments, decoded whole.
constexpr uint64_t kMaxMetadataBytes = uint64_t(16) << 20;
// Bookmarks of a document written to: the tree is read whole, at most
// kMaxOutlinesWalked items and kMaxOutlineTitleBytes of their titles
// together; the items beyond are not listed (their level ends there).
constexpr uint64_t kMaxOutlinesWalked = uint64_t(1) << 16;
constexpr uint64_t kMaxOutlineTitleBytes = uint64_t(16) << 20;

struct EPdfLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

uint64_t EncodedLimit(uint64_t Pixels);

struct TBudget {
  uint64_t Used = 0;
  uint64_t Limit = 0;
};

// ---- A page's copy for drawing -----------------------------------------
// What the copy of one page poppler draws from carries beyond the page's
// own content (formats/pdf/worker/as_read.cpp); a page that needs more is
// refused before poppler loads it. Annotations on the page: poppler takes
// 1.1 s for 10,000 (an appearance each, 300 dpi), and its time grows
// faster than their number.
constexpr size_t kMaxCopiedAnnotations = 10000;
// Levels of a form field above a widget the page draws (its fields'
// parents, up to the form's top): poppler builds the tree by recursion, so
// a deep one would end the worker; forms that producers write nest a few
// levels.
constexpr size_t kMaxCopiedFieldLevels = 256;
// Entries (array items and dictionary values) of the document's optional
// content properties: poppler takes 0.33 s for 10,000 layers listed three
// times over (30,000 entries).
constexpr size_t kMaxCopiedOptionalContent = 100000;

// ---- Drawing a page ----------------------------------------------------
// Graphics states saved at once while a page is drawn: by q, and by each
// form, pattern cell, glyph procedure, soft mask or appearance drawn. The
// checks before drawing refuse a page that saves more (poppler keeps a
// copy of the whole state for each).
constexpr size_t kMaxSavedStates = 4096;
// The worker's memory while poppler draws a page: kDrawingBaseBytes beyond
// the open document (fonts, poppler's own state) plus kDrawingPictureRatio
// times the picture at the 4 bytes a pixel poppler draws it with (the
// picture itself, its copy handed on, and room for transparency groups and
// soft masks, a picture each), plus what the decoder of the page's most
// demanding image holds (poppler decodes one image at a time). Within the
// caller's cap, which stays the outer bound.
constexpr uint64_t kDrawingBaseBytes = uint64_t(256) << 20;
constexpr uint64_t kDrawingPictureRatio = 3;
// What an image's decoder holds while poppler draws it: openjpeg (JPEG
// 2000) the whole image at kJpxSampleBytes a sample (its components from
// the colour space, 4 when it gives none, one more for an alpha channel in
// the data) and its output at kJpxSampleBytes a pixel; libjpeg's
// progressive mode kDctSampleBytes a sample; JBIG2 its page bitmap twice;
// the other decoders stream rows. A page drawing an image whose decoder
// needs more than kMaxDrawnImageDecodeBytes (what the drawing cap leaves
// beside kDrawingBaseBytes) is refused before it is drawn: below a
// decoder's need poppler draws the page without the image.
constexpr uint64_t kJpxSampleBytes = 4;
constexpr uint64_t kDctSampleBytes = 2;
// The scans of a JPEG, as the JPEG reader counts them (formats/jpeg.cpp):
// extraction hands the data to that reader, drawing refuses more before
// poppler's decoder would run them all.
constexpr int kMaxJpegScans = 100;
constexpr uint64_t kMaxDrawnImageDecodeBytes = uint64_t(512) << 20;
// The drawing memory of a picture of Pixels pixels whose most demanding
// image needs ImageDecodeBytes to decode, by the bounds above.
constexpr uint64_t DrawingMemory(uint64_t Pixels, uint64_t ImageDecodeBytes = 0) {
  return kDrawingBaseBytes + kDrawingPictureRatio * 4 * Pixels + ImageDecodeBytes;
}

// ---- The cost of drawing a page -------------------------------------------
// Counted by the checks before drawing (formats/pdf/worker/
// drawing_checks.cpp) as poppler will draw the page at the requested
// resolution, each count against an allowance of some 12 s of poppler's
// processor time at the cost per unit MEASURED on this project's machine
// (pdftoppm at 150 dpi, a machine at load 15):
//   pixels painted: a fill covers its path's bounds, a stroke its length x
//   its width, an image its bounds, a shading its clip (a full-page fill of
//   2.1 Mpx: 17 ms; 8 ns a pixel, images 7.5 ns)
constexpr double kMaxDrawnPixels = 1.5e9;
//   function evaluations of a function-based shading: its pixels x (the
//   operations of its functions + 10) (6.9 ns each: a full-page Type 4
//   function of 200 operations 3.2 s)
constexpr double kMaxShadingEvaluations = 1.7e9;
//   tiling pattern cells painted (6 us each: 484,704 cells of 1 point 2.8 s)
constexpr double kMaxTilingCells = 2e6;
//   Type 3 glyph procedures run (15 us each: 40,000 glyphs 0.6 s)
constexpr double kMaxGlyphRuns = 8e5;
//   forms, soft masks' groups and appearances drawn (18 us each: 100,000
//   drawings of a small form 1.8 s)
constexpr double kMaxFormRuns = 6.5e5;
// A page beyond one is refused before it is drawn (kDrawingCostRefusal),
// the count named: what poppler would draw in well over 12 s (200 full-page
// fills at 300 dpi take it 14 s). The checks' walk and poppler's drawing of
// a page within them end well inside 20 s; the processor time of drawing
// (kRenderSeconds) stays a far backstop.

// ---- The worker: time, memory, documents, workers ---------------------------
// Every bound on time counts the processor time of the worker doing the
// work (its own process clock), never the clock on the wall: a file gets the
// same outcome on a quiet machine and on a busy one. The wall clock serves
// only as a far backstop: a worker that does nothing at all (neither runs,
// nor waits for a core, nor reads its file) for kIdleRatio times its bound
// is stopped as stuck. It may wait for the document's file kFileWaitRatio
// times its bound: a file that storage gives slower than that is refused
// for its slowness, not taken for a stuck worker. The worker sets a
// processor timer of its own as well, a few seconds beyond the bound, for
// a caller that is gone.
constexpr double kIdleRatio = 5;
constexpr double kFileWaitRatio = 20;
// A refusal for what a file would cost (time, memory) says nothing of its
// structure, so it is never 409 ("Invalid file structure, file is
// damaged"): opening and reading report it as 401 ("Could not open input
// file": the document was not opened or read within its bounds), drawing as
// 602 ("The page rendering would be too large"); the text names the bound.
constexpr int32_t kCostRefusal = pdfErrOpenInput;
constexpr int32_t kDrawingCostRefusal = pdfErrRenderTooLarge;
// Poppler reads a document's length as an int.
constexpr uint64_t kMaxDocumentBytes = 0x7FFFFFFF;
// Opening a document (qpdf reading it, the document's bounds checked, the
// page list made) may take kMaxOpenMemoryBytes of address space beyond the
// worker's own, whatever the file's size (a size may be a hole, and qpdf
// keeps what its objects take, not its bytes: some 3 KB for each page it
// read, 450 MiB for 150,000 small pages). A document kept counts as
// kOpenMemoryBytes in the sums below: what it took beyond is taken from the
// caps of the calls on it that follow. kOpenMemoryRatio x N is what a
// question on a document of N bytes may take beyond kReadMemoryBytes. Real files open in milliseconds and a
// few megabytes. What decides the opening is counted
// (kMaxObjects, the object streams' bounds, kMaxPageReferences); its
// processor time, kOpenSeconds whatever the file, is a far backstop, at
// least three times what the costliest document within the counts takes.
constexpr double kOpenSeconds = 20;
constexpr uint64_t kOpenMemoryBytes = uint64_t(192) << 20;
constexpr uint64_t kOpenMemoryRatio = 16;
constexpr uint64_t kMaxOpenMemoryBytes = uint64_t(640) << 20;
// Under a sanitizer (no address-space cap; the heap's cap holds) opening may
// take this many times as long.
constexpr double kSanitizedSlowdown = 3;
// Reading may walk a document's whole content (the image search, an
// image's placement), which a sanitizer slows about ten times: its bound
// under one is this many times as long.
constexpr double kSanitizedReadSlowdown = 10;
// Every other reading of a loaded document (its pages, images, information,
// metadata, the document as read for an append) is a question the worker
// answers, within kReadSeconds + N / kReadBytesPerSecond seconds of
// processor time (kMaxReadSeconds at most) and kReadMemoryBytes +
// kOpenMemoryRatio x N bytes beyond the worker's own for a document of N
// bytes (kReadImageMemoryBytes at most); a question that decodes an image's
// data (the image, its resolution) within kReadImageMemoryBytes: room for
// the largest image extraction allows (kMaxImageBytes decoded, its data
// before its decoder). A few-KB file that asks for gigabytes when an object
// is first used is refused within a few seconds of processor time and 256
// MiB. A question's memory is counted from the worker's size when its
// document was opened, not its size when the question comes: what one
// question keeps (objects qpdf read, the copy poppler draws from) counts
// against every later call on the same document, so that no sequence of
// calls takes more than one call may.
constexpr double kReadSeconds = 10;
constexpr uint64_t kReadBytesPerSecond = uint64_t(8) << 20;
constexpr double kMaxReadSeconds = 20;
// Writing a document (an append) opens the document as loaded once (or
// edits it where the worker holds it open) and writes it whole: what it
// holds is counted by the opening's counts, and writing's bounds are a
// backstop of their own, whatever the file's size: an opening's memory and
// room to write, with room to spare.
constexpr double kWriteSeconds = 60;
constexpr uint64_t kWriteMemoryBytes = uint64_t(1) << 30;
constexpr uint64_t kReadMemoryBytes = uint64_t(256) << 20;
constexpr uint64_t kReadImageMemoryBytes = uint64_t(640) << 20;
// A page is drawn within kRenderSeconds of processor time and
// kRenderMemoryBytes of address space beyond the worker's own: the largest
// picture (PdfMaxRenderPixels) takes DrawingMemory of it, 736 MiB, and a
// page that would need more than the cap (a large picture and a costly
// image on it) is refused before it is drawn. As a question's, the cap is
// counted from the worker's size when the document was opened. A worker takes up a request
// within kAnswerSeconds of doing nothing, or is taken for stuck (a worker
// waiting for a core is not doing nothing). No memory cap is set under a
// sanitizer.
constexpr double kRenderSeconds = 60;
constexpr uint64_t kRenderMemoryBytes = uint64_t(768) << 20;
constexpr double kAnswerSeconds = 10;
static_assert(DrawingMemory(uint64_t(PdfMaxRenderPixels)) <= kRenderMemoryBytes, "the largest page must fit");
static_assert(kDrawingBaseBytes + kMaxDrawnImageDecodeBytes <= kRenderMemoryBytes, "the costliest image must fit");
// Workers kept waiting between calls, each holding its last document, and
// workers at work at once for one program. Poppler draws a page on one
// core: four pages at once keep most machines busy, and ten threads of a
// program share four workers without one failing.
constexpr size_t kMaxIdleWorkers = 4;
constexpr size_t kMaxBusyWorkers = 4;
// The busy workers of one program share one memory budget: the caps of the
// requests at work (their memory bound: opening, reading or drawing) add up
// to at most kBusyMemoryBytes, so that they take at most that beyond their
// own processes and the documents they opened: one drawing at a time (its
// picture handed over beside the budget, within 1.5 GB), or a drawing and
// a small question, or four questions. A call beyond kMaxBusyWorkers or this budget waits for
// its turn, the calls served in the order they came; the wait counts
// against no bound of the call's own, and is itself bounded: a call that
// waited kTurnSeconds on the wall fails, as the worker's fault (every call
// before it ends within its own bounds, so only a program with hundreds of
// calls queued meets it). A single request whose cap exceeds the budget
// takes the whole budget.
constexpr uint64_t kBusyMemoryBytes = uint64_t(1) << 30;
constexpr double kTurnSeconds = 600;
// What one call holds at most, program and worker together, beyond the
// program's own process and the document's bytes (the program's copy and
// the memory file it shares with the worker; a file read by name is not
// copied), whatever calls came before it on the same document (each call's
// cap counts from the worker's size when the document was opened):
//   the worker's process: its code and libraries, resident    ~  64 MiB
//   the document it keeps open (kOpenMemoryBytes; what it took
//   beyond is taken from the call's own cap)                    192 MiB
//   drawing the largest page (kRenderMemoryBytes)               768 MiB
//   the picture handed over: the worker's memory file and the
//   program's copy, 3 bytes a pixel each (PdfMaxRenderPixels)   240 MiB
//                                                     together 1264 MiB
// within 1.5 GB. A question that decodes an image holds the worker's
// process and document as well, its cap (kReadImageMemoryBytes, 640 MiB)
// and the image handed over twice (the answer's file, then the program's
// copy; kMaxImageBytes each): 1408 MiB. An opening alone: 704 MiB; a
// writing 1088 MiB and the document's bytes (the package and what comes
// back). The
// busy workers' budget and the one picture a drawing within it hands
// over: 1264 MiB.
constexpr uint64_t kWorkerProcessBytes = uint64_t(64) << 20;
constexpr uint64_t kCallMemoryBytes = kWorkerProcessBytes + kOpenMemoryBytes + kRenderMemoryBytes +
                                      2 * 3 * uint64_t(PdfMaxRenderPixels);
constexpr uint64_t kImageCallMemoryBytes =
    kWorkerProcessBytes + kOpenMemoryBytes + kReadImageMemoryBytes + 2 * kMaxImageBytes;
constexpr uint64_t kBusyCallsMemoryBytes = kBusyMemoryBytes + 2 * 3 * uint64_t(PdfMaxRenderPixels);
static_assert(kOpenMemoryBytes <= kMaxOpenMemoryBytes, "the opening's ceiling above its base");
static_assert(kReadMemoryBytes <= kReadImageMemoryBytes, "a question's ceiling above its base");
static_assert(kWorkerProcessBytes + kMaxOpenMemoryBytes <= kCallMemoryBytes, "an opening within a call");
static_assert(kWorkerProcessBytes + kWriteMemoryBytes <= kCallMemoryBytes, "a writing within a call");
static_assert(kMaxObjectStreamValues * 140 <= kMaxOpenMemoryBytes, "the values counted before memory runs out");
static_assert(kCallMemoryBytes <= uint64_t(1500) * 1000 * 1000, "one call within 1.5 GB");
static_assert(kImageCallMemoryBytes <= uint64_t(1500) * 1000 * 1000, "one call within 1.5 GB");
static_assert(kBusyMemoryBytes < 2 * kRenderMemoryBytes, "one drawing at a time: one picture handed over");
static_assert(kBusyMemoryBytes >= kRenderMemoryBytes + kReadMemoryBytes, "a question beside a drawing");
static_assert(kBusyCallsMemoryBytes <= uint64_t(1500) * 1000 * 1000, "the busy calls within 1.5 GB");
static_assert(kMaxPageReferences * 20 <= kMaxObjectStreamValues, "the largest page tree fits the values");

}  // namespace pdflimits
}  // namespace newvcl32
