// The worker's document, its reading half (formats/pdf/worker/PdfDocument.h):
// pages, embedded images and document information, read through qpdf.
//
//   TPdfDocument    construction, page access, FindImages and image
//                   selection, SaveImageToStream, ReverseImage, image
//                   resolution and placement, GetInformation,
//                   GetDocumentMetadata, SaveImageToBlock (raw samples
//                   straight into a packed bitmap's memory block)
//   pdfimages::ImageResolution
//
// The parts it works with are declared in formats/pdf/worker/PdfImages.h: image files,
// JBIG2 and raw samples, stream data and the content walks. Only the worker
// program links it; the calling program asks the worker
// (formats/pdf/component_remote.cpp).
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
#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/worker/PdfImages.h"
#include "formats/pdf/PdfLimits.h"
#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {

using namespace pdfimages;

// A new document starts with one blank page of 612 x 792 points, already selected, so the page
// methods have something to work on before NewPage is called.
TPdfDocument::TPdfDocument() : FImpl(std::make_unique<TImpl>()) {
  FImpl->Document = std::make_unique<QPDF>();
  FImpl->Document->emptyPDF();
  QPDFObjectHandle page = FImpl->Document->makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
  QPDFPageDocumentHelper(*FImpl->Document).addPage(QPDFPageObjectHelper(page), false);
  // Pages holds the document's pages in order and must be taken again after each page added, as
  // NewPage does. It counts from 0 while SelectedPage counts from 1, hence the - 1 wherever a page
  // is fetched.
  FImpl->Pages = FImpl->Document->getAllPages();
  FImpl->SelectedPage = 1;
}

// Defined here, where TImpl is a complete type, because the unique_ptr needs that to delete it.
TPdfDocument::~TPdfDocument() = default;

// Returns 0 in every case, so that a method can record its error and leave in one statement. The
// text replaces the one of an earlier failure.
int32_t TPdfDocument::Fail(int32_t Code, const std::string& Text) {
  FLastErrorCode = Code;
  FLastRenderError = Text;
  return 0;
}

// Clears the code but leaves the text of the last failure in place, so only FLastErrorCode tells
// whether a call failed. SaveToString calls this before GetDocumentMetadata for that reason.
int32_t TPdfDocument::Succeed() {
  FLastErrorCode = 0;
  return 1;
}

int32_t TPdfDocument::PageCount() { return int32_t(FImpl->Pages.size()); }

// Page numbers run from 1 to PageCount(). A number outside leaves the earlier selection as it was.
int32_t TPdfDocument::SelectPage(int32_t PageNumber) {
  if (PageNumber < 1 || PageNumber > PageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedPage = PageNumber;
  return Succeed();
}

// The turn of the selected page as 0, 90, 180 or 270. /Rotate may be inherited from a parent node
// of the page tree, so it is read through the page helper and not from the page's own dictionary.
int32_t TPdfDocument::PageRotation() {
  if (FImpl->SelectedPage < 1) return 0;
  try {
    QPDFObjectHandle r =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getAttribute("/Rotate", false);
    // As the renderer reads it: an integer multiple of 90, any other value
    // (a real number, one beyond 32 bits, 45) no rotation at all.
    if (!r.isInteger()) return 0;
    const int64_t turn = r.getIntValue();
    if (turn < INT32_MIN || turn > INT32_MAX || turn % 90 != 0) return 0;
    // C++ keeps the sign in a remainder, so a full turn is added before the second one: -90 gives
    // -90, then 270, then 270; 450 gives 90, then 450, then 90.
    return int32_t(((turn % 360) + 360) % 360);
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

double TPdfDocument::PageWidth() { return PageSide(true); }

double TPdfDocument::PageHeight() { return PageSide(false); }

// Width and height as the page is seen, after its rotation. The crop box counts, and qpdf falls
// back to the media box where a page has none. Returns 0 with no page selected or on an exception.
double TPdfDocument::PageSide(bool Width) {
  if (FImpl->SelectedPage < 1) return 0;
  try {
    QPDFObjectHandle::Rectangle box =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getCropBox(false).getArrayAsRectangle();
    const double w = std::fabs(box.urx - box.llx), h = std::fabs(box.ury - box.lly);
    // A quarter turn swaps the sides. For a box of 612 x 792 at /Rotate 90, Width = true compares
    // true with true and takes h, 792; at 0 it compares false with true and takes w, 612.
    return (PageRotation() % 180 == 90) != Width ? w : h;
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

// Builds the image list anew in two passes: first what each page draws, then the list itself.
// Image IDs are positions in this list, so a call voids the selection and all earlier IDs, those
// from AddImageFromStream included.
int32_t TPdfDocument::FindImages() {
  FImpl->Images.clear();
  FImpl->SelectedImage = 0;
  FImpl->ImagesSearched = true;
  // The images each page draws, in drawing order, through forms too.
  TImageWalk walk;
  walk.Document = FImpl->Document.get();
  // Every page is walked before anything is listed, because drawnAnywhere has to be complete
  // first: an image that page 1 only names but page 3 draws belongs to page 3.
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
    // Inline images are listed at each drawing, since they are not checked against seen. Any other
    // image is listed once, at its first drawing.
    for (const TDrawnImage& d : drawn[i])
      if (d.Inline || seen.insert(d.Image.getObjGen()).second) FImpl->Images.push_back({d.Image, int32_t(i + 1)});
    try {
      for (auto& named : PageImages(FImpl->Pages[i], &walk)) {
        QPDFObjectHandle image = named.second;
        const QPDFObjGen id = image.getObjGen();
        // A drawn image has its place in the list already or gets it at a later page. Only
        // indirect objects are checked against seen, as direct ones have no number to tell them
        // apart.
        if (drawnAnywhere.count(id) || (id.isIndirect() && !seen.insert(id).second)) continue;
        FImpl->Images.push_back({image, int32_t(i + 1)});
      }
    } catch (const std::exception&) {
      // A page whose resources cannot be read holds no images we can give.
    }
  }
  return ImageCount();
}

int32_t TPdfDocument::ImageCount() const { return int32_t(FImpl->Images.size()); }

// An image's ID is simply its position in the list, counted from 1; 0 stands for no such image.
int32_t TPdfDocument::GetImageID(int32_t ImageIndex) const {
  return ImageIndex >= 1 && ImageIndex <= ImageCount() ? ImageIndex : 0;
}

int32_t TPdfDocument::SelectImage(int32_t ImageID) {
  if (ImageID < 1 || ImageID > ImageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedImage = ImageID;
  return Succeed();
}

// The page noted when the image was listed, which need not be the selected page; for an image from
// AddImageFromStream it is the page selected at that time.
int32_t TPdfDocument::ImagePage() const {
  return FImpl->SelectedImage < 1 ? 0 : FImpl->Images[size_t(FImpl->SelectedImage - 1)].PageNumber;
}

// Writes the selected image as a file whose kind follows from its last filter: JPEG and JPEG 2000
// data goes out as it is coded, CCITT data is wrapped in a TIFF, JBIG2 has its own writer, and
// everything else is decoded into a BMP.
int32_t TPdfDocument::SaveImageToStream(TStream& Stream) {
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  QPDFObjectHandle image = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image;
  try {
    QPDFObjectHandle dict = image.getDict();
    const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
      throw EPdfImageError("Invalid image size");
    // The size the dictionary states sets, through EncodedLimit, how much coded data is accepted
    // below.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const TFilterChain chain = ReadFilters(dict);
    const std::string last = chain.Last();
    if (last == "/DCTDecode" || last == "/JPXDecode") {
      // Undoes all filters but the last: for [/FlateDecode /DCTDecode] the Flate layer is removed
      // and the JPEG file remains.
      const std::string data = DataBeforeLastFilter(*FImpl->Document, image, chain, EncodedLimit(pixels));
      // The picture's own header may state another size than /Width and /Height, so it is checked
      // too, and before the write, so that a refused picture puts nothing into the stream.
      CheckCodedPicture(last, data);
      Stream.WriteBuffer(data.data(), int64_t(data.size()));
    } else if (last == "/CCITTFaxDecode") {
      const std::string data = DataBeforeLastFilter(*FImpl->Document, image, chain, EncodedLimit(pixels));
      QPDFObjectHandle parms = chain.LastParms();
      // With an empty dictionary in place of missing parameters, the lookups below yield their
      // defaults.
      if (!parms.isDictionary()) parms = QPDFObjectHandle::newDictionary();
      // 1728 is the PDF default for /Columns; the image's /Width is not used in its place.
      const int64_t columns = IntKey(parms, "/Columns", 1728);
      int64_t rows = IntKey(parms, "/Rows", 0);
      // /Rows missing or 0 leaves the number of rows open, so the image's height is taken.
      if (rows <= 0) rows = height;
      if (columns < 1 || columns > kMaxImageSide || rows > kMaxImageSide) throw EPdfImageError("Invalid CCITT size");
      // Columns and rows come from the filter's parameters and can differ from the image's size,
      // so their product needs a check of its own.
      if (uint64_t(columns) * uint64_t(rows) > kMaxImagePixels)
        throw EPdfImageError("Image data too large: CCITT data of " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " pixels, more than the " + std::to_string(kMaxImagePixels) +
                             " pixels allowed");
      WriteCcittTiff(Stream, data, uint32_t(columns), uint32_t(rows), IntKey(parms, "/K", 0));
    } else if (last == "/JBIG2Decode") {
      WriteJbig2Image(*FImpl->Document, image, chain, pixels, Stream);
    } else {
      const TRawPlan plan = PlanRaw(dict, width, height);
      // The 14 bytes of the BMP file header, then the same header and samples that
      // SaveImageToBlock puts into its block.
      std::vector<uint8_t> file(14 + plan.DibBytes());
      const uint64_t fileSize = file.size();
      uint8_t* f = file.data();
      f[0] = 'B';
      f[1] = 'M';
      // The size field has 32 bits, so a larger file gets 0 there. The offset leads to the
      // samples: with 40 header bytes it would be 54.
      const uint32_t size32 = fileSize > 0xFFFFFFFFu ? 0 : uint32_t(fileSize), offset = uint32_t(14 + plan.HeaderBytes());
      // Fields at offsets 2 and 10 are not aligned for a 32-bit store, hence memcpy.
      std::memcpy(f + 2, &size32, 4);
      std::memset(f + 6, 0, 4);
      std::memcpy(f + 10, &offset, 4);
      WriteDibHeader(plan, f + 14);
      DecodeRawRows(image, plan, f + 14 + plan.HeaderBytes());
      Stream.WriteBuffer(f, int64_t(file.size()));
    }
  } catch (const EPdfImageError& e) {
    return Fail(pdfErrImage, e.what());
  } catch (const EPdfLimit& e) {
    return Fail(pdfErrImage, e.what());
  } catch (const std::bad_alloc&) {
    // Must stand before the std::exception handler, which would also catch this and report a
    // damaged document instead.
    return Fail(pdfErrImage, "Not enough memory for the image");
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

// Gives the selected image as a packed bitmap in a global memory block, which passes to the
// caller. A result of 1 does not promise a block: for an image it does not handle, Block stays 0,
// so the caller has to test it.
int32_t TPdfDocument::SaveImageToBlock(HGLOBAL& Block) {
  Block = 0;
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  QPDFObjectHandle image = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image;
  // Declared outside the try so that the handlers can free it; 0 means nothing has been allocated
  // yet.
  HGLOBAL block = 0;
  try {
    QPDFObjectHandle dict = image.getDict();
    const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
    const std::string last = ReadFilters(dict).Last();
    // An invalid size also counts as not raw and ends in success without a block;
    // SaveImageToStream is the one that reports it as an error.
    const bool raw = width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
                     last != "/DCTDecode" && last != "/JPXDecode" && last != "/CCITTFaxDecode" &&
                     last != "/JBIG2Decode";
    if (!raw) return Succeed();  // coded pictures go through their own readers
    const TRawPlan plan = PlanRaw(dict, width, height);
    block = GlobalAllocForOverwrite(plan.DibBytes());
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    // The lock is given back on failure too, before the outer handlers free the block.
    try {
      WriteDibHeader(plan, p);
      DecodeRawRows(image, plan, p + plan.HeaderBytes());
    } catch (...) {
      GlobalUnlock(block);
      throw;
    }
    GlobalUnlock(block);
    // Handed over only once it is complete, so after any failure the caller still sees 0.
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

// Tells whether the image's samples are stored with reversed meaning, 1 or 0. It changes nothing
// in the image, and Reset has no effect. An exception counts as not reversed and records no error.
int32_t TPdfDocument::ReverseImage(int32_t Reset) {
  (void)Reset;
  if (FImpl->SelectedImage < 1) return 0;
  try {
    QPDFObjectHandle dict = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image.getDict();
    bool reversed = false;
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (decode.isArray() && decode.getArrayNItems() >= 2) {
      QPDFObjectHandle d0 = decode.getArrayItem(0), d1 = decode.getArrayItem(1);
      // Only the first pair of /Decode is looked at: [1 0] is reversed, [0 1] is not.
      reversed = d0.isNumber() && d1.isNumber() && d0.getNumericValue() > d1.getNumericValue();
    }
    const TFilterChain chain = ReadFilters(dict);
    // /BlackIs1 true swaps black and white once more, so together with a /Decode of [1 0] the two
    // cancel out and the result is 0.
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
  // Set first, so that each early return below states no resolution.
  X = Y = 0;
  QPDFObjectHandle dict = Image.getDict();
  const TFilterChain chain = ReadFilters(dict);
  if (chain.Last() != "/DCTDecode" && chain.Last() != "/JPXDecode") return;
  const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return;
  // The same bound as in SaveImageToStream. Data beyond it makes DataBeforeLastFilter throw, which
  // the callers here turn into a resolution of 0.
  const uint64_t limit = EncodedLimit(uint64_t(width) * uint64_t(height));
  if (chain.Last() == "/DCTDecode") {
    JfifResolution(DataBeforeLastFilter(Document, Image, chain, limit), X, Y);
  } else {
    const std::string data = DataBeforeLastFilter(Document, Image, chain, limit);
    TMemoryStream s;
    s.WriteBuffer(data.data(), int64_t(data.size()));
    // Writing leaves the position at the end, and the reader has to begin at the start of the
    // data.
    s.SetPosition(0);
    ReadJP2Resolution(s, X, Y);
  }
}

// Nothing is kept between calls: this and ImageVerticalResolution each read the image's data again
// for their one value.
int32_t TPdfDocument::ImageHorizontalResolution() {
  if (FImpl->SelectedImage < 1) return 0;
  int32_t x = 0, y = 0;
  try {
    ImageResolution(*FImpl->Document, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image, x, y);
  } catch (const std::exception&) {
  }
  return x;
}

int32_t TPdfDocument::ImageVerticalResolution() {
  if (FImpl->SelectedImage < 1) return 0;
  int32_t x = 0, y = 0;
  try {
    ImageResolution(*FImpl->Document, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image, x, y);
  } catch (const std::exception&) {
  }
  return y;
}

// The size at which the selected page draws the selected image. Both results are 0 unless the call
// succeeds.
int32_t TPdfDocument::ImagePlacement(double& DrawnWidth, double& DrawnHeight) {
  DrawnWidth = DrawnHeight = 0;
  if (FImpl->SelectedImage < 1 || FImpl->SelectedPage < 1) return Fail(pdfErrNoSelection);
  try {
    const QPDFObjGen id = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image.getObjGen();
    // A page's resources may give one image several names, and a drawing under any of them counts.
    std::set<std::string> names;
    for (auto& named : PageImages(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]))
      if (named.second.getObjGen() == id) names.insert(named.first);
    if (names.empty()) return Fail(pdfErrNoSelection);
    // The page's content within the content walk's bound: a drawing before
    // a cut is the first one all the same, after it the state is unknown.
    double width = 0, height = 0;
    // Tells a search that hit the content bound from one that read the content and found no
    // drawing.
    bool cut = false;
    const bool found = FindPlacement(FImpl->Pages[size_t(FImpl->SelectedPage - 1)], names, width, height, cut);
    // Not found within the bound: no placement, as for an image the page
    // does not draw (the caller takes the page's size instead), named.
    if (cut)
      return Fail(pdfErrNoSelection, "Page " + std::to_string(FImpl->SelectedPage) + " has content of more than " +
                                     std::to_string(pdflimits::kMaxContentBytes >> 20) + " MiB before the image is drawn");
    if (!found || width <= 0 || height <= 0) return Fail(pdfErrNoSelection);
    DrawnWidth = width;
    DrawnHeight = height;
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

// Keys run from 1, the author, to 6, the producer, as in SetInformation. A missing entry, one that
// is not a string and an unreadable one all give an empty text, with no error recorded.
std::string TPdfDocument::GetInformation(int32_t Key) {
  // The empty entry at 0 lets Key serve as the index directly.
  static const char* const kKeys[7] = {"", "/Author", "/Title", "/Subject", "/Keywords", "/Creator", "/Producer"};
  if (Key < 1 || Key > 6) return std::string();
  try {
    QPDFObjectHandle info = FImpl->Document->getTrailer().getKey("/Info");
    if (!info.isDictionary()) return std::string();
    QPDFObjectHandle value = info.getKey(kKeys[Key]);
    return value.isString() ? value.getUTF8Value() : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

// An empty text can mean no metadata or a failure. Success does not clear the error code, so a
// caller that must tell them apart calls Succeed first and looks at FLastErrorCode afterwards, as
// SaveToString does.
std::string TPdfDocument::GetDocumentMetadata() {
  try {
    QPDFObjectHandle metadata = FImpl->Document->getRoot().getKey("/Metadata");
    if (!metadata.isStream()) return std::string();
    std::string text;
    // The last argument asks for the whole packet: data beyond the limit throws instead of coming
    // back cut short.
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

