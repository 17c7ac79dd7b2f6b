// PDF input: page and image counts, page rendering, image extraction and
// the document information list.
//
//   CheckPdfResult, FillPdfInfo
//   CountPdfPages, CountPdfImages
//   LoadPdfPage, RenderPdfPage, LoadPdfImage
#include <string>
#include <utility>

#include "DIBUnit.h"
#include "formats/pdf/PdfEntries.h"
#include "formats/pdf/PdfInOut.h"

namespace newvcl32 {

void CheckPdfResult(int32_t Result, TPdfComponent& PDF) {
  if (Result == 1) return;
  const int32_t code = PDF.LastErrorCode();
  throw Exception("PDF parsing error code: " + std::to_string(code) + " (" + PDF.LastErrorText() + ") " +
                  PDF.LastRenderError());
}

void FillPdfInfo(TPdfComponent& PDF, TStringList& PDFInfo) {
  PDFInfo.Clear();
  for (int32_t key = 1; key <= 6; ++key) PDFInfo.Add(PDF.GetInformation(key));
  // The information that could not be read fails the call, as the worker's
  // refusal of the document does; metadata beyond its own bound is only
  // left out.
  if (PDF.LastErrorCode() != 0 || PDF.Refused()) CheckPdfResult(0, PDF);
  PDFInfo.Add(PDF.GetDocumentMetadata());
}

namespace {

// Raises the worker's refusal of the document, should a reading that has
// no failure of its own have met it.
void CheckNotRefused(TPdfComponent& PDF) {
  if (PDF.Refused()) CheckPdfResult(0, PDF);
}

// Raises the failure of the question just asked (a page's rotation or
// size, an image's facts): its answer of 0 is not taken for the one it
// would have given.
void CheckAnswered(TPdfComponent& PDF) {
  if (PDF.LastErrorCode() != 0 || PDF.Refused()) CheckPdfResult(0, PDF);
}

// Loads the document of Stream, raising the failure. A file read under its
// reader's lock, which outlives the component, is read by the worker where
// it lies: a question about a large document costs what it asks.
void Load(TPdfComponent& PDF, TStream& Stream) {
  auto* file = dynamic_cast<TFileStream*>(&Stream);
  CheckPdfResult(file ? PDF.LoadFromHeldFile(*file, "") : PDF.LoadFromStream(Stream, ""), PDF);
}

// The images found, or the failure to find them raised.
int32_t FoundImages(TPdfComponent& PDF) {
  const int32_t count = PDF.FindImages();
  if (count == 0 && PDF.LastErrorCode() != 0) CheckPdfResult(0, PDF);
  return count;
}

}  // namespace

int32_t CountPdfPages(TStream& Stream) {
  TPdfComponent pdf;
  Load(pdf, Stream);
  return pdf.PageCount();
}

int32_t CountPdfImages(TStream& Stream) {
  TPdfComponent pdf;
  Load(pdf, Stream);
  return FoundImages(pdf);
}

int32_t LoadPdfPage(TStream& Stream, TDIB& Image, int32_t Page, TStringList* PDFInfo, int32_t DPI,
                    bool AutoColorReduction) {
  TPdfComponent pdf;
  Load(pdf, Stream);
  return RenderPdfPage(pdf, Image, Page, PDFInfo, DPI, AutoColorReduction);
}

int32_t RenderPdfPage(TPdfComponent& PDF, TDIB& Image, int32_t Page, TStringList* PDFInfo, int32_t DPI,
                      bool AutoColorReduction) {
  if (PDFInfo) FillPdfInfo(PDF, *PDFInfo);
  const int32_t count = PDF.PageCount();
  if (Page < 0 || Page >= count) return count;
  // The page comes as the image's own block: no BMP file is read again.
  HGLOBAL block = 0;
  CheckPdfResult(PDF.RenderPageToBlock(DPI, Page + 1, block), PDF);
  if (PDF.LastErrorCode() != 0)
    throw Exception(std::to_string(PDF.LastErrorCode()) + " " + PDF.LastRenderError());
  Image.Deallocate();
  Image.SetFreeMemory(true);
  Image.SetHandle(block);
  if (AutoColorReduction) {
    switch (Image.GetPageType(0.05, 0.0)) {
      case ptMonochrome: Image.AutoThreshold(tmOtsuSafe, 0, 255, true, 0, 255); break;
      case ptGrayscale: Image.TrueColorToGray256(gcAverage, true, true, true); break;
      default: break;
    }
  }
  Image.SetXResolution(DPI);
  Image.SetYResolution(DPI);
  return count;
}

int32_t LoadPdfImage(TStream& Stream, TDIB& Image, int32_t Page, TStringList* PDFInfo) {
  TPdfComponent pdf;
  Load(pdf, Stream);
  if (PDFInfo) FillPdfInfo(pdf, *PDFInfo);
  const int32_t count = FoundImages(pdf);
  if (Page < 0 || Page >= count) return count;

  CheckPdfResult(pdf.SelectImage(pdf.GetImageID(Page + 1)), pdf);
  // A failed extraction is reported here rather than as an unknown format.
  // Raw samples come as the image's own block, coded pictures as a file for
  // their readers.
  HGLOBAL block = 0;
  CheckPdfResult(pdf.SaveImageToBlock(block), pdf);
  if (block != 0) {
    Image.Deallocate();
    Image.SetFreeMemory(true);
    Image.SetHandle(block);
  } else {
    TMemoryStream data;
    CheckPdfResult(pdf.SaveImageToStream(data), pdf);
    data.SetPosition(0);
    Image.LoadFromStream(data);
  }
  if (Image.PixelFormat() == pf1bit && pdf.ReverseImage(0) == 1) Image.Invert();
  CheckAnswered(pdf);
  const uint32_t storedWidth = Image.Width(), storedHeight = Image.Height();

  // The page the image is drawn on, which is not page Page + 1 once a page
  // holds more than one image.
  CheckPdfResult(pdf.SelectPage(pdf.ImagePage()), pdf);
  // The page's rotation turns it clockwise as shown, and so the image: as
  // the rendered page shows it.
  int32_t quarterTurns = 0;
  const int32_t rotation = pdf.PageRotation();
  CheckAnswered(pdf);
  switch (rotation) {
    case 90: Image.Rotate90(); quarterTurns = 1; break;
    case 180: Image.Rotate180(); quarterTurns = 2; break;
    case 270: Image.Rotate270(); quarterTurns = 3; break;
    default: break;
  }
  const double pageWidth = pdf.PageWidth(), pageHeight = pdf.PageHeight();
  CheckAnswered(pdf);
  const uint32_t w = Image.Width(), h = Image.Height();
  if ((w > h && pageHeight > pageWidth) || (w < h && pageHeight < pageWidth)) {
    Image.Rotate270();
    quarterTurns += 3;
  }
  const bool across = quarterTurns % 2 == 1;

  // The image's own resolution runs along its stored axes.
  int32_t x = pdf.ImageHorizontalResolution(), y = pdf.ImageVerticalResolution();
  CheckAnswered(pdf);
  if (across) std::swap(x, y);
  Image.SetXResolution(x);
  Image.SetYResolution(y);
  if (Image.XResolution() == 0 || Image.YResolution() == 0) {
    double drawnWidth = 0, drawnHeight = 0;
    double px = 0, py = 0;
    const int32_t placed = pdf.ImagePlacement(drawnWidth, drawnHeight);
    // Not placed (604) is an answer: the image is not drawn by its page.
    if (placed != 1 && pdf.LastErrorCode() != pdfErrNoSelection) CheckPdfResult(0, pdf);
    CheckNotRefused(pdf);
    if (placed == 1) {
      px = storedWidth / (drawnWidth / 72);
      py = storedHeight / (drawnHeight / 72);
      if (across) std::swap(px, py);
    }
    if (!(px >= 1 && px <= 1e6 && py >= 1 && py <= 1e6)) {
      // Not drawn by the page itself: as if the image filled the page.
      px = pageWidth > 0 ? Image.Width() / (pageWidth / 72) : 0;
      py = pageHeight > 0 ? Image.Height() / (pageHeight / 72) : 0;
    }
    x = px >= 0 && px <= 1e6 ? int32_t(Round(px)) : 0;
    y = py >= 0 && py <= 1e6 ? int32_t(Round(py)) : 0;
    Image.SetXResolution(x);
    Image.SetYResolution(y);
  }
  return count;
}

}  // namespace newvcl32

// The dispatch's way in (PdfEntries.h).
extern "C" const newvcl32::TPdfEntries newvcl32_pdf_entries = {
    newvcl32::CountPdfPages,
    newvcl32::CountPdfImages,
    newvcl32::LoadPdfPage,
    newvcl32::LoadPdfImage,
    [](const newvcl32::TDIB& Image, const std::string& FileName) {
      Image.SavePDFToFile(FileName, true, 80, nullptr, "", false);
    },
};
