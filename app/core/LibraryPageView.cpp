// A page view's image over the library's readers.
//
//   TLibraryPageView::LoadFromFile, ImageCountFromFile, Clear, IsEmpty, AsDibHandle
#include "LibraryPageView.h"

#include <cstring>

#include "formats/FormatTypes.h"

namespace chequeiqa {

using newvcl32::TDIB;

void TLibraryPageView::LoadFromFile(const std::string& FileName, int32_t ImageNo) {
  auto image = std::make_unique<TDIB>();
  // The readers count pages from 0.
  image->LoadFromFile(FileName, ImageNo - 1);
  FImage = std::move(image);
}

// Only a TIFF file holds a cheque's two sides as pages; a PDF file of several
// pages holds several cheques, so it counts as one image like the others and
// the user is asked for the back.
int32_t TLibraryPageView::ImageCountFromFile(const std::string& FileName) {
  vcl::TFileStream file(FileName, vcl::fmOpenRead);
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
