// The PDF reader under the fuzzer: page and image counts, the first embedded
// image with the document information, the first page rendered at a low
// resolution; what loads is read whole, written back as a PDF page and
// appended to the fuzzed document itself, so that appending to hostile data
// is exercised too.
#include <cstdint>

#include "FuzzCommon.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "platform/StringList.h"

using namespace newvcl32;

namespace {

// Low enough that a page of any sane size renders quickly; the renderer's own
// limit still guards against page boxes that are huge.
constexpr int32_t kRenderDpi = 18;
// The worker's allowances on opening and on a page's content, lowered: a
// bomb reaches the same refusal as at the real ones a tenth of the way in
// (a sanitized worker, which has no address-space limit, counts its heap),
// and no seed needs more.
constexpr uint64_t kOpenCapBytes = uint64_t(64) << 20;
constexpr uint64_t kContentBytes = uint64_t(1) << 20;

void ReadWriteBack(TDIB& d) {
  volatile uint64_t sink = fuzz::TouchEveryPixel(d);
  (void)sink;
  vcl::TMemoryStream out;
  fuzz::Guarded([&] { d.SavePDFToStream(out, false, 75, nullptr, "Fuzz|Page{1,0,0,0,1}", false); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pdfrender::SetOpenMemoryBytes(kOpenCapBytes);
  pdfrender::SetDrawingContentBytes(kContentBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcl::TMemoryStream in = fuzz::StreamOf(data, size);
  if (!IsPDFStream(in)) return 0;
  fuzz::Guarded([&] { TDIB::CountPagesFromStream(in, false); });
  in.Seek(0, vcl::soBeginning);
  fuzz::Guarded([&] { TDIB::CountPagesFromStream(in, true); });

  TDIB image;
  vcl::TStringList info;
  in.Seek(0, vcl::soBeginning);
  if (fuzz::Guarded([&] { image.LoadFromStream(in, 0, 0, &info); })) ReadWriteBack(image);

  TDIB page;
  in.Seek(0, vcl::soBeginning);
  if (fuzz::Guarded([&] { page.LoadFromStream(in, 0, kRenderDpi, nullptr, true); })) {
    ReadWriteBack(page);
    in.Seek(0, vcl::soBeginning);
    fuzz::Guarded([&] { page.SavePDFToStream(in, true, 75, nullptr, "Appended", false); });
  }
  return 0;
}
