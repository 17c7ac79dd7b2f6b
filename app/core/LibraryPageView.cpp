// A page view's image over the library's readers.
//
//   NoImageMessage, FailedReadMessage
//   NamingTheFile   a reading whose failure names the file
//   TLibraryPageView::ReadPage, CountImages, Adopt, LoadFromFile,
//   ImageCountFromFile, Clear, IsEmpty, AsDibHandle
#include "LibraryPageView.h"

#include <cstring>
#include <new>

#include "formats/FormatTypes.h"
#include "formats/Jpeg2000.h"

namespace chequeiqa {

using newvcl32::TDIB;

std::string NoImageMessage(const std::string& FileName, int32_t ImageNo) {
  const std::string what = ImageNo == 1 ? "image" : "page " + std::to_string(ImageNo);
  return "The file \"" + FileName + "\" holds no " + what;
}

std::string FailedReadMessage(const std::string& FileName, const std::string& Reason) {
  if (Reason.find("\"" + FileName + "\"") != std::string::npos) return Reason;
  return "The file \"" + FileName + "\" cannot be read: " + Reason;
}

namespace {

// Read() under the view's messages: what names the file already goes on as
// it is, anything else with the file named. A JPEG 2000 reader's message
// is the same for every failure and its detail says what the failure was.
template <typename F>
auto NamingTheFile(const std::string& FileName, F&& Read) -> decltype(Read()) {
  const auto named = [&FileName](const std::string& Reason) {
    const std::string message = FailedReadMessage(FileName, Reason);
    return message == Reason ? nullptr : std::make_unique<vcl::Exception>(message);
  };
  std::unique_ptr<vcl::Exception> failure;
  try {
    return Read();
  } catch (const newvcl32::EJpeg2000Error& e) {
    failure = named(e.Detail.empty() ? std::string(e.what()) : std::string(e.what()) + " (" + e.Detail + ")");
    if (!failure) throw;
  } catch (const std::bad_alloc&) {
    failure = named("there is not enough memory for its picture");
    if (!failure) throw;
  } catch (const std::exception& e) {
    failure = named(e.what());
    if (!failure) throw;
  }
  throw vcl::Exception(*failure);
}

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
std::unique_ptr<TDIB> TLibraryPageView::ReadPage(const std::string& FileName, int32_t ImageNo) {
  return NamingTheFile(FileName, [&] {
    if (TiffBeyondLastPage(FileName, ImageNo)) throw vcl::Exception(NoImageMessage(FileName, ImageNo));
    auto image = std::make_unique<TDIB>();
    // The readers count pages from 0.
    image->LoadFromFile(FileName, ImageNo - 1);
    if (image->Empty()) throw vcl::Exception(NoImageMessage(FileName, ImageNo));
    return image;
  });
}

void TLibraryPageView::Adopt(std::unique_ptr<TDIB> Image) { FImage = std::move(Image); }

void TLibraryPageView::LoadFromFile(const std::string& FileName, int32_t ImageNo) {
  Adopt(ReadPage(FileName, ImageNo));
}

// Only a TIFF file holds a cheque's two sides as pages; a PDF file of several
// pages holds several cheques, so it counts as one image like the others and
// the user is asked for the back.
int32_t TLibraryPageView::CountImages(const std::string& FileName) {
  return NamingTheFile(FileName, [&] {
    vcl::TFileStream file(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    return newvcl32::IsTIFFStream(file) ? TDIB::CountTIFFPagesFromStream(file) : 1;
  });
}

int32_t TLibraryPageView::ImageCountFromFile(const std::string& FileName) { return CountImages(FileName); }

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
