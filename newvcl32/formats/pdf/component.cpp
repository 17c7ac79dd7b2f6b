// The PDF component in the calling program: loading, pages, embedded
// images, rendering and document information, each reading a question to
// the worker (formats/pdf/component_remote.cpp) or answered by the edits
// made since loading (formats/pdf/component_edits.cpp).
//
//   PdfErrorText
//   CopyInPieces
//   TFileKey, TRefusals   the openings' refusals remembered by the file
//   TPdfComponent   construction, LoadFromStream/LoadFromFile, page access,
//                   FindImages and image selection, SaveImageToStream,
//                   SaveImageToBlock, ReverseImage, image resolution and
//                   placement, RenderPageToStream, RenderPageToBlock,
//                   GetInformation, GetDocumentMetadata
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "formats/pdf/PdfClientState.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWrite.h"
#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {

using pdflimits::kMaxImageBytes;
using pdflimits::kMaxImageSide;

std::string PdfErrorText(int32_t Code) {
  static const std::map<int32_t, const char*> kTexts = {
      {101, "The Strength parameter passed to the Encrypt function was invalid"},
      {102, "The Permissions parameter passed to the Encrypt function was invalid. Use the EncodePermissions "
            "function to construct a value for this parameter"},
      {103, "The Encrypt function was used on a document that was already encrypted"},
      {104, "The Encrypt function failed for an unknown reason"},
      {201, "The SetInformation function failed because the document is encrypted"},
      {202, "The Key parameter passed to the SetInformation function was out of range"},
      {301, "An invalid combination of barcode and option was sent to the DrawBarcode function"},
      {302, "Non-numeric characters were sent to DrawBarcode using EAN-13"},
      {303, "The EAN-13 barcode has an invalid checksum character"},
      {401, "Could not open input file"},
      {402, "Output file already exists and could not be deleted"},
      {403, "Could not open output file"},
      {404, "Invalid password"},
      {405, "Document is not encrypted"},
      {406, "Document is already encrypted"},
      {407, "Invalid encryption strength"},
      {408, "Invalid permissions"},
      {409, "Invalid file structure, file is damaged"},
      {410, "One of the input files is encrypted"},
      {411, "File not found"},
      {412, "Invalid page range list"},
      {501, "The specified FileHandle was invalid"},
      // The codes this library's component adds.
      {601, "The page could not be rendered"},
      {602, "The page rendering would be too large"},
      {603, "The image data could not be read or written"},
      {604, "The page, image or bookmark is not selected or does not exist"},
  };
  auto found = kTexts.find(Code);
  return found == kTexts.end() ? "Unexpected error" : found->second;
}

void CopyInPieces(uint64_t Bytes, TStream& Stream, const std::function<void(uint64_t, char*, size_t)>& Read) {
  const int64_t start = Stream.Position();
  const bool atEnd = start == Stream.Size();
  std::vector<char> piece(size_t(std::min<uint64_t>(Bytes, uint64_t(4) << 20)));
  try {
    for (uint64_t at = 0; at < Bytes;) {
      const size_t n = size_t(std::min<uint64_t>(piece.size(), Bytes - at));
      Read(at, piece.data(), n);
      Stream.WriteBuffer(piece.data(), int64_t(n));
      at += n;
    }
  } catch (...) {
    if (atEnd) {
      Stream.SetSize(start);
      Stream.SetPosition(start);
    }
    throw;
  }
}

namespace {

// A file as it was when an opening read it: what tells it from the same
// file changed since (its device and inode, size, modification and change
// times; no program sets the change time back), and the password it was
// opened with.
struct TFileKey {
  vcl::TFileIdentity Identity;
  int64_t Changed = 0;
  std::string Password;
  bool operator==(const TFileKey& o) const {
    return Identity == o.Identity && Changed == o.Changed && Password == o.Password;
  }
};

// The last kMaxRemembered refusals of an opening that the document itself
// decided (pdfrender::TOutcome::DocumentsOwn), by the file as it was: a
// program that asks again about a file it could not open gets the same
// refusal at once instead of paying the opening again (a hostile file's
// may take seconds and hundreds of MB). A file changed in any of the
// key's parts is opened again. Shared by the program's components.
class TRefusals {
public:
  static constexpr size_t kMaxRemembered = 16;

  bool Find(const TFileKey& Key, pdfrender::TOutcome& Refusal) {
    std::lock_guard<std::mutex> lock(FMutex);
    for (auto at = FList.begin(); at != FList.end(); ++at) {
      if (!(at->first == Key)) continue;
      FList.splice(FList.begin(), FList, at);  // the most recent first
      Refusal = FList.front().second;
      return true;
    }
    return false;
  }
  void Keep(const TFileKey& Key, const pdfrender::TOutcome& Refusal) {
    std::lock_guard<std::mutex> lock(FMutex);
    for (auto at = FList.begin(); at != FList.end(); ++at)
      if (at->first == Key) {
        FList.erase(at);
        break;
      }
    FList.emplace_front(Key, Refusal);
    if (FList.size() > kMaxRemembered) FList.pop_back();
  }

private:
  std::mutex FMutex;
  std::list<std::pair<TFileKey, pdfrender::TOutcome>> FList;
};

// Never destroyed: a component may load a document while the program ends.
TRefusals& Refusals() {
  static TRefusals* refusals = new TRefusals;
  return *refusals;
}

}  // namespace

TPdfComponent::TPdfComponent() : FImpl(std::make_unique<TImpl>()) {}

TPdfComponent::~TPdfComponent() = default;

int32_t TPdfComponent::Fail(int32_t Code, const std::string& Text, bool WorkersFault) {
  FLastErrorCode = Code;
  FLastRenderError = Text;
  FWorkersFault = WorkersFault;
  return 0;
}

std::string TPdfComponent::LastErrorText() const {
  // Code 401's own text would blame the input file.
  return FWorkersFault ? "The PDF worker could not be used" : PdfErrorText(FLastErrorCode);
}

int32_t TPdfComponent::Succeed() {
  FLastErrorCode = 0;
  FWorkersFault = false;
  return 1;
}

int32_t TPdfComponent::LoadFromStream(TStream& Stream, const std::string& Password) {
  std::string data;
  try {
    const int64_t size = Stream.Size() - Stream.Position();
    if (!SizeAllowed(size)) return 0;
    if (size > 0) {
      data.resize(size_t(size));
      Stream.ReadBuffer(data.data(), size);
    }
  } catch (const std::exception&) {
    return Fail(pdfErrOpenInput);
  }
  auto impl = std::make_unique<TImpl>();
  impl->Shared.SetBytes(std::move(data));
  return Open(std::move(impl), Password);
}

int32_t TPdfComponent::LoadFromHeldFile(TFileStream& File, const std::string& Password) {
  auto impl = std::make_unique<TImpl>();
  try {
    if (!File.HoldsReadLock() || File.Position() != 0) return LoadFromStream(File, Password);
    const int64_t size = File.Size();
    if (!SizeAllowed(size)) return 0;
    // A descriptor of the document's own, which holds no lock once File
    // goes (platform/ReadLock.h, note 7), and the file as it is read now.
    const int own = vcl::OpenAgainUnlocked(File.Handle());
    struct stat times {};
    if (own < 0 || !vcl::IdentityOf(own, impl->Known) || ::fstat(own, &times) != 0 ||
        !impl->Shared.SetFile(own, uint64_t(size))) {
      if (own >= 0) ::close(own);
      return LoadFromStream(File, Password);
    }
    ::close(own);  // SetFile keeps a copy
    impl->KnownChanged = int64_t(times.st_ctim.tv_sec) * 1000000000 + times.st_ctim.tv_nsec;
    impl->KnownFile = true;
    impl->FileName = File.FileName();
  } catch (const std::exception&) {
    return Fail(pdfErrOpenInput);
  }
  return Open(std::move(impl), Password);
}

bool TPdfComponent::SizeAllowed(int64_t Size) {
  // Poppler takes a document's length as an int: a larger file would reach
  // it with a negative one.
  if (Size <= int64_t(pdfrender::kMaxDocumentBytes)) return true;
  // What the file would cost, not damage.
  Fail(pdflimits::kCostRefusal, "The file has " + std::to_string(Size) + " bytes, more than the " +
                          std::to_string(pdfrender::kMaxDocumentBytes) + " bytes a PDF may have");
  return false;
}

int32_t TPdfComponent::Open(std::unique_ptr<TImpl> Impl, const std::string& Password) {
  Impl->Loaded = true;
  Impl->Password = Password;
  // The worker opens the document, within a memory cap and a deadline, and
  // keeps it to answer every reading; the program parses none of it. Its
  // refusal is the caller's.
  // A file read where it lies that the worker refused as it is now is
  // refused again without a worker (TRefusals).
  std::optional<TFileKey> key;
  if (Impl->KnownFile) key = TFileKey{Impl->Known, Impl->KnownChanged, Password};
  pdfrender::TOutcome remembered;
  if (key && Refusals().Find(*key, remembered)) return Fail(remembered.Code, remembered.Text);
  double pages = 0;
  pdfrender::TOutcome opened = pdfrender::OpenInWorker(Impl->Shared, Password, pages);
  if (opened.Code != 0) {
    if (key && opened.DocumentsOwn && !opened.WorkersFault) Refusals().Keep(*key, opened);
    return Fail(opened.Code, opened.Text, opened.WorkersFault);
  }
  if (!(pages >= 0 && pages <= double(INT32_MAX) && pages == std::floor(pages)))
    return Fail(pdfErrDamaged, "The PDF worker's page count is not one");
  FImpl = std::move(Impl);
  FImpl->PageTotal = int32_t(pages);
  FImpl->SelectedPage = FImpl->PageTotal > 0 ? 1 : 0;
  return Succeed();
}

int32_t TPdfComponent::LoadFromFile(const std::string& FileName, const std::string& Password) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    return Fail(pdfErrOpenInput);
  }
  // Read where it lies, as the image dispatch reads it: the document keeps
  // a descriptor of the file, and takes its reader's lock for each
  // question, so that it holds no other reading or save between them.
  return LoadFromHeldFile(*file, Password);
}

int32_t TPdfComponent::PageCount() { return FImpl->PageTotal + FImpl->NewPages; }

int32_t TPdfComponent::SelectPage(int32_t PageNumber) {
  if (PageNumber < 1 || PageNumber > PageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedPage = PageNumber;
  return Succeed();
}

int32_t TPdfComponent::PageRotation() {
  const int32_t page = FImpl->SelectedPage;
  // A new document's page and every page added: no rotation.
  if (page < 1 || !FImpl->Loaded || page > FImpl->PageTotal) return 0;
  const double* facts = nullptr;
  return PageFacts(page, facts) ? int32_t(facts[0]) : 0;
}

namespace {

// A size as the document holds it once written (FormatPdfNumber's text).
double AsWritten(double Value) {
  const std::string text = FormatPdfNumber(Value);
  double read = 0;
  std::from_chars(text.data(), text.data() + text.size(), read);
  return std::fabs(read);
}

}  // namespace

double TPdfComponent::PageWidth() { return PageSide(true); }

double TPdfComponent::PageHeight() { return PageSide(false); }

double TPdfComponent::PageSide(bool Width) {
  const int32_t page = FImpl->SelectedPage;
  if (page < 1) return 0;
  auto set = FImpl->PageSizes.find(page);
  if (set != FImpl->PageSizes.end())
    return AsWritten(set->second[(PageRotation() % 180 == 90) == Width ? 1 : 0]);
  if (!FImpl->Loaded || page > FImpl->PageTotal) return Width ? 612 : 792;
  const double* facts = nullptr;
  return PageFacts(page, facts) ? facts[Width ? 1 : 2] : 0;
}

int32_t TPdfComponent::FindImages() {
  // The images added here stay, after those found.
  std::vector<TImpl::TImage> added;
  for (const TImpl::TImage& image : FImpl->Images)
    if (image.Added != 0) added.push_back(image);
  FImpl->Images.clear();
  FImpl->SelectedImage = 0;
  FImpl->ImagesSearched = true;
  if (FImpl->Loaded) {
    // The worker's list: each image's page; the images stay the worker's.
    std::vector<int32_t> pages;
    double values[4] = {};
    const int32_t asked = Ask(pdfquery::qFindImages, 0, 0, values, [&](int Fd, uint64_t Bytes) {
      if (Bytes % 4 != 0 || Bytes > (uint64_t(64) << 20))
        throw std::runtime_error("The PDF worker's list of images is not one");
      pages.resize(size_t(Bytes / 4));
      ReadAnswer(Fd, Bytes, reinterpret_cast<char*>(pages.data()));
    });
    if (asked != 1) {
      FImpl->Images = added;
      return 0;
    }
    bool valid = double(pages.size()) == values[0];
    for (int32_t page : pages) valid = valid && page >= 1 && page <= FImpl->PageTotal;
    if (!valid) {
      FImpl->Images = added;
      return Fail(pdfErrDamaged, "The PDF worker's list of images is not one");
    }
    for (int32_t page : pages) FImpl->Images.push_back({page, 0});
  }
  FImpl->Images.insert(FImpl->Images.end(), added.begin(), added.end());
  Succeed();
  return ImageCount();
}

int32_t TPdfComponent::ImageCount() const { return int32_t(FImpl->Images.size()); }

int32_t TPdfComponent::GetImageID(int32_t ImageIndex) const {
  return ImageIndex >= 1 && ImageIndex <= ImageCount() ? ImageIndex : 0;
}

int32_t TPdfComponent::SelectImage(int32_t ImageID) {
  if (ImageID < 1 || ImageID > ImageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedImage = ImageID;
  return Succeed();
}

int32_t TPdfComponent::ImagePage() const {
  return FImpl->SelectedImage < 1 ? 0 : FImpl->Images[size_t(FImpl->SelectedImage - 1)].PageNumber;
}

int32_t TPdfComponent::FoundImage() {
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  if (FImpl->Images[size_t(FImpl->SelectedImage - 1)].Added != 0)
    return Fail(pdfErrNoSelection, "The image is not in the document as loaded");
  return FImpl->SelectedImage;
}

int32_t TPdfComponent::SaveImageToStream(TStream& Stream) {
  const int32_t image = FoundImage();
  if (image == 0) return 0;
  // The file that came with the question for its block.
  if (FImpl->ImageFileOf == image) {
    FImpl->ImageFileOf = 0;
    const std::string file = std::move(FImpl->ImageFile);
    try {
      Stream.WriteBuffer(file.data(), int64_t(file.size()));
    } catch (const std::exception& e) {
      return Fail(pdfErrDamaged, e.what());
    }
    return Succeed();
  }
  // The image file, no larger than the largest one extraction writes.
  return Ask(pdfquery::qImageFile, 0, image, nullptr, [&](int Fd, uint64_t Bytes) {
    if (Bytes > kMaxImageBytes + (uint64_t(1) << 20)) throw std::runtime_error("The PDF worker's image is too large");
    CopyInPieces(Bytes, Stream, [&](uint64_t At, char* To, size_t N) { ReadAnswer(Fd, N, To, At); });
  });
}

namespace {

uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }

// Whether Bytes bytes at P hold a packed bitmap as SaveImageToBlock writes
// it, its rows and palette all within them.
bool PackedBitmapFits(const uint8_t* P, uint64_t Bytes) {
  if (Bytes < 40 || Le32(P) != 40) return false;
  const uint64_t width = Le32(P + 4), height = Le32(P + 8);
  const uint32_t planes = uint32_t(P[12]) | uint32_t(P[13]) << 8, bits = uint32_t(P[14]) | uint32_t(P[15]) << 8;
  const uint64_t colours = Le32(P + 32);
  if (width < 1 || height < 1 || width > uint64_t(kMaxImageSide) || height > uint64_t(kMaxImageSide) || planes != 1 ||
      (bits != 1 && bits != 8 && bits != 24) || Le32(P + 16) != 0 || colours > 256)
    return false;
  const uint64_t stride = (width * bits + 31) / 32 * 4;
  return 40 + 4 * colours + stride * height <= Bytes;
}

}  // namespace

int32_t TPdfComponent::SaveImageToBlock(HGLOBAL& Block) {
  Block = 0;
  const int32_t image = FoundImage();
  if (image == 0) return 0;
  // The packed bitmap: a header and palette, and at most the largest
  // decoded picture; or a coded picture's file, kept for SaveImageToStream.
  // The answer's numbers say which, before its bytes are taken.
  HGLOBAL block = 0;
  double values[4] = {};
  const int32_t asked = Ask(pdfquery::qImageBlock, 0, image, values, [&](int Fd, uint64_t Bytes) {
    const bool tooLarge = Bytes > kMaxImageBytes + (uint64_t(1) << 20);
    if (values[0] == 2) {
      if (tooLarge) throw std::runtime_error("The PDF worker's image is too large");
      std::string file(size_t(Bytes), '\0');
      ReadAnswer(Fd, Bytes, file.data());
      FImpl->ImageFile = std::move(file);
      FImpl->ImageFileOf = image;
      return;
    }
    if (values[0] != 1 || Bytes < 40 || tooLarge) throw std::runtime_error("The PDF worker's image is not a bitmap");
    block = GlobalAllocForOverwrite(size_t(Bytes));
    auto* p = static_cast<char*>(GlobalLock(block));
    try {
      ReadAnswer(Fd, Bytes, p);
    } catch (...) {
      GlobalUnlock(block);
      throw;
    }
    const bool whole = PackedBitmapFits(reinterpret_cast<const uint8_t*>(p), Bytes);
    GlobalUnlock(block);
    if (!whole) throw std::runtime_error("The PDF worker's image is not a bitmap");
  });
  if (asked == 1) {
    Block = block;
  } else {
    if (block != 0) GlobalFree(block);
    FImpl->ImageFileOf = 0;
  }
  return asked;
}

int32_t TPdfComponent::ReverseImage(int32_t Reset) {
  (void)Reset;
  if (FImpl->SelectedImage < 1 || FImpl->Images[size_t(FImpl->SelectedImage - 1)].Added != 0) return 0;
  const double* facts = nullptr;
  return ImageFacts(FImpl->SelectedImage, facts) && facts[0] == 1 ? 1 : 0;
}

int32_t TPdfComponent::ImageHorizontalResolution() {
  if (FImpl->SelectedImage < 1 || FImpl->Images[size_t(FImpl->SelectedImage - 1)].Added != 0) return 0;
  const double* facts = nullptr;
  return ImageFacts(FImpl->SelectedImage, facts) ? int32_t(facts[1]) : 0;
}

int32_t TPdfComponent::ImageVerticalResolution() {
  if (FImpl->SelectedImage < 1 || FImpl->Images[size_t(FImpl->SelectedImage - 1)].Added != 0) return 0;
  const double* facts = nullptr;
  return ImageFacts(FImpl->SelectedImage, facts) ? int32_t(facts[2]) : 0;
}

int32_t TPdfComponent::ImagePlacement(double& DrawnWidth, double& DrawnHeight) {
  DrawnWidth = DrawnHeight = 0;
  if (FImpl->SelectedImage < 1 || FImpl->SelectedPage < 1) return Fail(pdfErrNoSelection);
  const int32_t image = FoundImage();
  if (image == 0) return 0;
  // A page added here draws only images added here.
  if (FImpl->SelectedPage > FImpl->PageTotal) return Fail(pdfErrNoSelection);
  double values[4] = {};
  if (Ask(pdfquery::qPlacement, FImpl->SelectedPage, image, values) != 1) return 0;
  if (values[0] != 1 || !(values[1] > 0 && values[1] < 1e12) || !(values[2] > 0 && values[2] < 1e12))
    return Fail(pdfErrNoSelection);
  DrawnWidth = values[1];
  DrawnHeight = values[2];
  return Succeed();
}

int32_t TPdfComponent::RenderPageToStream(double DPI, int32_t PageNumber, int32_t Options, TStream& Stream) {
  (void)Options;
  return RenderPage(DPI, PageNumber, [&](const pdfrender::TPicture& Picture) {
    CopyInPieces(Picture.Bytes(), Stream, [&](uint64_t At, char* To, size_t N) { Picture.Read(At, To, N); });
  });
}

int32_t TPdfComponent::RenderPageToBlock(double DPI, int32_t PageNumber, HGLOBAL& Block) {
  Block = 0;
  HGLOBAL block = 0;
  const int32_t result = RenderPage(DPI, PageNumber, [&](const pdfrender::TPicture& Picture) {
    // The BMP file without its 14-byte file header is the packed bitmap.
    const size_t size = size_t(Picture.Bytes() - 14);
    block = GlobalAllocForOverwrite(size);
    auto* p = static_cast<char*>(GlobalLock(block));
    try {
      Picture.Read(14, p, size);
    } catch (...) {
      GlobalUnlock(block);
      GlobalFree(block);
      block = 0;
      throw;
    }
    GlobalUnlock(block);
  });
  if (result == 1) Block = block;
  else if (block != 0) GlobalFree(block);
  return result;
}

int32_t TPdfComponent::RenderPage(double DPI, int32_t PageNumber,
                                  const std::function<void(const pdfrender::TPicture&)>& Take) {
  if (!(DPI > 0) || !std::isfinite(DPI)) return Fail(pdfErrRender, "Invalid rendering resolution");
  if (FImpl->Shared.Size() == 0) return Fail(pdfErrRender, "No document loaded");
  std::optional<vcl::TKnownFileReading> turn;
  if (TakeFileTurn(turn) == 0) return 0;
  // The worker checks what the page draws and poppler draws it, both within
  // the drawing's deadline and memory cap; it hands over the BMP file.
  try {
    const pdfrender::TOutcome rendered =
        pdfrender::RenderInWorker(FImpl->Shared, FImpl->Password, PageNumber, DPI, Take);
    if (rendered.Code != 0) return Fail(rendered.Code, rendered.Text, rendered.WorkersFault);
  } catch (const std::bad_alloc&) {
    return Fail(pdfErrRender, "Not enough memory to render the page");
  } catch (const std::exception& e) {
    return Fail(pdfErrRender, e.what());
  }
  return Succeed();
}

std::string TPdfComponent::GetInformation(int32_t Key) {
  if (Key < 1 || Key > 6) return std::string();
  auto set = FImpl->InformationSet.find(Key);
  if (set != FImpl->InformationSet.end()) return set->second;
  if (!FImpl->Loaded) return std::string();
  if (!Information()) return std::string();
  Succeed();
  return FImpl->Information[Key - 1];
}

std::string TPdfComponent::GetDocumentMetadata() {
  if (FImpl->MetadataSet) return FImpl->Metadata;
  if (!FImpl->Loaded) return std::string();
  if (!Information()) return std::string();
  if (FImpl->MetadataCode != 0) Fail(FImpl->MetadataCode, FImpl->MetadataText);
  return FImpl->Information[6];
}

}  // namespace newvcl32
