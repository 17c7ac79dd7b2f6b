// The PDF component's reading half: loading, pages, embedded images,
// rendering and document information.
//
//   PdfErrorText
//   TPdfComponent   construction, LoadFromStream/LoadFromFile, page access,
//                   FindImages and image selection, SaveImageToStream,
//                   ReverseImage, image resolution and placement,
//                   RenderPageToStream, RenderPageToBlock (checked and
//                   drawn by the worker),
//                   GetInformation, GetDocumentMetadata,
//                   SaveImageToBlock (raw samples straight into a packed
//                   bitmap's memory block)
//
// The parts it works with are declared in formats/pdf/PdfImages.h: image files,
// JBIG2 and raw samples, stream data and the content walks. Each reading
// works on the document read here (one made for writing, or the worker's
// own) or, for a document loaded by the calling program, asks the worker
// (formats/pdf/component_remote.cpp).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "formats/Jpeg2000.h"
#include "formats/pdf/PdfComponentState.h"
#include "formats/pdf/PdfImages.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"
#include "formats/pdf/PdfWorker.h"
#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {

using namespace pdfimages;

// The table is built once, on the first call. A code it does not list, 0 among them, gives the
// general text instead of an error.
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

// A new component starts with a document of its own: one blank page of 612 x 792 points, already
// selected. While Document is set, the methods below read it in this process; LoadFromStream
// replaces the state with one without Document, and from then on they ask the worker.
TPdfComponent::TPdfComponent() : FImpl(std::make_unique<TImpl>()) {
  FImpl->Document = std::make_unique<QPDF>();
  FImpl->Document->emptyPDF();
  // The page tree refers to its pages by object number, so the page is made an indirect object
  // before it is added.
  QPDFObjectHandle page = FImpl->Document->makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
  QPDFPageDocumentHelper(*FImpl->Document).addPage(QPDFPageObjectHelper(page), false);
  // Taken after addPage, so that the list holds the new page; page numbers start at 1 and index
  // this list less one.
  FImpl->Pages = FImpl->Document->getAllPages();
  FImpl->SelectedPage = 1;
}

// Defined here, where TImpl is complete, as unique_ptr needs the whole type to destroy it.
TPdfComponent::~TPdfComponent() = default;

// The result is always 0, so that a method can record its error and return in one statement.
// Methods that return text or a size call it for the record alone and then return their own empty
// value.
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

// Clears the code and the worker's mark but leaves FLastRenderError as it was: that text belongs
// to an error only while the code is not 0.
int32_t TPdfComponent::Succeed() {
  FLastErrorCode = 0;
  FWorkersFault = false;
  return 1;
}

// Reads from the stream's present position to its end. The new document is built beside the
// current one and takes its place only after the worker has opened it, so a refused file leaves
// the component with the document, page and image selection it had.
int32_t TPdfComponent::LoadFromStream(TStream& Stream, const std::string& Password) {
  std::string data;
  try {
    const int64_t size = Stream.Size() - Stream.Position();
    // Poppler takes a document's length as an int: a larger file would reach
    // it with a negative one.
    if (size > int64_t(pdfrender::kMaxDocumentBytes))
      return Fail(pdfErrDamaged, "The file has " + std::to_string(size) + " bytes, more than the " +
                                     std::to_string(pdfrender::kMaxDocumentBytes) + " bytes a PDF may have");
    // An empty stream is not refused here: the worker is given zero bytes and its answer decides.
    if (size > 0) {
      data.resize(size_t(size));
      Stream.ReadBuffer(data.data(), size);
    }
  } catch (const std::exception&) {
    // Covers a stream that cannot be read and a buffer that cannot be allocated alike.
    return Fail(pdfErrOpenInput);
  }
  auto impl = std::make_unique<TImpl>();
  impl->Data = std::move(data);
  impl->Password = Password;
  // The worker opens the document, within a memory cap and a deadline, and
  // keeps it to answer every reading; the program parses none of it. Its
  // refusal is the caller's.
  pdfrender::TOutcome opened = pdfrender::OpenInWorker(impl->Data, impl->Shared, Password);
  if (opened.Code != 0) return Fail(opened.Code, opened.Text, opened.WorkersFault);
  // The new state goes in before the page count is asked, since Ask works on FImpl; the old one is
  // kept until the answer has been checked.
  std::unique_ptr<TImpl> before = std::move(FImpl);
  FImpl = std::move(impl);
  double pages[4] = {};
  const bool asked = Ask(pdfquery::qPages, 0, 0, pages) == 1;
  // Written as a negated range so that a NaN is refused too; the upper bound keeps the conversion
  // to int32_t defined.
  if (!asked || !(pages[0] >= 0 && pages[0] <= double(INT32_MAX))) {
    // Copied first, as Fail overwrites the very fields they come from. A count that came but makes
    // no sense is reported as a damaged document, a failed question with its own code, text and
    // worker's mark.
    const int32_t code = asked ? pdfErrDamaged : FLastErrorCode;
    const std::string text = asked ? "The PDF worker's page count is not one" : FLastRenderError;
    const bool workers = !asked && FWorkersFault;
    FImpl = std::move(before);
    return Fail(code, text, workers);
  }
  FImpl->PageTotal = int32_t(pages[0]);
  // A document without pages selects page 0, which the page methods take as no selection.
  FImpl->SelectedPage = FImpl->PageTotal > 0 ? 1 : 0;
  return Succeed();
}

// The file is opened with a share mode that denies writers, and stays open until LoadFromStream
// has read it and the worker has answered.
int32_t TPdfComponent::LoadFromFile(const std::string& FileName, const std::string& Password) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    return Fail(pdfErrOpenInput);
  }
  return LoadFromStream(*file, Password);
}

// Without Document, this is the count LoadFromStream took from the worker and checked.
int32_t TPdfComponent::PageCount() { return FImpl->Document ? int32_t(FImpl->Pages.size()) : FImpl->PageTotal; }

// A number out of range leaves the earlier selection in place. The selected image is not touched:
// ImagePlacement looks for that image on whichever page is selected.
int32_t TPdfComponent::SelectPage(int32_t PageNumber) {
  if (PageNumber < 1 || PageNumber > PageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedPage = PageNumber;
  return Succeed();
}

// The result is 0, 90, 180 or 270 for the document read here. A 0 may also mean that no page is
// selected or that the reading failed; only the failure sets the error code.
int32_t TPdfComponent::PageRotation() {
  if (FImpl->SelectedPage < 1) return 0;
  if (!FImpl->Document) {
    const double* facts = nullptr;
    // The worker's facts for a page are its rotation, width and height, in this order; PageWidth
    // and PageHeight take the other two.
    return PageFacts(FImpl->SelectedPage, facts) ? int32_t(facts[0]) : 0;
  }
  try {
    // A page may inherit /Rotate from its parents in the page tree, which getAttribute follows;
    // false asks for no private copy, as the value is only read.
    QPDFObjectHandle r =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getAttribute("/Rotate", false);
    // As the renderer reads it: an integer multiple of 90, any other value
    // (a real number, one beyond 32 bits, 45) no rotation at all.
    if (!r.isInteger()) return 0;
    const int64_t turn = r.getIntValue();
    if (turn < INT32_MIN || turn > INT32_MAX || turn % 90 != 0) return 0;
    // The remainder of a negative number is negative in C++, hence the second step: -90 gives -90,
    // then 270, and 270 stays; 450 gives 90, then 450, then 90.
    return int32_t(((turn % 360) + 360) % 360);
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

// The width as the page is shown, after its rotation. A good reading does not call Succeed, so an
// error code from an earlier call stays.
double TPdfComponent::PageWidth() {
  if (FImpl->SelectedPage < 1) return 0;
  if (!FImpl->Document) {
    const double* facts = nullptr;
    return PageFacts(FImpl->SelectedPage, facts) ? facts[1] : 0;
  }
  try {
    // getCropBox gives the media box where the page has no crop box.
    QPDFObjectHandle::Rectangle box =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getCropBox(false).getArrayAsRectangle();
    const double w = std::fabs(box.urx - box.llx), h = std::fabs(box.ury - box.lly);
    // 90 and 270 both leave 90 here, and the sides change places: a page of 612 x 792 turned by 90
    // is 792 wide. If PageRotation fails it returns 0, and the sides stay as they are.
    return PageRotation() % 180 == 90 ? h : w;
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

// The counterpart of PageWidth with the sides chosen the other way round; a change to the box or
// the rotation rule belongs in both.
double TPdfComponent::PageHeight() {
  if (FImpl->SelectedPage < 1) return 0;
  if (!FImpl->Document) {
    const double* facts = nullptr;
    return PageFacts(FImpl->SelectedPage, facts) ? facts[2] : 0;
  }
  try {
    QPDFObjectHandle::Rectangle box =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getCropBox(false).getArrayAsRectangle();
    const double w = std::fabs(box.urx - box.llx), h = std::fabs(box.ury - box.lly);
    // The page of 612 x 792 turned by 90 is 612 high.
    return PageRotation() % 180 == 90 ? w : h;
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

// Lists the document's images and returns their count; an image's ID is its place in this list,
// from 1. The old list and selection go first, as an earlier ID may name another image afterwards.
// For a loaded document 0 may also mean a failed question, told apart by the error code.
int32_t TPdfComponent::FindImages() {
  FImpl->Images.clear();
  FImpl->SelectedImage = 0;
  // Set before the search, so it stays set when the search fails.
  FImpl->ImagesSearched = true;
  if (!FImpl->Document) {
    // The worker's list: each image's page; the images stay the worker's.
    std::vector<int32_t> pages;
    double values[4] = {};
    const int32_t asked = Ask(pdfquery::qFindImages, 0, 0, values, [&](int Fd, uint64_t Bytes) {
      // The answer is one 32-bit page number for each image. The cap of 64 MiB, about 16.7 million
      // images, is checked before the memory is taken.
      if (Bytes % 4 != 0 || Bytes > (uint64_t(64) << 20))
        throw std::runtime_error("The PDF worker's list of images is not one");
      pages.resize(size_t(Bytes / 4));
      ReadAnswer(Fd, Bytes, reinterpret_cast<char*>(pages.data()));
    });
    if (asked != 1) return 0;
    // The count the worker states must equal the numbers that came, and each must be a page of
    // this document. Nothing enters the list until all have passed, so a bad answer leaves it
    // empty.
    bool valid = double(pages.size()) == values[0];
    for (int32_t page : pages) valid = valid && page >= 1 && page <= PageCount();
    if (!valid) return Fail(pdfErrDamaged, "The PDF worker's list of images is not one");
    // The handle stays empty, but the order is the worker's, so that an ID sent back with a later
    // question names the same image there.
    for (int32_t page : pages) FImpl->Images.push_back({QPDFObjectHandle(), page});
    Succeed();
    return ImageCount();
  }
  // The images each page draws, in drawing order, through forms too.
  TImageWalk walk;
  walk.Document = FImpl->Document.get();
  // All pages are walked before the list is made: whether a named image is drawn on some later
  // page must be known when the first page's turn comes.
  std::vector<std::vector<TDrawnImage>> drawn(FImpl->Pages.size());
  std::set<QPDFObjGen> drawnAnywhere;
  for (size_t i = 0; i < FImpl->Pages.size(); ++i) {
    drawn[i] = DrawnImages(walk, FImpl->Pages[i]);
    for (const TDrawnImage& d : drawn[i])
      if (!d.Inline) drawnAnywhere.insert(d.Image.getObjGen());
  }
  // Page by page: the images it draws first, then those its own resources
  // name that no page draws; each image on the first page that uses it.
  std::set<QPDFObjGen> seen;
  for (size_t i = 0; i < FImpl->Pages.size(); ++i) {
    // An inline image has no object number to know it by, so each one drawn is listed; another
    // image is listed at its first drawing only.
    for (const TDrawnImage& d : drawn[i])
      if (d.Inline || seen.insert(d.Image.getObjGen()).second) FImpl->Images.push_back({d.Image, int32_t(i + 1)});
    try {
      for (auto& named : PageImages(FImpl->Pages[i])) {
        QPDFObjectHandle image = named.second;
        const QPDFObjGen id = image.getObjGen();
        // An image that page 1 names but only page 2 draws is passed over here and listed under
        // page 2. A direct object has no number of its own, so it is not checked against those
        // seen.
        if (drawnAnywhere.count(id) || (id.isIndirect() && !seen.insert(id).second)) continue;
        FImpl->Images.push_back({image, int32_t(i + 1)});
      }
    } catch (const std::exception&) {
      // A page whose resources cannot be read holds no images we can give.
    }
  }
  return ImageCount();
}

int32_t TPdfComponent::ImageCount() const { return int32_t(FImpl->Images.size()); }

// Index and ID are the same number here; the call only turns an index outside the list into 0.
int32_t TPdfComponent::GetImageID(int32_t ImageIndex) const {
  return ImageIndex >= 1 && ImageIndex <= ImageCount() ? ImageIndex : 0;
}

int32_t TPdfComponent::SelectImage(int32_t ImageID) {
  if (ImageID < 1 || ImageID > ImageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedImage = ImageID;
  return Succeed();
}

// The page the image was listed under, which need not be the selected page.
int32_t TPdfComponent::ImagePage() const {
  return FImpl->SelectedImage < 1 ? 0 : FImpl->Images[size_t(FImpl->SelectedImage - 1)].PageNumber;
}

namespace {

// Bytes bytes of the worker's file, read through Read in pieces of at most
// 4 MiB into Stream: a file cut short, or a stream that takes no more,
// leaves a stream written at its end as it was.
void CopyInPieces(uint64_t Bytes, TStream& Stream, const std::function<void(uint64_t, char*, size_t)>& Read) {
  // Kept for the way back after a failure. Only a stream written at its end can be cut back to
  // this point; elsewhere the cut would take the data that followed.
  const int64_t start = Stream.Position();
  const bool atEnd = start == Stream.Size();
  // With 10 MiB the pieces are 4, 4 and 2 MiB. With no bytes the buffer is empty and the loop does
  // not run.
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

}  // namespace

// Writes the selected image as an image file chosen by its last filter: JPEG and JPEG 2000 data as
// they are, CCITT data inside a TIFF, JBIG2 through its own writer, everything else decoded into a
// BMP.
int32_t TPdfComponent::SaveImageToStream(TStream& Stream) {
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  if (!FImpl->Document) {
    // The image file, no larger than the largest one extraction writes.
    return Ask(pdfquery::qImageFile, 0, FImpl->SelectedImage, nullptr, [&](int Fd, uint64_t Bytes) {
      // The margin of 1 MiB above the largest picture leaves room for file headers and a palette.
      if (Bytes > kMaxImageBytes + (uint64_t(1) << 20)) throw std::runtime_error("The PDF worker's image is too large");
      CopyInPieces(Bytes, Stream, [&](uint64_t At, char* To, size_t N) { ReadAnswer(Fd, N, To, At); });
    });
  }
  QPDFObjectHandle image = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image;
  try {
    QPDFObjectHandle dict = image.getDict();
    const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
    // Checked before the sides are multiplied, as the pixel count sets the limits for everything
    // decoded below.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
      throw EPdfImageError("Invalid image size");
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const TFilterChain chain = ReadFilters(dict);
    const std::string last = chain.Last();
    if (last == "/DCTDecode" || last == "/JPXDecode") {
      // Filters around the picture's own coding are undone and that coding is kept. The data are
      // checked before the first byte is written, so a refused picture leaves the stream as it
      // was.
      const std::string data = DataBeforeLastFilter(*FImpl->Document, image, chain, EncodedLimit(pixels));
      CheckCodedPicture(last, data);
      Stream.WriteBuffer(data.data(), int64_t(data.size()));
    } else if (last == "/CCITTFaxDecode") {
      const std::string data = DataBeforeLastFilter(*FImpl->Document, image, chain, EncodedLimit(pixels));
      QPDFObjectHandle parms = chain.LastParms();
      if (!parms.isDictionary()) parms = QPDFObjectHandle::newDictionary();
      // 1728 is the PDF default for /Columns. The coded rows follow this value, not the image's
      // /Width.
      const int64_t columns = IntKey(parms, "/Columns", 1728);
      int64_t rows = IntKey(parms, "/Rows", 0);
      // /Rows is optional and 0 means not stated, so the image's own height stands in.
      if (rows <= 0) rows = height;
      if (columns < 1 || columns > kMaxImageSide || rows > kMaxImageSide) throw EPdfImageError("Invalid CCITT size");
      // Each side may be within its bound while their product is not, so the pixels are limited
      // separately.
      if (uint64_t(columns) * uint64_t(rows) > kMaxImagePixels)
        throw EPdfImageError("Image data too large: CCITT data of " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " pixels, more than the " + std::to_string(kMaxImagePixels) +
                             " pixels allowed");
      WriteCcittTiff(Stream, data, uint32_t(columns), uint32_t(rows), IntKey(parms, "/K", 0));
    } else if (last == "/JBIG2Decode") {
      WriteJbig2Image(*FImpl->Document, image, chain, pixels, Stream);
    } else {
      // PlanRaw settles the bitmap's layout, which sizes the buffer, the header and the rows
      // alike.
      const TRawPlan plan = PlanRaw(dict, width, height);
      std::vector<uint8_t> file(14 + plan.DibBytes());
      const uint64_t fileSize = file.size();
      uint8_t* f = file.data();
      f[0] = 'B';
      f[1] = 'M';
      // The BMP size field has 32 bits, so a larger file states 0. The offset points at the first
      // row: a header of 40 bytes without a palette gives 54.
      const uint32_t size32 = fileSize > 0xFFFFFFFFu ? 0 : uint32_t(fileSize), offset = uint32_t(14 + plan.HeaderBytes());
      // memcpy keeps the machine's byte order, and BMP fields are little-endian, so these lines
      // rely on a little-endian machine.
      std::memcpy(f + 2, &size32, 4);
      std::memset(f + 6, 0, 4);
      std::memcpy(f + 10, &offset, 4);
      WriteDibHeader(plan, f + 14);
      DecodeRawRows(image, plan, f + 14 + plan.HeaderBytes());
      // Written only once every row is decoded: a decoding error leaves the stream untouched.
      Stream.WriteBuffer(f, int64_t(file.size()));
    }
  } catch (const EPdfImageError& e) {
    // The particular exceptions come before std::exception, which would otherwise take them and
    // report a damaged document instead of an image error.
    return Fail(pdfErrImage, e.what());
  } catch (const EPdfLimit& e) {
    return Fail(pdfErrImage, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(pdfErrImage, "Not enough memory for the image");
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

namespace {

// Put together byte by byte, so neither the alignment of P nor the machine's byte order matters.
uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }

// Whether Bytes bytes at P hold a packed bitmap as SaveImageToBlock writes
// it, its rows and palette all within them.
bool PackedBitmapFits(const uint8_t* P, uint64_t Bytes) {
  // The length comes first, as the fields read below lie within these 40 bytes.
  if (Bytes < 40 || Le32(P) != 40) return false;
  // Read as unsigned: a negative height, which marks a bitmap stored from the top down, becomes a
  // huge number and is refused by the side limit.
  const uint64_t width = Le32(P + 4), height = Le32(P + 8);
  const uint32_t planes = uint32_t(P[12]) | uint32_t(P[13]) << 8, bits = uint32_t(P[14]) | uint32_t(P[15]) << 8;
  const uint64_t colours = Le32(P + 32);
  if (width < 1 || height < 1 || width > uint64_t(kMaxImageSide) || height > uint64_t(kMaxImageSide) || planes != 1 ||
      (bits != 1 && bits != 8 && bits != 24) || Le32(P + 16) != 0 || colours > 256)
    return false;
  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, and (240 + 31) / 32
  // * 4 gives 32 bytes.
  const uint64_t stride = (width * bits + 31) / 32 * 4;
  // Header, four bytes for each palette colour and the rows: 10 x 2 pixels of 24 bits need 40 + 0
  // + 64 = 104 bytes. More bytes than needed are accepted.
  return 40 + 4 * colours + stride * height <= Bytes;
}

}  // namespace

// Hands the selected image over as a packed bitmap, a BMP without its file header, in a global
// memory block that becomes the caller's. Block is 0 from the start and set only when the bitmap
// is complete, so a caller has nothing to free after a failure.
int32_t TPdfComponent::SaveImageToBlock(HGLOBAL& Block) {
  Block = 0;
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  if (!FImpl->Document) {
    // The packed bitmap: a header and palette, and at most the largest
    // decoded picture.
    HGLOBAL block = 0;
    // The block is held in a local variable outside the callback, so that it can still be freed
    // when Ask reports a failure after the allocation.
    const int32_t asked = Ask(pdfquery::qImageBlock, 0, FImpl->SelectedImage, nullptr, [&](int Fd, uint64_t Bytes) {
      if (Bytes < 40 || Bytes > kMaxImageBytes + (uint64_t(1) << 20))
        throw std::runtime_error("The PDF worker's image is not a bitmap");
      block = GlobalAllocForOverwrite(size_t(Bytes));
      auto* p = static_cast<char*>(GlobalLock(block));
      try {
        ReadAnswer(Fd, Bytes, p);
      } catch (...) {
        // The lock is given back before the exception goes on; the block itself is freed below, by
        // the result of Ask.
        GlobalUnlock(block);
        throw;
      }
      // The header came from the worker, and whoever uses the block will trust its sizes, so they
      // are compared with the bytes received while the block is still locked.
      const bool whole = PackedBitmapFits(reinterpret_cast<const uint8_t*>(p), Bytes);
      GlobalUnlock(block);
      if (!whole) throw std::runtime_error("The PDF worker's image is not a bitmap");
    });
    if (asked == 1) Block = block;
    else if (block != 0) GlobalFree(block);
    return asked;
  }
  QPDFObjectHandle image = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image;
  HGLOBAL block = 0;
  try {
    QPDFObjectHandle dict = image.getDict();
    const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
    const std::string last = ReadFilters(dict).Last();
    // Success with Block still 0 tells the caller that there is no raw bitmap to take, for a size
    // out of range as well as for a coded picture. Callers must therefore test Block and not the
    // result alone.
    const bool raw = width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
                     last != "/DCTDecode" && last != "/JPXDecode" && last != "/CCITTFaxDecode" &&
                     last != "/JBIG2Decode";
    if (!raw) return Succeed();  // coded pictures go through their own readers
    const TRawPlan plan = PlanRaw(dict, width, height);
    block = GlobalAllocForOverwrite(plan.DibBytes());
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    try {
      WriteDibHeader(plan, p);
      DecodeRawRows(image, plan, p + plan.HeaderBytes());
    } catch (...) {
      // Only the lock is undone here; the outer handlers free the block and choose the error.
      GlobalUnlock(block);
      throw;
    }
    GlobalUnlock(block);
    Block = block;
  } catch (const EPdfImageError& e) {
    if (block) GlobalFree(block);
    return Fail(pdfErrImage, e.what());
  } catch (const EPdfLimit& e) {
    if (block) GlobalFree(block);
    return Fail(pdfErrImage, e.what());
  } catch (const std::bad_alloc&) {
    if (block) GlobalFree(block);
    return Fail(pdfErrImage, "Not enough memory for the image");
  } catch (const std::exception& e) {
    if (block) GlobalFree(block);
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

// Tells whether the image's samples are stored inverted, 1 or 0. No selection and an unreadable
// image both give 0 and leave no error of their own in the reading done here.
int32_t TPdfComponent::ReverseImage(int32_t Reset) {
  (void)Reset;
  if (FImpl->SelectedImage < 1) return 0;
  if (!FImpl->Document) {
    const double* facts = nullptr;
    return ImageFacts(FImpl->SelectedImage, facts) && facts[0] == 1 ? 1 : 0;
  }
  try {
    QPDFObjectHandle dict = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image.getDict();
    bool reversed = false;
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (decode.isArray() && decode.getArrayNItems() >= 2) {
      QPDFObjectHandle d0 = decode.getArrayItem(0), d1 = decode.getArrayItem(1);
      // /Decode [1 0] counts as reversed, [0 1] does not. Only the first component's pair is
      // looked at.
      reversed = d0.isNumber() && d1.isNumber() && d0.getNumericValue() > d1.getNumericValue();
    }
    const TFilterChain chain = ReadFilters(dict);
    // /BlackIs1 swaps the meaning of CCITT bits once more, so it toggles the answer: together with
    // /Decode [1 0] the two cancel and the result is 0.
    if (chain.Last() == "/CCITTFaxDecode" && chain.LastParms().isDictionary() &&
        BoolKey(chain.LastParms(), "/BlackIs1", false))
      reversed = !reversed;
    return reversed ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// An image extraction refuses states none.
void pdfimages::ImageResolution(QPDF& Document, QPDFObjectHandle Image, int32_t& X, int32_t& Y) {
  // 0 stands for a resolution not stated, and is what every early return leaves. Exceptions are
  // left to the callers.
  X = Y = 0;
  QPDFObjectHandle dict = Image.getDict();
  const TFilterChain chain = ReadFilters(dict);
  // Of the codings handled here, only JPEG and JPEG 2000 data are searched for a resolution.
  if (chain.Last() != "/DCTDecode" && chain.Last() != "/JPXDecode") return;
  const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return;
  const uint64_t limit = EncodedLimit(uint64_t(width) * uint64_t(height));
  if (chain.Last() == "/DCTDecode") {
    JfifResolution(DataBeforeLastFilter(Document, Image, chain, limit), X, Y);
  } else {
    const std::string data = DataBeforeLastFilter(Document, Image, chain, limit);
    TMemoryStream s;
    s.WriteBuffer(data.data(), int64_t(data.size()));
    // Writing left the position at the end; the reader has to start at the first byte.
    s.SetPosition(0);
    ReadJP2Resolution(s, X, Y);
  }
}

// Like ImageVerticalResolution, it reads both values anew on each call and returns one. An image
// that cannot be read is treated as stating none and sets no error.
int32_t TPdfComponent::ImageHorizontalResolution() {
  if (FImpl->SelectedImage < 1) return 0;
  if (!FImpl->Document) {
    const double* facts = nullptr;
    // The worker's facts for an image are the reversal, then the horizontal and the vertical
    // resolution.
    return ImageFacts(FImpl->SelectedImage, facts) ? int32_t(facts[1]) : 0;
  }
  int32_t x = 0, y = 0;
  try {
    ImageResolution(*FImpl->Document, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image, x, y);
  } catch (const std::exception&) {
  }
  return x;
}

int32_t TPdfComponent::ImageVerticalResolution() {
  if (FImpl->SelectedImage < 1) return 0;
  if (!FImpl->Document) {
    const double* facts = nullptr;
    return ImageFacts(FImpl->SelectedImage, facts) ? int32_t(facts[2]) : 0;
  }
  int32_t x = 0, y = 0;
  try {
    ImageResolution(*FImpl->Document, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image, x, y);
  } catch (const std::exception&) {
  }
  return y;
}

// Gives the size at which the selected page first draws the selected image. Both sizes are 0
// unless the call succeeds; it needs a page and an image selected, and fails when that page does
// not draw the image.
int32_t TPdfComponent::ImagePlacement(double& DrawnWidth, double& DrawnHeight) {
  DrawnWidth = DrawnHeight = 0;
  if (FImpl->SelectedImage < 1 || FImpl->SelectedPage < 1) return Fail(pdfErrNoSelection);
  if (!FImpl->Document) {
    double values[4] = {};
    if (Ask(pdfquery::qPlacement, FImpl->SelectedPage, FImpl->SelectedImage, values) != 1) return 0;
    // The first value says whether a drawing was found. The sizes are tested for being inside the
    // range, so a NaN fails as well as zero, a negative or an absurdly large number.
    if (values[0] != 1 || !(values[1] > 0 && values[1] < 1e12) || !(values[2] > 0 && values[2] < 1e12))
      return Fail(pdfErrNoSelection);
    DrawnWidth = values[1];
    DrawnHeight = values[2];
    return Succeed();
  }
  try {
    const QPDFObjGen id = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image.getObjGen();
    std::set<std::string> names;
    // A page may give one image several names, and its content may use any of them, so all are
    // collected by object number.
    for (auto& named : PageImages(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]))
      if (named.second.getObjGen() == id) names.insert(named.first);
    if (names.empty()) return Fail(pdfErrNoSelection);
    // The page's content within the content walk's bound: a drawing before
    // a cut is the first one all the same, after it the state is unknown.
    double width = 0, height = 0;
    bool cut = false;
    const bool found = FindPlacement(FImpl->Pages[size_t(FImpl->SelectedPage - 1)], names, width, height, cut);
    if (cut)
      return Fail(pdfErrDamaged, "Page " + std::to_string(FImpl->SelectedPage) + " has content of more than " +
                                     std::to_string(pdflimits::kMaxContentBytes >> 20) + " MiB before the image is drawn");
    // A drawing squeezed to no width or height counts as none, as for the worker's answer above.
    if (!found || width <= 0 || height <= 0) return Fail(pdfErrNoSelection);
    DrawnWidth = width;
    DrawnHeight = height;
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

// The picture reaches the stream in pieces; if the copy breaks off, CopyInPieces takes a stream
// that was at its end back to where it was.
int32_t TPdfComponent::RenderPageToStream(double DPI, int32_t PageNumber, int32_t Options, TStream& Stream) {
  (void)Options;
  return RenderPage(DPI, PageNumber, [&](const pdfrender::TPicture& Picture) {
    CopyInPieces(Picture.Bytes(), Stream, [&](uint64_t At, char* To, size_t N) { Picture.Read(At, To, N); });
  });
}

// The same ownership as SaveImageToBlock: on success the caller gets the block, otherwise Block is
// 0 and nothing is left to free.
int32_t TPdfComponent::RenderPageToBlock(double DPI, int32_t PageNumber, HGLOBAL& Block) {
  Block = 0;
  HGLOBAL block = 0;
  const int32_t result = RenderPage(DPI, PageNumber, [&](const pdfrender::TPicture& Picture) {
    // The BMP file without its 14-byte file header is the packed bitmap.
    const size_t size = size_t(Picture.Bytes() - 14);
    block = GlobalAllocForOverwrite(size);
    auto* p = static_cast<char*>(GlobalLock(block));
    try {
      // Reading starts at byte 14, so the block begins with the bitmap header.
      Picture.Read(14, p, size);
    } catch (...) {
      GlobalUnlock(block);
      GlobalFree(block);
      // Set to 0 after the freeing, so that the check after RenderPage does not free the block a
      // second time.
      block = 0;
      throw;
    }
    GlobalUnlock(block);
  });
  // The rendering can still be reported as failed after the picture was copied; the block is then
  // freed instead of handed over.
  if (result == 1) Block = block;
  else if (block != 0) GlobalFree(block);
  return result;
}

// Common to both rendering calls, which differ only in what Take does with the picture. The page
// is the one given, not the selected one, and the selection does not change.
int32_t TPdfComponent::RenderPage(double DPI, int32_t PageNumber,
                                  const std::function<void(const pdfrender::TPicture&)>& Take) {
  // The negated comparison refuses a NaN along with zero and negative values; infinity passes it
  // and needs the second test.
  if (!(DPI > 0) || !std::isfinite(DPI)) return Fail(pdfErrRender, "Invalid rendering resolution");
  // Rendering works from the bytes of a loaded file, so the blank document a new component starts
  // with ends here.
  if (FImpl->Data.empty()) return Fail(pdfErrRender, "No document loaded");
  // The worker checks what the page draws and poppler draws it, both within
  // the drawing's deadline and memory cap; it hands over the BMP file.
  try {
    const pdfrender::TOutcome rendered =
        pdfrender::RenderInWorker(FImpl->Data, FImpl->Shared, FImpl->Password, PageNumber, DPI, Take);
    if (rendered.Code != 0) return Fail(rendered.Code, rendered.Text, rendered.WorkersFault);
  } catch (const std::bad_alloc&) {
    return Fail(pdfErrRender, "Not enough memory to render the page");
  } catch (const std::exception& e) {
    return Fail(pdfErrRender, e.what());
  }
  return Succeed();
}

// Returns one of the six entries of the document's information dictionary. An empty text may mean
// an entry missing, a key out of range or a failed reading.
std::string TPdfComponent::GetInformation(int32_t Key) {
  // The first place is a filler so that Key can be used as the index.
  static const char* const kKeys[7] = {"", "/Author", "/Title", "/Subject", "/Keywords", "/Creator", "/Producer"};
  if (Key < 1 || Key > 6) return std::string();
  if (!FImpl->Document) {
    if (!Information()) return std::string();
    Succeed();
    // The worker's texts start at 0, unlike the table above: key 2, the title, is Information[1].
    // The seventh text, Information[6], is the metadata.
    return FImpl->Information[Key - 1];
  }
  try {
    QPDFObjectHandle info = FImpl->Document->getTrailer().getKey("/Info");
    if (!info.isDictionary()) return std::string();
    QPDFObjectHandle value = info.getKey(kKeys[Key]);
    // A PDF text string may be stored in more than one encoding; getUTF8Value brings it to UTF-8.
    return value.isString() ? value.getUTF8Value() : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

// Returns the document's XMP metadata as decoded text, empty when there is none.
std::string TPdfComponent::GetDocumentMetadata() {
  if (!FImpl->Document) {
    if (!Information()) return std::string();
    // The metadata can fail while the other texts are good, so their error is kept separately and
    // reported on each call that asks for them.
    if (FImpl->MetadataCode != 0) Fail(FImpl->MetadataCode, FImpl->MetadataText);
    return FImpl->Information[6];
  }
  try {
    QPDFObjectHandle metadata = FImpl->Document->getRoot().getKey("/Metadata");
    if (!metadata.isStream()) return std::string();
    std::string text;
    // The decoded size is bounded, because a small compressed stream can unpack to a very large
    // one; an EPdfImageError from here is reported as that limit being passed.
    DecodeGeneric(metadata, text, pdflimits::kMaxMetadataBytes, true);
    return text;
  } catch (const EPdfImageError&) {
    Fail(pdfErrDamaged, "Metadata decodes to more than " + std::to_string(pdflimits::kMaxMetadataBytes >> 20) +
                            " MiB");
    return std::string();
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return std::string();
  }
}

}  // namespace newvcl32

