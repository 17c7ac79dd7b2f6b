// The worker's writing of a TPdfComponent's edits (formats/pdf/PdfQueries.h,
// formats/pdf/PdfEdits.h): the document as loaded is opened as the worker
// opens any (or taken as the worker holds it open), the edits are replayed
// on a TPdfDocument over it, which writes the whole document once. A
// document qpdf could read only by repairing it is not written.
//
//   ReadWithObjectStreams   whether a document's objects lay in object streams
//   Repaired        the refusal of a document qpdf repaired
//   OpenLoaded      the document as loaded, in a TPdfDocument
//   Replay          the edits, each as the component's call of its kind
//   AnswerWrite
#include <new>
#include <stdexcept>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/PdfEdits.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"

namespace newvcl32 {
namespace pdfquery {

namespace {

// Whether Document lists objects in object streams.
bool ReadWithObjectStreams(QPDF& Document) {
  for (const auto& entry : Document.getXRefTable())
    if (entry.second.getType() == 2) return true;
  return false;
}

// A document qpdf could read only by repairing it is not written to: the
// repaired document, written in place of the original, could lack what
// the repair dropped. False with Reply's failure set.
bool Repaired(QPDF& Document, TReply& Reply) {
  if (!Document.anyWarnings()) return false;
  Reply.Code = pdfErrDamaged;
  Reply.Text = "the document needs repairing";
  return true;
}

// The document as loaded, in Document, to be edited and written once: qpdf
// writes every object as it read it (strings, numbers and names as its
// parser took them, each stream with the data it found for it), with no
// copy written and read again between. Opened, when given, is that
// document already open (its bounds checked, its pages listed): a document
// of many pages costs its opening once, not twice; it is edited where it
// is, and its holder gives it up after the writing. False with Reply's
// failure set.
bool OpenLoaded(const pdfedits::TPackage& Package, const std::string& Password, TPdfDocument& Document,
                TReply& Reply, QPDF* Opened) {
  std::shared_ptr<QPDF> document;
  if (Opened) {
    // Not owned: its holder keeps it.
    document = std::shared_ptr<QPDF>(std::shared_ptr<QPDF>(), Opened);
  } else {
    document = std::make_shared<QPDF>();
    document->setSuppressWarnings(true);
    pdflimits::OpenCounted(*document, pdflimits::MemorySource(Package.Base, Package.BaseBytes), Password);
    pdflimits::CheckDocumentBounds(*document, Package.BaseBytes);
  }
  std::vector<QPDFObjectHandle> pages = document->getAllPages();
  // Every object read before the edits, as a writing would read it, so
  // that a repair qpdf makes on the way is seen here; what the writing
  // decodes later (within its budgets) is no repair of the document.
  for (QPDFObjectHandle object : document->getAllObjects()) object.getTypeCode();
  if (Repaired(*document, Reply)) return false;
  TPdfDocument::TImpl& impl = Document.Impl();
  impl.Document = std::move(document);
  impl.Pages = std::move(pages);
  impl.SelectedPage = impl.Pages.empty() ? 0 : 1;
  // Written as it was read: in object streams when they held its objects.
  Document.SetObjectStreams(ReadWithObjectStreams(*impl.Document));
  // A document that had no identifier keeps the same first part whenever
  // it is written again, as one written back as read did.
  Document.SetDeterministicID(true);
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
    // The document open already only when it was read from these very
    // bytes, and read without a repair so far (what it met since it was
    // opened must not decide).
    if (Opened && (!package.Loaded || Opened->anyWarnings() || !Same || !Same(package.Base, package.BaseBytes)))
      Opened = nullptr;
    if (package.Loaded && !OpenLoaded(package, Password, document, Reply, Opened)) return;
    document.SetPDFAMode(package.PdfAMode);
    if (!Replay(document, package.Edits, Reply)) return;
    // Written where the reply is sent from: the document is not copied.
    if (document.SaveToString(Written) != 1) {
      Reply.Code = document.LastErrorCode();
      Reply.Text = document.LastRenderError();
      return;
    }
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
