// The worker's writing of a TPdfComponent's edits (formats/pdf/PdfQueries.h,
// formats/pdf/PdfEdits.h): the document as loaded is opened as the worker
// opens any, written back as qpdf read it (formats/pdf/worker/PdfAsRead.h) and
// read again from those bytes, so that what is written holds nothing left
// to repair or decode anew; the edits are replayed on a TPdfDocument, which
// writes the whole document.
//
//   ReadWithObjectStreams   whether a document's objects lay in object streams
//   OpenAsRead      the document as loaded, as read, in a TPdfDocument
//   Replay          the edits, each as the component's call of its kind
//   AnswerWrite
#include <new>
#include <stdexcept>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "formats/pdf/worker/PdfAsRead.h"
#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/PdfEdits.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"

namespace newvcl32 {
namespace pdfquery {

namespace {

// The document as qpdf read Base, for writing: AsRead holds the bytes the
// document is read from and outlives it. False with Reply's failure set.
// Opened, when given, is that document already open: a document of many
// pages costs its opening once, not twice.
// Whether Document lists objects in object streams.
bool ReadWithObjectStreams(QPDF& Document) {
  for (const auto& entry : Document.getXRefTable())
    if (entry.second.getType() == 2) return true;
  return false;
}

bool OpenAsRead(const pdfedits::TPackage& Package, const std::string& Password, TPdfDocument& Document,
                std::string& AsRead, TReply& Reply, QPDF* Opened) {
  size_t pages = 0;
  bool repaired = false, objectStreams = false;
  if (Opened) {
    objectStreams = ReadWithObjectStreams(*Opened);
    pages = Opened->getAllPages().size();
    AsRead = pdfasread::WrittenAsRead(*Opened);
    repaired = Opened->anyWarnings();
  } else {
    // Gone before the document as read is opened: one of them at a time.
    QPDF base;
    base.setSuppressWarnings(true);
    pdflimits::OpenCounted(base, pdflimits::MemorySource(Package.Base, Package.BaseBytes), Password);
    pdflimits::CheckDocumentBounds(base, Package.BaseBytes);
    objectStreams = ReadWithObjectStreams(base);
    pages = base.getAllPages().size();
    AsRead = pdfasread::WrittenAsRead(base);
    repaired = base.anyWarnings();
  }
  // A document qpdf could read only by repairing it is not written to: the
  // repaired document, written in place of the original, could lack what
  // the repair dropped.
  if (repaired) {
    Reply.Code = pdfErrDamaged;
    Reply.Text = "the document needs repairing";
    return false;
  }
  auto document = std::make_shared<QPDF>();
  document->setSuppressWarnings(true);
  pdflimits::OpenCounted(*document, pdflimits::MemorySource(AsRead.data(), AsRead.size()), "");
  pdflimits::CheckDocumentBounds(*document, AsRead.size());
  std::vector<QPDFObjectHandle> read = document->getAllPages();
  if (read.size() != pages) throw std::runtime_error("The document as read has other pages");
  TPdfDocument::TImpl& impl = Document.Impl();
  impl.Document = std::move(document);
  impl.Pages = std::move(read);
  impl.SelectedPage = impl.Pages.empty() ? 0 : 1;
  // Written as it was read: in object streams when they held its objects.
  Document.SetObjectStreams(objectStreams);
  return true;
}

// Each edit as the call that made it; the first that fails is the answer.
bool Replay(TPdfDocument& Document, const std::vector<pdfedits::TEdit>& Edits, TReply& Reply) {
  using namespace pdfedits;
  for (const TEdit& e : Edits) {
    const double* n = e.Numbers;
    int32_t done = 0;
    switch (e.Op) {
      case eNewPage: done = Document.NewPage(); break;
      case ePageSize:
        done = Document.SelectPage(e.Page) == 1 ? Document.SetPageDimensions(n[0], n[1]) : 0;
        break;
      case eImage: {
        // An image belongs to the page selected when it was added.
        if (e.Page >= 1 && Document.SelectPage(e.Page) != 1) break;
        TMemoryStream file;
        if (!e.Text.empty()) file.WriteBuffer(e.Text.data(), int64_t(e.Text.size()));
        file.SetPosition(0);
        done = Document.AddImageFromStream(file, 1);
        break;
      }
      case eDraw:
        done = Document.SelectPage(e.Page) == 1 && Document.SelectImage(e.Id) == 1
                   ? Document.DrawImage(n[0], n[1], n[2], n[3])
                   : 0;
        break;
      case eOutline: done = Document.NewOutline(e.Id, e.Text, e.Page, n[0]); break;
      case eOutlineStyle: done = Document.SetOutlineStyle(e.Id, e.Flags & 1, (e.Flags & 2) != 0 ? 1 : 0); break;
      case eOutlineColour: done = Document.SetOutlineColor(e.Id, n[0], n[1], n[2]); break;
      case eInformation: done = Document.SetInformation(e.Id, e.Text); break;
      case eMetadata: done = Document.SetDocumentMetadata(e.Text); break;
      default:
        Reply.Code = pdfErrDamaged;
        Reply.Text = "The PDF worker was asked to write what it does not know";
        return false;
    }
    if (done == 0) {
      Reply.Code = Document.LastErrorCode() != 0 ? Document.LastErrorCode() : pdfErrNoSelection;
      Reply.Text = Document.LastRenderError();
      return false;
    }
  }
  return true;
}

}  // namespace

void AnswerWrite(const char* Package, size_t Size, const std::string& Password, TReply& Reply,
                 std::string& Written, QPDF* Opened, const std::function<bool(const char*, size_t)>& Same) {
  try {
    const pdfedits::TPackage package = pdfedits::Unpack(Package, Size);
    TPdfDocument document;
    std::string asRead;
    // The document open already only when it was read from these very
    // bytes, and read without a repair so far (what it met since it was
    // opened must not decide).
    if (Opened && (!package.Loaded || Opened->anyWarnings() || !Same || !Same(package.Base, package.BaseBytes)))
      Opened = nullptr;
    if (package.Loaded && !OpenAsRead(package, Password, document, asRead, Reply, Opened)) return;
    document.SetPDFAMode(package.PdfAMode);
    if (!Replay(document, package.Edits, Reply)) return;
    TMemoryStream written;
    if (document.SaveToStream(written) != 1) {
      Reply.Code = document.LastErrorCode();
      Reply.Text = document.LastRenderError();
      return;
    }
    Written.assign(reinterpret_cast<const char*>(written.Memory()), size_t(written.Size()));
  } catch (const QPDFExc& e) {
    Reply.Code = e.getErrorCode() == qpdf_e_password ? pdfErrPassword : pdfErrDamaged;
    Reply.Text = e.getMessageDetail();
  } catch (const pdflimits::EPdfLimit& e) {
    // What the document would cost, not damage.
    Reply.Code = pdflimits::kCostRefusal;
    Reply.Text = e.what();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Reply.Code = pdfErrDamaged;
    Reply.Text = e.what();
  }
}

}  // namespace pdfquery
}  // namespace newvcl32
