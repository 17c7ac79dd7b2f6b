// The PDF component: one PDF document held in memory, read, drawn and
// written by the PDF worker (formats/pdf/PdfWorker.h); the calling program
// links no PDF library.
//
//   TPdfComponent     loading, pages (count, selection, rotation, size),
//                     embedded images (finding, selection, extraction as an
//                     image file, decode reversal, resolution, placement),
//                     page rendering to a BMP stream or straight into a
//                     packed bitmap's block, document information
//                     and XMP metadata, the last error code and failure text;
//                     writing: pages, images, bookmarks, information, PDF/A
//   PdfErrorText      the text of an error code
//   pdfErr...         the error codes the component sets
//
// Operations that can fail return 1 on success and 0 on failure, with the
// cause in LastErrorCode (and, for rendering and extraction, a text in
// LastRenderError). Pages and images are numbered from 1.
//
// A loaded document is not parsed by the calling program: its worker
// (formats/pdf/PdfWorker.h) opens it and answers every reading, each within
// the worker's bounds, from the document it keeps; a worker that goes
// beyond them refuses the document, and every reading and writing after
// fails at once (Refused). The writing operations are kept here as a list
// of edits (formats/pdf/PdfEdits.h), their results known without the
// worker; saving hands the document as loaded and the edits to the worker,
// which writes the document (on the document as it read and wrote it,
// formats/pdf/worker/PdfAsRead.h) and answers its bytes. Readings after writing
// calls answer what the edits set (page count and sizes, information,
// metadata, bookmarks) and otherwise read the document as loaded; an image
// added here is drawn and written but not read back (its readings fail
// with pdfErrNoSelection), and only such an image can be drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GlobalMemory.h"
#include "platform/ReadLock.h"
#include "platform/Streams.h"

namespace newvcl32 {

using namespace vcl;

namespace pdfrender {
class TPicture;
}

// Error codes; the texts are PdfErrorText's.
constexpr int32_t pdfErrNone = 0;
constexpr int32_t pdfErrOpenInput = 401;     // the input could not be read
constexpr int32_t pdfErrPassword = 404;      // encrypted, the empty password does not open it
constexpr int32_t pdfErrDamaged = 409;       // the structure could not be parsed
constexpr int32_t pdfErrFileNotFound = 411;
constexpr int32_t pdfErrRender = 601;        // poppler could not render the page
constexpr int32_t pdfErrRenderTooLarge = 602;
constexpr int32_t pdfErrImage = 603;         // the selected image cannot be written as an image file
constexpr int32_t pdfErrNoSelection = 604;   // no document, page or image selected

// The error table's text, the codes above included; "Unexpected error" for
// any other code.
std::string PdfErrorText(int32_t Code);

class TPdfComponent {
public:
  // A new component holding one empty document with one selected page.
  TPdfComponent();
  ~TPdfComponent();
  TPdfComponent(const TPdfComponent&) = delete;
  TPdfComponent& operator=(const TPdfComponent&) = delete;

  // ==== Loading (formats/pdf/component.cpp) =====================================
  // The stream is read from its position to its end. The loaded document
  // replaces the one held and becomes the selected one, its page 1 selected.
  int32_t LoadFromStream(TStream& Stream, const std::string& Password);
  // The file is read where it lies, as LoadFromHeldFile reads it.
  int32_t LoadFromFile(const std::string& FileName, const std::string& Password);
  // Loads the whole file of File as LoadFromStream does, but the worker
  // reads from the file itself what each question needs: nothing is copied.
  // The component keeps a descriptor of its own on the file, which holds
  // no lock between questions: each question (and a save) takes the file's
  // reader's lock for its length, waiting as any reader does, and fails
  // with pdfErrOpenInput once the file has been changed in place since the
  // loading ("The file "name" has been changed since it was first read;
  // read it again"); a file replaced whole under its name is still read as
  // it was loaded. A stream that holds no reader's lock, or is not at the
  // file's start, is read as LoadFromStream reads it. A file whose opening
  // the worker refused for what it holds (damage, a wrong password, a
  // counted bound) is refused again with the same code and text, without a
  // worker, for as long as it is the same file unchanged (the last 16 such
  // refusals of the program are kept).
  int32_t LoadFromHeldFile(TFileStream& File, const std::string& Password);

  // ==== Pages =============================================================
  int32_t PageCount();
  int32_t SelectPage(int32_t PageNumber);  // 0 outside the document
  // The selected page's rotation: 0, 90, 180 or 270.
  int32_t PageRotation();
  // The selected page's size as shown, in points: its crop box, width and
  // height exchanged on a page rotated by 90 or 270 degrees.
  double PageWidth();
  double PageHeight();

  // ==== Embedded images ===================================================
  // The images the pages draw, page by page in drawing order: image
  // XObjects, those of the form XObjects drawn, inline images; then those
  // a page's resources name that no page draws. Each once, soft masks not
  // counted; the count found. The document is not changed.
  int32_t FindImages();
  int32_t ImageCount() const;
  int32_t GetImageID(int32_t ImageIndex) const;  // 0 outside the list
  int32_t SelectImage(int32_t ImageID);          // 0 for an unknown ID
  // The first page that uses the selected image; 0 when none is selected.
  int32_t ImagePage() const;
  // The selected image as an image file: JPEG and JPEG 2000 data as stored,
  // CCITT data as a TIFF, everything else decoded to a BMP.
  int32_t SaveImageToStream(TStream& Stream);
  // The selected image's raw samples decoded straight into a new packed
  // bitmap (40-byte header, palette, rows bottom-up) in a movable memory
  // block the caller takes, holding what SaveImageToStream's BMP file would;
  // no other copy of the picture is made. Block is 0 for an image coded as
  // JPEG, JPEG 2000, CCITT or JBIG2 (read it with SaveImageToStream) and on
  // failure.
  int32_t SaveImageToBlock(HGLOBAL& Block);
  // 1 when the image SaveImageToStream writes shows reversed against the
  // document: a decode array that reverses its first component, or CCITT
  // data with BlackIs1 (its black runs drawn white); both together cancel.
  int32_t ReverseImage(int32_t Reset);
  // The selected image's dots per inch as its own data states them (JFIF
  // density, JP2 resolution box), 0 when unknown.
  int32_t ImageHorizontalResolution();
  int32_t ImageVerticalResolution();
  // Where the selected page's content first draws the selected image: the
  // drawn width and height in points (the lengths of the image's unit
  // square's sides). 0 when the page does not draw it directly, or not
  // within the content the walk reads (pdfErrNoSelection, the latter with
  // its text); 0 with another code when the question failed.
  int32_t ImagePlacement(double& DrawnWidth, double& DrawnHeight);

  // ==== Rendering =========================================================
  // Page PageNumber at DPI dots per inch into the stream as a 24-bit BMP
  // file whose header carries the resolution. Options are not used. A
  // rendering of more than PdfMaxRenderPixels pixels (formats/pdf/PdfLimits.h)
  // is refused before anything is allocated.
  int32_t RenderPageToStream(double DPI, int32_t PageNumber, int32_t Options, TStream& Stream);
  // The same picture straight into a new packed bitmap (40-byte header, rows
  // bottom-up) in a movable memory block the caller takes, holding what the
  // BMP file would; 0 on failure.
  int32_t RenderPageToBlock(double DPI, int32_t PageNumber, HGLOBAL& Block);

  // ==== Information =======================================================
  // Key 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer, in
  // UTF-8; empty when missing.
  std::string GetInformation(int32_t Key);
  std::string GetDocumentMetadata();  // the XMP packet; empty when none

  // ==== Writing (formats/pdf/component_write.cpp) =========================
  // Mode 2: saved as PDF/A-2b (XMP identification mirroring the information,
  // an sRGB output intent, no encryption); 0: plain PDF. Kept across loads.
  int32_t SetPDFAMode(int32_t Mode);
  // A page (612 x 792 points) after the last one, selected; the new page count.
  int32_t NewPage();
  int32_t SetPageDimensions(double Width, double Height);  // the selected page's, in points
  // An image file from the stream's position: a one-strip CCITT G4 TIFF, an
  // uncompressed 1-, 4-, 8- or 24-bit BMP, or a JPEG. Options are not used.
  // Returns the new image's ID (0 on failure); SelectImage takes it.
  int32_t AddImageFromStream(TStream& Stream, int32_t Options);
  // Draws the selected image on the selected page; the origin is the page's
  // bottom left, y upwards, Top the image's upper edge.
  int32_t DrawImage(double Left, double Top, double Width, double Height);
  // Bookmarks by ID; 0 ends a level. A loaded document's bookmarks are
  // asked of the worker once, on the first call that needs them.
  int32_t GetFirstOutline();
  int32_t GetFirstChildOutline(int32_t OutlineID);
  int32_t GetNextOutline(int32_t OutlineID);
  std::string OutlineTitle(int32_t OutlineID);  // UTF-8
  // Under Parent (0: the top level), pointing at page DestPage (from 1) at
  // DestPosition points from the bottom; the new ID, 0 on failure.
  int32_t NewOutline(int32_t Parent, const std::string& Title, int32_t DestPage, double DestPosition);
  int32_t SetOutlineStyle(int32_t OutlineID, int32_t Italic, int32_t Bold);
  int32_t SetOutlineColor(int32_t OutlineID, double Red, double Green, double Blue);  // 0 to 1 each
  // Key 1 to 6 as GetInformation's; an empty text removes the entry.
  int32_t SetInformation(int32_t Key, const std::string& Text);
  int32_t SetDocumentMetadata(const std::string& XMP);  // empty: none
  // The whole document at the stream's position. The file is locked and
  // replaced only once the document is complete.
  int32_t SaveToStream(TStream& Stream);
  int32_t SaveToFile(const std::string& FileName);

  int32_t LastErrorCode() const { return FLastErrorCode; }
  const std::string& LastRenderError() const { return FLastRenderError; }
  // The text of the last error code: PdfErrorText's, or one saying that the
  // PDF worker could not be used where that, not the document, failed.
  std::string LastErrorText() const;
  // Whether the worker refused the loaded document at its reading bounds.
  bool Refused() const;

  // The document and selection, for the component's operations in other
  // files (formats/pdf/PdfClientState.h).
  struct TImpl;
  TImpl& Impl() { return *FImpl; }

private:
  int32_t Fail(int32_t Code, const std::string& Text = std::string(), bool WorkersFault = false);
  // Rendering through the worker; Take reads the BMP file from its memory
  // file (a pdfrender::TPicture, formats/pdf/PdfWorker.h).
  int32_t RenderPage(double DPI, int32_t PageNumber, const std::function<void(const pdfrender::TPicture&)>& Take);
  int32_t Succeed();
  // The selected page's width (Width) or height as shown.
  double PageSide(bool Width);
  // Whether a document of Size bytes may be loaded; the failure when not.
  bool SizeAllowed(int64_t Size);
  // Has the worker open the document of Impl, which then replaces the one
  // held.
  int32_t Open(std::unique_ptr<TImpl> Impl, const std::string& Password);
  // A question to the worker about the loaded document (PdfQueries.h,
  // formats/pdf/component_remote.cpp): 1 with its numbers in Values (4),
  // its text in Text and its bytes handed to Take, 0 with the failure set.
  int32_t Ask(uint32_t Query, int32_t Page, int32_t Image, double* Values,
              const std::function<void(int, uint64_t)>& Take = nullptr, std::string* Text = nullptr);
  // Of a loaded document: the page's facts, the image's facts, the
  // information, each asked once; false with the failure set.
  bool PageFacts(int32_t Page, const double*& Facts);
  bool ImageFacts(int32_t Image, const double*& Facts);
  bool Information();
  // The document's bookmarks known here (a loaded one's asked once); false
  // with the failure set.
  bool Outlines();
  // For a question to the worker about a document read where it lies:
  // the reader's lock of its file, taken in Turn for as long as Turn
  // lives, on the file as loaded; 1, or 0 with the failure set.
  int32_t TakeFileTurn(std::optional<vcl::TKnownFileReading>& Turn);
  // Whether writing calls may be made: not on a document the worker
  // refused; false with the failure set.
  bool Writable();
  // The selected image's worker ID: 0 with the failure set for one added
  // here or none.
  int32_t FoundImage();

  std::unique_ptr<TImpl> FImpl;
  int32_t FLastErrorCode = 0;
  std::string FLastRenderError;
  bool FWorkersFault = false;
  int32_t FPDFAMode = 0;
};

}  // namespace newvcl32
