// A page view's image over the library's readers.
//
//   NoImageMessage
//   TLibraryPageView::LoadFromFile, ImageCountFromFile, Clear, IsEmpty, AsDibHandle
#include "LibraryPageView.h"

#include <cstring>

#include "formats/FormatTypes.h"

namespace chequeiqa {

using newvcl32::TDIB;

std::string NoImageMessage(const std::string& FileName, int32_t ImageNo) {
  const std::string what = ImageNo == 1 ? "image" : "page " + std::to_string(ImageNo);
  return "The file \"" + FileName + "\" holds no " + what;
}

namespace {

// Pages are counted under the reader's lock, as the load reads them: a file
// that a killed writer left half changed is put back first.
bool TiffBeyondLastPage(const std::string& FileName, int32_t ImageNo) {
  if (ImageNo <= 1) return false;
  vcl::TFileStream file(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
  return newvcl32::IsTIFFStream(file) && TDIB::CountTIFFPagesFromStream(file) < ImageNo;
}

}  // namespace

// A reader may succeed without giving an image: the PDF reader leaves the
// image as it was (here empty) when the document holds no image for the page.
// Shown, such an empty image would throw away the page shown before and make
// "Process !" refuse after a load that looked successful. The TIFF reader's
// own refusal of a page beyond the last names no file, so the pages are
// counted first.
void TLibraryPageView::LoadFromFile(const std::string& FileName, int32_t ImageNo) {
  if (TiffBeyondLastPage(FileName, ImageNo)) throw vcl::Exception(NoImageMessage(FileName, ImageNo));
  auto image = std::make_unique<TDIB>();
  // The readers count pages from 0.
  image->LoadFromFile(FileName, ImageNo - 1);
  if (image->Empty()) throw vcl::Exception(NoImageMessage(FileName, ImageNo));
  FImage = std::move(image);
}

// Only a TIFF file holds a cheque's two sides as pages; a PDF file of several
// pages holds several cheques, so it counts as one image like the others and
// the user is asked for the back.
int32_t TLibraryPageView::ImageCountFromFile(const std::string& FileName) {
  vcl::TFileStream file(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
  return newvcl32::IsTIFFStream(file) ? TDIB::CountTIFFPagesFromStream(file) : 1;
}

void TLibraryPageView::Clear() { FImage.reset(); }

bool TLibraryPageView::IsEmpty() const { return !FImage || FImage->Empty(); }

vcl::HGLOBAL TLibraryPageView::AsDibHandle() const {
  if (IsEmpty()) return 0;
  const size_t bytes = FImage->MemorySize();
  vcl::HGLOBAL block = vcl::GlobalAlloc(vcl::GHND, bytes);
  void* to = vcl::GlobalLock(block);
  std::memcpy(to, FImage->DibInfoPointer(), bytes);
  vcl::GlobalUnlock(block);
  return block;
}

}  // namespace chequeiqa
