// The worker's answers to the component's questions (formats/pdf/PdfQueries.h).
//
//   TFileStream     a stream written straight into a memory file
//   NewReader       the worker's document over the one it keeps
//   Answer          one question answered by that component (an images
//                   search that meets a bound fails the question)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "formats/pdf/worker/PdfAsRead.h"
#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/worker/PdfImages.h"
#include "formats/pdf/PdfQueries.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {
namespace pdfquery {

namespace {

// The answer's bytes go straight into the memory file the caller reads:
// an image of 512 MiB is not held twice.
class TMemoryFileStream : public TStream {
public:
  TMemoryFileStream() : FFd(::memfd_create("pdf answer", MFD_CLOEXEC)) {
    if (FFd < 0) throw std::bad_alloc();
  }
  ~TMemoryFileStream() override {
    if (FFd >= 0) ::close(FFd);
  }
  TMemoryFileStream(const TMemoryFileStream&) = delete;
  TMemoryFileStream& operator=(const TMemoryFileStream&) = delete;

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const char* from = static_cast<const char*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      const ssize_t n = ::pwrite(FFd, from + done, size_t(Count - done), off_t(FPosition + done));
      if (n < 0 && errno == EINTR) continue;
      // A memory file that cannot grow is memory refused.
      if (n <= 0) throw std::bad_alloc();
      done += n;
    }
    FPosition += done;
    if (FPosition > FSize) FSize = FPosition;
    return done;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
    FPosition = base + Offset;
    return FPosition;
  }
  void SetSize(int64_t NewSize) override {
    if (::ftruncate(FFd, off_t(NewSize)) != 0) throw std::bad_alloc();
    FSize = NewSize;
  }
  int64_t Size() override { return FSize; }

  // Hands the file to Reply, the bytes written so far its content.
  void Give(TReply& Reply) {
    Reply.Fd = FFd;
    Reply.Bytes = uint64_t(FSize);
    FFd = -1;
  }

private:
  int FFd;
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

void Take(TPdfDocument& Reader, TReply& Reply) {
  Reply.Code = Reader.LastErrorCode();
  Reply.Text = Reader.LastRenderError();
}

void PutText(TStream& Out, const std::string& Text) {
  const uint32_t size = uint32_t(Text.size());
  Out.WriteBuffer(&size, 4);
  if (size > 0) Out.WriteBuffer(Text.data(), size);
}

}  // namespace

std::unique_ptr<TPdfDocument> NewReader(QPDF& Document, const std::vector<QPDFObjectHandle>& Pages) {
  auto reader = std::make_unique<TPdfDocument>();
  TPdfDocument::TImpl& impl = reader->Impl();
  // The worker owns the document; the reader only uses it.
  impl.Document = std::shared_ptr<QPDF>(std::shared_ptr<QPDF>(), &Document);
  impl.Pages = Pages;
  impl.SelectedPage = Pages.empty() ? 0 : 1;
  return reader;
}

void Answer(TPdfDocument& Reader, uint32_t Query, int32_t Page, int32_t Image, TReply& Reply) {
  TPdfDocument::TImpl& impl = Reader.Impl();
  // Every question about an image takes the images as found.
  const bool aboutImage = Query == qImageFile || Query == qImageBlock || Query == qImageFacts || Query == qPlacement;
  if ((Query == qFindImages || aboutImage) && !impl.ImagesSearched) {
    try {
      Reader.FindImages();
    } catch (const pdflimits::EPdfLimit& e) {
      // A search cut short gives no list at all (a list without what lies
      // beyond would pass for the document's); the next question searches
      // again, within the same bounds.
      impl.Images.clear();
      impl.ImagesSearched = false;
      Reply.Code = pdflimits::kCostRefusal;
      Reply.Text = e.what();
      return;
    }
  }
  if (aboutImage && Reader.SelectImage(Image) != 1) return Take(Reader, Reply);
  switch (Query) {
    case qPage: {
      if (Reader.SelectPage(Page) != 1) return Take(Reader, Reply);
      Reply.Values[0] = Reader.PageRotation();
      Reply.Values[1] = Reader.PageWidth();
      Reply.Values[2] = Reader.PageHeight();
      return Take(Reader, Reply);
    }
    case qFindImages: {
      TMemoryFileStream out;
      for (int32_t id = 1; id <= Reader.ImageCount(); ++id) {
        Reader.SelectImage(id);
        const int32_t page = Reader.ImagePage();
        out.WriteBuffer(&page, 4);
      }
      impl.SelectedImage = 0;
      Reply.Values[0] = Reader.ImageCount();
      out.Give(Reply);
      return;
    }
    case qImageFile: {
      TMemoryFileStream out;
      if (Reader.SaveImageToStream(out) != 1) return Take(Reader, Reply);
      out.Give(Reply);
      return;
    }
    case qImageBlock: {
      HGLOBAL block = 0;
      if (Reader.SaveImageToBlock(block) != 1) return Take(Reader, Reply);
      if (block == 0) {
        // A coded picture: the caller asks for its file next, so it comes
        // now (Values[0] 2). Should that fail, the file's own question
        // gives the failure.
        TMemoryFileStream out;
        if (Reader.SaveImageToStream(out) != 1) return;
        Reply.Values[0] = 2;
        out.Give(Reply);
        return;
      }
      struct TFree {
        HGLOBAL Block;
        ~TFree() { GlobalFree(Block); }
      } free{block};
      TMemoryFileStream out;
      const void* p = GlobalLock(block);
      try {
        out.WriteBuffer(p, int64_t(GlobalSize(block)));
      } catch (...) {
        GlobalUnlock(block);
        throw;
      }
      GlobalUnlock(block);
      Reply.Values[0] = 1;
      out.Give(Reply);
      return;
    }
    case qImageFacts: {
      Reply.Values[0] = Reader.ReverseImage(0);
      // Both resolutions from one reading of the image's data.
      // A resolution that cannot be read fails the question: an answer of
      // none would be taken for an image that states none.
      int32_t x = 0, y = 0;
      try {
        pdfimages::ImageResolution(*impl.Document, impl.Images[size_t(impl.SelectedImage - 1)].Image, x, y);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const pdfimages::EPdfImageError& e) {
        Reply.Code = pdfErrImage;
        Reply.Text = e.what();
      } catch (const pdflimits::EPdfLimit& e) {
        Reply.Code = pdfErrImage;
        Reply.Text = e.what();
      } catch (const std::exception& e) {
        Reply.Code = pdfErrDamaged;
        Reply.Text = e.what();
      }
      Reply.Values[1] = x;
      Reply.Values[2] = y;
      return;
    }
    case qPlacement: {
      if (Reader.SelectPage(Page) != 1) return Take(Reader, Reply);
      double width = 0, height = 0;
      Reply.Values[0] = Reader.ImagePlacement(width, height);
      Reply.Values[1] = width;
      Reply.Values[2] = height;
      return Take(Reader, Reply);
    }
    case qInformation: {
      TMemoryFileStream out;
      for (int32_t key = 1; key <= 6; ++key) PutText(out, Reader.GetInformation(key));
      // The metadata sets a failure only when it fails: a known one before
      // it (no page 0, without a text) tells.
      Reader.SelectPage(0);
      PutText(out, Reader.GetDocumentMetadata());
      if (Reader.LastErrorCode() != pdfErrNoSelection || !Reader.LastRenderError().empty()) {
        Reply.Values[0] = Reader.LastErrorCode();
        Reply.Text = Reader.LastRenderError();
      }
      out.Give(Reply);
      return;
    }
    case qAsRead: {
      QPDF& document = *impl.Document;
      const std::string bytes = pdfasread::WrittenAsRead(document);
      TMemoryFileStream out;
      out.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      Reply.Values[0] = document.anyWarnings() ? 1 : 0;
      out.Give(Reply);
      return;
    }
    case qOutlines: {
      TMemoryFileStream out;
      const int32_t count = Reader.OutlineCount();
      for (int32_t id = 1; id <= count; ++id) {
        const int32_t links[2] = {Reader.GetFirstChildOutline(id), Reader.GetNextOutline(id)};
        out.WriteBuffer(links, sizeof links);
        PutText(out, Reader.OutlineTitle(id));
      }
      Reply.Values[0] = count;
      Reply.Values[1] = Reader.GetFirstOutline();
      out.Give(Reply);
      return;
    }
    default: Reply.Code = pdfErrNoSelection; Reply.Text = "The PDF worker was asked what it does not know";
  }
}

}  // namespace pdfquery
}  // namespace newvcl32
