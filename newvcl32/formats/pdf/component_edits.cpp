// The PDF component's writing calls in the calling program: each is kept as
// an edit (formats/pdf/PdfEdits.h), its result known here; saving has the
// worker write the document and commits its bytes.
//
//   TPdfComponent   Writable, SetPDFAMode, NewPage, SetPageDimensions,
//                   AddImageFromStream, DrawImage, the bookmarks
//                   (GetFirstOutline, GetFirstChildOutline, GetNextOutline,
//                   OutlineTitle, NewOutline, SetOutlineStyle,
//                   SetOutlineColor), SetInformation, SetDocumentMetadata,
//                   SaveToStream, SaveToFile
//
// Notes
//  1. The image file is read here as the worker will read it
//     (formats/pdf/PdfPageImages.h), so that a file the writer cannot take
//     is refused by the call that adds it, as before.
//  2. A new bookmark's ID follows the document's, as the worker's walk
//     numbers them (TPdfDocument): the tree is asked of the worker once.
//  3. Nothing reaches the stream unless the whole document came back; a
//     file is replaced under its lock (platform/LockedFile.h, CommitWhole).
#include <algorithm>
#include <set>
#include <stdexcept>

#include "formats/pdf/PdfClientState.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfPageImages.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWrite.h"
#include "platform/Exceptions.h"
#include "platform/LockedFile.h"

namespace newvcl32 {

namespace {

constexpr int32_t kErrInfoKey = 202;

pdfedits::TEdit Edit(uint32_t Op, int32_t Page = 0, int32_t Id = 0) {
  pdfedits::TEdit e;
  e.Op = Op;
  e.Page = Page;
  e.Id = Id;
  return e;
}

}  // namespace

bool TPdfComponent::Writable() {
  if (FImpl->Refusal != 0) {
    Fail(FImpl->Refusal, FImpl->RefusalText);
    return false;
  }
  return true;
}

int32_t TPdfComponent::SetPDFAMode(int32_t Mode) {
  FPDFAMode = Mode;
  return Succeed();
}

int32_t TPdfComponent::NewPage() {
  if (!Writable()) return 0;
  FImpl->Edits.push_back(Edit(pdfedits::eNewPage));
  ++FImpl->NewPages;
  FImpl->SelectedPage = PageCount();
  Succeed();
  return FImpl->SelectedPage;
}

int32_t TPdfComponent::SetPageDimensions(double Width, double Height) {
  if (FImpl->SelectedPage < 1) return Fail(pdfErrNoSelection);
  if (!Writable()) return 0;
  pdfedits::TEdit e = Edit(pdfedits::ePageSize, FImpl->SelectedPage);
  e.Numbers[0] = Width;
  e.Numbers[1] = Height;
  FImpl->Edits.push_back(std::move(e));
  FImpl->PageSizes[FImpl->SelectedPage] = {Width, Height};
  return Succeed();
}

int32_t TPdfComponent::AddImageFromStream(TStream& Stream, int32_t Options) {
  (void)Options;
  if (!Writable()) return 0;
  pdfedits::TEdit e = Edit(pdfedits::eImage, FImpl->SelectedPage);
  try {
    const int64_t size = Stream.Size() - Stream.Position();
    if (size > 0) {
      e.Text.resize(size_t(size));
      Stream.ReadBuffer(e.Text.data(), size);
    }
    // Note 1.
    pdfpageimages::ReadImageFile(e.Text);
  } catch (const std::exception& failure) {
    return Fail(pdfErrImage, failure.what());
  }
  FImpl->Edits.push_back(std::move(e));
  ++FImpl->AddedImages;
  FImpl->Images.push_back({FImpl->SelectedPage, FImpl->AddedImages});
  Succeed();
  return ImageCount();
}

int32_t TPdfComponent::DrawImage(double Left, double Top, double Width, double Height) {
  if (FImpl->SelectedPage < 1 || FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection);
  if (!Writable()) return 0;
  const int32_t added = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Added;
  if (added == 0) return Fail(pdfErrNoSelection, "Only an image added to the document can be drawn");
  pdfedits::TEdit e = Edit(pdfedits::eDraw, FImpl->SelectedPage, added);
  e.Numbers[0] = Left;
  e.Numbers[1] = Top;
  e.Numbers[2] = Width;
  e.Numbers[3] = Height;
  FImpl->Edits.push_back(std::move(e));
  return Succeed();
}

namespace {

const TPdfComponent::TImpl::TOutline* OutlineOf(const TPdfComponent::TImpl& Impl, int32_t ID) {
  return Impl.OutlinesKnown && ID >= 1 && size_t(ID) <= Impl.Outlines.size() ? &Impl.Outlines[size_t(ID - 1)]
                                                                               : nullptr;
}

}  // namespace

int32_t TPdfComponent::GetFirstOutline() { return Outlines() ? FImpl->FirstOutline : 0; }

int32_t TPdfComponent::GetFirstChildOutline(int32_t OutlineID) {
  const TImpl::TOutline* item = OutlineOf(*FImpl, OutlineID);
  return item ? item->First : 0;
}

int32_t TPdfComponent::GetNextOutline(int32_t OutlineID) {
  const TImpl::TOutline* item = OutlineOf(*FImpl, OutlineID);
  return item ? item->Next : 0;
}

std::string TPdfComponent::OutlineTitle(int32_t OutlineID) {
  const TImpl::TOutline* item = OutlineOf(*FImpl, OutlineID);
  return item ? item->Title : std::string();
}

int32_t TPdfComponent::NewOutline(int32_t Parent, const std::string& Title, int32_t DestPage, double DestPosition) {
  if (DestPage < 1 || DestPage > PageCount()) return Fail(pdfErrNoSelection);
  if (!Writable() || !Outlines()) return 0;
  if (Parent != 0 && !OutlineOf(*FImpl, Parent)) return Fail(pdfErrNoSelection);
  // Note 2: after the parent's last child, as the worker links it.
  std::vector<TImpl::TOutline>& outlines = FImpl->Outlines;
  const auto id = int32_t(outlines.size() + 1);
  int32_t* link = Parent == 0 ? &FImpl->FirstOutline : &outlines[size_t(Parent - 1)].First;
  if (*link != 0) {
    // A damaged file may link its bookmarks in a loop: the last one before
    // the loop closes is the last child.
    std::set<int32_t> seen = {*link};
    int32_t last = *link;
    for (int32_t next = outlines[size_t(last - 1)].Next; next != 0 && seen.insert(next).second;
         next = outlines[size_t(last - 1)].Next)
      last = next;
    link = &outlines[size_t(last - 1)].Next;
  }
  pdfedits::TEdit e = Edit(pdfedits::eOutline, DestPage, Parent);
  e.Text = Title;
  e.Numbers[0] = DestPosition;
  FImpl->Edits.push_back(std::move(e));
  *link = id;
  TImpl::TOutline item;
  item.Title = Title;
  outlines.push_back(std::move(item));
  Succeed();
  return id;
}

int32_t TPdfComponent::SetOutlineStyle(int32_t OutlineID, int32_t Italic, int32_t Bold) {
  if (!OutlineOf(*FImpl, OutlineID)) return Fail(pdfErrNoSelection);
  if (!Writable()) return 0;
  pdfedits::TEdit e = Edit(pdfedits::eOutlineStyle, 0, OutlineID);
  e.Flags = (Italic != 0 ? 1 : 0) | (Bold != 0 ? 2 : 0);
  FImpl->Edits.push_back(std::move(e));
  return Succeed();
}

int32_t TPdfComponent::SetOutlineColor(int32_t OutlineID, double Red, double Green, double Blue) {
  if (!OutlineOf(*FImpl, OutlineID)) return Fail(pdfErrNoSelection);
  if (!Writable()) return 0;
  pdfedits::TEdit e = Edit(pdfedits::eOutlineColour, 0, OutlineID);
  e.Numbers[0] = Red;
  e.Numbers[1] = Green;
  e.Numbers[2] = Blue;
  FImpl->Edits.push_back(std::move(e));
  return Succeed();
}

int32_t TPdfComponent::SetInformation(int32_t Key, const std::string& Text) {
  if (Key < 1 || Key > 6) return Fail(kErrInfoKey);
  if (!Writable()) return 0;
  pdfedits::TEdit e = Edit(pdfedits::eInformation, 0, Key);
  e.Text = Text;
  FImpl->Edits.push_back(std::move(e));
  FImpl->InformationSet[Key] = Text;
  return Succeed();
}

int32_t TPdfComponent::SetDocumentMetadata(const std::string& XMP) {
  if (!Writable()) return 0;
  pdfedits::TEdit e = Edit(pdfedits::eMetadata);
  e.Text = XMP;
  FImpl->Edits.push_back(std::move(e));
  FImpl->MetadataSet = true;
  FImpl->Metadata = XMP;
  return Succeed();
}

int32_t TPdfComponent::SaveToStream(TStream& Stream) {
  if (!Writable()) return 0;
  std::string written;
  pdfrender::TOutcome outcome;
  std::optional<vcl::TKnownFileReading> turn;  // the loaded document's file, read here
  if (TakeFileTurn(turn) == 0) return 0;
  try {
    const std::string package =
        pdfedits::Pack(FImpl->Loaded, FImpl->Shared.Bytes(), FPDFAMode, FImpl->Edits);
    outcome = pdfrender::WriteInWorker(package, FImpl->Password, written, FImpl->Loaded ? &FImpl->Shared : nullptr);
  } catch (const std::bad_alloc&) {
    return Fail(pdflimits::kCostRefusal, "Not enough memory for the written document");
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  if (outcome.Code != 0) return Fail(outcome.Code, outcome.Text, outcome.WorkersFault);
  try {
    Stream.WriteBuffer(written.data(), int64_t(written.size()));
  } catch (const std::exception& e) {
    return Fail(pdfErrOpenOutput, e.what());
  }
  return Succeed();
}

int32_t TPdfComponent::SaveToFile(const std::string& FileName) {
  TMemoryStream document;
  if (SaveToStream(document) != 1) return 0;
  // Note 3.
  try {
    // The document's file may be the one written: its bytes were read
    // whole for the writing and stay in memory instead, so that the
    // document stays what it was loaded as.
    FImpl->Shared.KeepBytes();
    TLockedFile file(FileName);
    file.SetSize(0);
    file.WriteBuffer(document.Memory(), document.Size());
    file.CommitWhole();
  } catch (const std::exception& e) {
    return Fail(pdfErrOpenOutput, PdfOutputFailure(FileName, e));
  }
  return Succeed();
}

}  // namespace newvcl32
