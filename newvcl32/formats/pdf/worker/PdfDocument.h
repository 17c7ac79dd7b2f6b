// The worker's document: one PDF document read and written through qpdf,
// in the worker program only (formats/pdf/PdfWorker.h); the calling program
// holds a TPdfComponent (formats/pdf/PdfComponent.h), which asks the worker.
//
//   TPdfDocument   pages, embedded images, information and metadata as
//                  TPdfComponent gives them (formats/pdf/worker/document_read.cpp);
//                  writing: pages, images, bookmarks, information, PDF/A,
//                  saving, with object streams or without
//                  (formats/pdf/worker/document_write.cpp)
//
// Each call means what TPdfComponent's call of the same name means; the
// component's answers are this class's, asked of the worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/pdf/PdfComponent.h"
#include "platform/GlobalMemory.h"
#include "platform/Streams.h"

namespace newvcl32 {

using namespace vcl;

class TPdfDocument {
public:
  // One empty document with one selected page (612 x 792 points).
  TPdfDocument();
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  // ==== Pages =============================================================
  int32_t PageCount();
  int32_t SelectPage(int32_t PageNumber);
  int32_t PageRotation();
  double PageWidth();
  double PageHeight();

  // ==== Embedded images ===================================================
  int32_t FindImages();
  int32_t ImageCount() const;
  int32_t GetImageID(int32_t ImageIndex) const;
  int32_t SelectImage(int32_t ImageID);
  int32_t ImagePage() const;
  int32_t SaveImageToStream(TStream& Stream);
  int32_t SaveImageToBlock(HGLOBAL& Block);
  int32_t ReverseImage(int32_t Reset);
  int32_t ImageHorizontalResolution();
  int32_t ImageVerticalResolution();
  int32_t ImagePlacement(double& DrawnWidth, double& DrawnHeight);

  // ==== Information =======================================================
  std::string GetInformation(int32_t Key);
  std::string GetDocumentMetadata();

  // ==== Writing ===========================================================
  int32_t SetPDFAMode(int32_t Mode);
  int32_t NewPage();
  int32_t SetPageDimensions(double Width, double Height);
  int32_t AddImageFromStream(TStream& Stream, int32_t Options);
  int32_t DrawImage(double Left, double Top, double Width, double Height);
  // Bookmarks by ID: the document's own are numbered in one walk of the
  // whole tree on the first call (OutlineCount), at most
  // pdflimits::kMaxOutlinesWalked of them, in the order the walk meets
  // them; new ones after them.
  int32_t OutlineCount();
  int32_t GetFirstOutline();
  int32_t GetFirstChildOutline(int32_t OutlineID);
  int32_t GetNextOutline(int32_t OutlineID);
  std::string OutlineTitle(int32_t OutlineID);
  int32_t NewOutline(int32_t Parent, const std::string& Title, int32_t DestPage, double DestPosition);
  int32_t SetOutlineStyle(int32_t OutlineID, int32_t Italic, int32_t Bold);
  int32_t SetOutlineColor(int32_t OutlineID, double Red, double Green, double Blue);
  int32_t SetInformation(int32_t Key, const std::string& Text);
  int32_t SetDocumentMetadata(const std::string& XMP);
  int32_t SaveToStream(TStream& Stream);
  // The document written into Written (emptied on a failure).
  int32_t SaveToString(std::string& Written);
  // Whether SaveToStream writes the document's objects in object streams:
  // a document appended to is written so when it was read with them (a
  // document of many pages is a fifteenth of its size in them).
  void SetObjectStreams(bool On) { FObjectStreams = On; }
  // Whether a document without an identifier is given one made from what
  // is written (the same document written twice, the same first part), not
  // one new with every writing: a document appended to is.
  void SetDeterministicID(bool On) { FDeterministicID = On; }

  int32_t LastErrorCode() const { return FLastErrorCode; }
  const std::string& LastRenderError() const { return FLastRenderError; }

  // The document and selection, for the files of the worker
  // (formats/pdf/worker/PdfComponentState.h).
  struct TImpl;
  TImpl& Impl() { return *FImpl; }

private:
  int32_t Fail(int32_t Code, const std::string& Text = std::string());
  int32_t Succeed();
  // Numbers the document's bookmarks, once.
  void WalkOutlines();
  // The selected page's width (Width) or height as shown.
  double PageSide(bool Width);

  std::unique_ptr<TImpl> FImpl;
  int32_t FLastErrorCode = 0;
  std::string FLastRenderError;
  int32_t FPDFAMode = 0;
  bool FObjectStreams = false;
  bool FDeterministicID = false;
};

}  // namespace newvcl32
