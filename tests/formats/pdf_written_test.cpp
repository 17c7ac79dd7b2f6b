// PDF writing through the worker: the calling program keeps its writing
// calls as edits and the worker writes the document. What it writes is
// compared with what the same calls give on the worker's document class
// in this process (the way documents were written before the split): new
// documents of every depth, with information and bookmarks, plain and
// PDF/A, and one page appended to every real PDF. The documents are the
// same bytes but for the /ID qpdf makes afresh for every write; an append
// holds the same objects as the document written back as read, read again
// and appended to, as appends were written before. The
// program's answers after writing calls (pages, sizes, information,
// bookmarks) and a worker's answer out of range are checked too.
#define POINTERHOLDER_TRANSITION 4

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/worker/PdfAsRead.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/worker/PdfDocument.h"
#include "formats/pdf/PdfQueries.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "formats/pdf/PdfWrite.h"

using namespace newvcl32;
using fixtures::Image;

namespace {

std::string Bytes(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size())); }

TMemoryStream StreamOf(const std::string& Bytes) {
  TMemoryStream s;
  if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  return s;
}

// The document with its /ID, made afresh by every write, blanked, and its
// sRGB profiles too: the colour library stamps a profile with the second it
// was made, so two writes a second apart differ there, in the profile's
// length and in the offsets of what follows it (the cross-reference table).
std::string WithoutID(const std::string& Pdf) {
  static const std::regex id("/ID \\[<[0-9a-f]*><[0-9a-f]*>\\]");
  std::string blanked = std::regex_replace(Pdf, id, "/ID [<><>]");
  static const std::string profile = "<< /N 3 /Length ";
  bool any = false;
  for (size_t at = blanked.find(profile); at != std::string::npos; at = blanked.find(profile, at + 1)) {
    const size_t start = blanked.find(" /Filter", at);
    const size_t data = start == std::string::npos ? start : blanked.find("stream\n", start);
    const size_t end = data == std::string::npos ? data : blanked.find("endstream", data);
    if (end == std::string::npos) break;
    blanked.replace(data, end - data, "stream\n");
    blanked.erase(at + profile.size(), start - at - profile.size());
    any = true;
  }
  if (any) {
    static const std::pair<const char*, const char*> offsets[] = {{"\nxref\n", "trailer"}, {"\nstartxref\n", "%%EOF"}};
    for (const auto& [from, to] : offsets) {
      const size_t at = blanked.rfind(from);
      const size_t end = at == std::string::npos ? at : blanked.find(to, at);
      if (end != std::string::npos) blanked.erase(at, end - at);
    }
  }
  return blanked;
}

// What pdf_write's one page asks of a component, on the worker's document
// class here: the same calls in the same order.
void WritePage(TPdfDocument& Pdf, bool NewDocument, int32_t DestPage, const TDIB& Image, const TStrings* Info,
               const std::string& Bookmark) {
  if (NewDocument) {
    for (int32_t key = 1; key <= 6; ++key)
      ASSERT_EQ(Pdf.SetInformation(key, Info != nullptr && key <= Info->Count() ? Info->Strings(key - 1) : ""), 1);
    if (Info != nullptr && Info->Count() > 6) {
      ASSERT_EQ(Pdf.SetDocumentMetadata(Info->Strings(6)), 1);
    }
  }
  ASSERT_EQ(Pdf.SetInformation(5, PdfCreator()), 1);
  ASSERT_EQ(Pdf.SetInformation(6, kPdfProducer), 1);
  const double width = double(Image.Width()) / Image.XResolution() * 72.0;
  const double height = double(Image.Height()) / Image.YResolution() * 72.0;
  ASSERT_EQ(Pdf.SetPageDimensions(width, height), 1);
  TMemoryStream coded;
  switch (Image.PixelFormat()) {
    case pf1bit: Image.SaveTIFFToStream(coded, true, tcGroup4, 0, "Vantrel Imaging Library"); break;
    case pf4bit: Image.SaveBMPToStream(coded); break;
    default: Image.SaveJPEGToStream(coded, false, 80); break;
  }
  coded.SetPosition(0);
  const int32_t id = Pdf.AddImageFromStream(coded, 1);
  ASSERT_GT(id, 0);
  ASSERT_EQ(Pdf.SelectImage(id), 1);
  ASSERT_EQ(Pdf.DrawImage(0, height, width, height), 1);
  int32_t parent = 0;
  for (const TPdfBookmarkLevel& level : ParsePdfBookmarkPath(Bookmark)) {
    int32_t found = 0;
    std::set<int32_t> seen;
    for (int32_t item = parent == 0 ? Pdf.GetFirstOutline() : Pdf.GetFirstChildOutline(parent);
         item != 0 && seen.insert(item).second; item = Pdf.GetNextOutline(item))
      if (Pdf.OutlineTitle(item) == level.Title) {
        found = item;
        break;
      }
    if (found == 0) {
      found = Pdf.NewOutline(parent, level.Title, DestPage, height);
      ASSERT_GT(found, 0);
      ASSERT_EQ(Pdf.SetOutlineStyle(found, level.Italic ? 1 : 0, level.Bold ? 1 : 0), 1);
      ASSERT_EQ(Pdf.SetOutlineColor(found, level.Red, level.Green, level.Blue), 1);
    }
    parent = found;
  }
}

std::string Saved(TPdfDocument& Pdf) {
  TMemoryStream out;
  EXPECT_EQ(Pdf.SaveToStream(out), 1) << Pdf.LastRenderError();
  return Bytes(out);
}

// A new document as the worker's class writes it here.
std::string NewHere(const TDIB& Image, const TStrings* Info, const std::string& Bookmark, bool PdfA) {
  TPdfDocument pdf;
  if (PdfA) pdf.SetPDFAMode(2);
  WritePage(pdf, true, 1, Image, Info, Bookmark);
  return Saved(pdf);
}

// Image appended to Original as the worker's class writes it here: the
// document as qpdf read it, edited and written once; "" when qpdf had to
// repair it.
std::string AppendedHere(const std::string& Original, const TDIB& Image, const std::string& Bookmark) {
  QPDF base;
  base.setSuppressWarnings(true);
  base.processMemoryFile("PDF data", Original.data(), Original.size(), "");
  const std::vector<QPDFObjectHandle> pages = base.getAllPages();
  if (base.anyWarnings()) return std::string();
  std::unique_ptr<TPdfDocument> pdf = pdfquery::NewReader(base, pages);
  pdf->SetDeterministicID(true);
  // Written in object streams when the original's objects lay in them.
  for (const auto& entry : base.getXRefTable())
    if (entry.second.getType() == 2) pdf->SetObjectStreams(true);
  const int32_t page = pdf->NewPage();
  EXPECT_GT(page, 0);
  WritePage(*pdf, false, page, Image, nullptr, Bookmark);
  const std::string written = Saved(*pdf);
  return base.anyWarnings() ? std::string() : written;
}

// The same, as it was written before: the document as qpdf read it written
// back (PdfAsRead.h), read again, edited and written.
std::string AppendedAsRead(const std::string& Original, const TDIB& Image, const std::string& Bookmark) {
  QPDF base;
  base.setSuppressWarnings(true);
  base.processMemoryFile("PDF data", Original.data(), Original.size(), "");
  const std::string asRead = pdfasread::WrittenAsRead(base);
  if (base.anyWarnings()) return std::string();
  QPDF read;
  read.setSuppressWarnings(true);
  read.processMemoryFile("PDF data", asRead.data(), asRead.size(), "");
  const std::vector<QPDFObjectHandle> pages = read.getAllPages();
  std::unique_ptr<TPdfDocument> pdf = pdfquery::NewReader(read, pages);
  for (const auto& entry : base.getXRefTable())
    if (entry.second.getType() == 2) pdf->SetObjectStreams(true);
  const int32_t page = pdf->NewPage();
  EXPECT_GT(page, 0);
  WritePage(*pdf, false, page, Image, nullptr, Bookmark);
  return Saved(*pdf);
}

// Pdf's objects as qpdf lists them in its plain form (streams decoded where
// it can, objects numbered in the order the catalog reaches them, whatever
// their numbers and object streams in Pdf), its /ID blanked: two writings of
// the same document, however numbered, are the same text.
std::string Listed(const std::string& Pdf) {
  QPDF pdf;
  pdf.processMemoryFile("PDF data", Pdf.data(), Pdf.size(), "");
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setQDFMode(true);
  w.setSuppressOriginalObjectIDs(true);
  w.setObjectStreamMode(qpdf_o_disable);
  w.setStaticID(true);
  w.write();
  std::shared_ptr<Buffer> out(w.getBufferSharedPointer());
  return WithoutID(std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize()));
}

std::string AppendedByWorker(const std::string& Original, const TDIB& Image, const std::string& Bookmark) {
  TMemoryStream s = StreamOf(Original);
  SaveDIBToPdfStream(s, Image, true, nullptr, 80, Bookmark, false);
  return Bytes(s);
}

int32_t PageCountOf(const std::string& Pdf) {
  TMemoryStream s = StreamOf(Pdf);
  TPdfComponent c;
  return c.LoadFromStream(s, "") == 1 ? c.PageCount() : -1;
}

}  // namespace

TEST(PdfWritten, NewDocumentsAreThoseWrittenBefore) {
  vcl::TStringList info;
  for (const char* line : {"An author", "A title", "Caf\xC3\xA9", "", "Someone", "Something", ""}) info.Add(line);
  vcl::TStringList withXmp;
  for (int32_t i = 0; i < 6; ++i) withXmp.Add(info.Strings(i));
  withXmp.Add("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  struct TCase {
    const char* Name;
    TPixelFormat Format;
    const TStrings* Info;
    const char* Bookmark;
    bool PdfA;
  };
  const TCase cases[] = {
      {"1-bit", pf1bit, nullptr, "", false},
      {"4-bit with a bookmark", pf4bit, nullptr, "A|B{1,1,0.5,0.25,1}", false},
      {"8-bit with information", pf8bit, &info, "", false},
      {"24-bit PDF/A with everything", pf24bit, &withXmp, "Top{0,1,1,0,0}|Below", true},
      {"1-bit PDF/A", pf1bit, &info, "One", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto image = Image(120, 80, c.Format, [](int32_t x, int32_t y) { return (x / 10 + y / 10) % 2; }, 150);
    TMemoryStream s;
    SaveDIBToPdfStream(s, *image, false, c.Info, 80, c.Bookmark, c.PdfA);
    const std::string worker = Bytes(s);
    const std::string here = NewHere(*image, c.Info, c.Bookmark, c.PdfA);
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(WithoutID(worker), WithoutID(here));
    EXPECT_NE(WithoutID(worker), worker) << "no /ID was blanked";
  }
}

TEST(PdfWritten, AppendsToEveryRealPdfAreThoseWrittenBefore) {
  auto image = Image(90, 60, pf8bit, [](int32_t x, int32_t y) { return (x * 3 + y) & 0xFF; }, 100);
  int appended = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string original = ReadWholeFile(entry.path().string());
    const int32_t pages = PageCountOf(original);
    if (pages < 0) continue;  // not a document the reader opens
    std::string here;
    try {
      here = AppendedHere(original, *image, "Appended|Page{1,0,1,0,0}");
    } catch (const std::exception&) {
      here.clear();
    }
    std::string worker;
    try {
      worker = AppendedByWorker(original, *image, "Appended|Page{1,0,1,0,0}");
    } catch (const std::exception& e) {
      // Refused by both: a document qpdf had to repair.
      EXPECT_TRUE(here.empty()) << e.what();
      continue;
    }
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(WithoutID(worker), WithoutID(here));
    // The document written once holds what the document written back as
    // read and read again gave.
    EXPECT_EQ(Listed(worker), Listed(AppendedAsRead(original, *image, "Appended|Page{1,0,1,0,0}")));
    EXPECT_EQ(PageCountOf(worker), pages + 1);
    // Once more, with the bookmark tree the first append made.
    const std::string twice = AppendedByWorker(worker, *image, "Appended|Again");
    EXPECT_EQ(WithoutID(twice), WithoutID(AppendedHere(worker, *image, "Appended|Again")));
    ++appended;
  }
  EXPECT_GE(appended, 5);
}

// What the program answers after writing calls, without the worker
// writing anything: the pages and sizes the edits make, the information and
// metadata they set, the bookmarks they add to the document's own.
TEST(PdfWritten, ReadingsAfterWritingCallsAnswerWhatTheEditsSet) {
  auto image = Image(72, 36, pf8bit, 40, 72);
  TMemoryStream first;
  vcl::TStringList info;
  for (const char* line : {"Author", "Title", "", "", "", "", ""}) info.Add(line);
  SaveDIBToPdfStream(first, *image, false, &info, 80, "Old|Child", false);
  TMemoryStream s = StreamOf(Bytes(first));
  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1);
  ASSERT_EQ(pdf.PageCount(), 1);
  EXPECT_EQ(pdf.NewPage(), 2);
  EXPECT_EQ(pdf.PageCount(), 2);
  EXPECT_EQ(pdf.PageWidth(), 612);
  EXPECT_EQ(pdf.SetPageDimensions(100.123456, 50.5), 1);
  EXPECT_DOUBLE_EQ(pdf.PageWidth(), 100.1235);
  EXPECT_DOUBLE_EQ(pdf.PageHeight(), 50.5);
  ASSERT_EQ(pdf.SelectPage(1), 1);
  EXPECT_EQ(pdf.PageWidth(), 72);
  EXPECT_EQ(pdf.SetInformation(2, "New title"), 1);
  EXPECT_EQ(pdf.GetInformation(2), "New title");
  EXPECT_EQ(pdf.GetInformation(1), "Author");
  EXPECT_EQ(pdf.SetDocumentMetadata("<xmp/>"), 1);
  EXPECT_EQ(pdf.GetDocumentMetadata(), "<xmp/>");
  // The document's bookmarks, asked once, then a new one after them.
  const int32_t old = pdf.GetFirstOutline();
  ASSERT_GT(old, 0);
  EXPECT_EQ(pdf.OutlineTitle(old), "Old");
  const int32_t child = pdf.GetFirstChildOutline(old);
  EXPECT_EQ(pdf.OutlineTitle(child), "Child");
  const int32_t added = pdf.NewOutline(0, "New", 2, 10);
  EXPECT_EQ(pdf.GetNextOutline(old), added);
  EXPECT_EQ(pdf.OutlineTitle(added), "New");
  EXPECT_EQ(pdf.NewOutline(99, "x", 1, 0), 0);
  EXPECT_EQ(pdf.LastErrorCode(), pdfErrNoSelection);
  // An image added here is drawn and written, not read back.
  TMemoryStream bmp;
  image->SaveBMPToStream(bmp);
  bmp.SetPosition(0);
  ASSERT_EQ(pdf.SelectPage(2), 1);
  const int32_t id = pdf.AddImageFromStream(bmp, 1);
  ASSERT_EQ(pdf.SelectImage(id), 1);
  EXPECT_EQ(pdf.ImagePage(), 2);
  EXPECT_EQ(pdf.DrawImage(0, 50.5, 100, 50.5), 1);
  TMemoryStream file;
  EXPECT_EQ(pdf.SaveImageToStream(file), 0);
  EXPECT_EQ(pdf.LastErrorCode(), pdfErrNoSelection);
  // The worker writes what the program answered.
  TMemoryStream out;
  ASSERT_EQ(pdf.SaveToStream(out), 1) << pdf.LastRenderError();
  TMemoryStream again = StreamOf(Bytes(out));
  TPdfComponent written;
  ASSERT_EQ(written.LoadFromStream(again, ""), 1);
  EXPECT_EQ(written.PageCount(), 2);
  ASSERT_EQ(written.SelectPage(2), 1);
  EXPECT_DOUBLE_EQ(written.PageWidth(), 100.1235);
  EXPECT_EQ(written.GetInformation(2), "New title");
  EXPECT_EQ(written.GetDocumentMetadata(), "<xmp/>");
  const int32_t top = written.GetFirstOutline();
  EXPECT_EQ(written.OutlineTitle(top), "Old");
  EXPECT_EQ(written.OutlineTitle(written.GetNextOutline(top)), "New");
  EXPECT_EQ(written.FindImages(), 2);
}

// A worker's number is checked before it is used: a metadata failure code
// beyond any code is the worker's fault, not cast to a code.
TEST(PdfWritten, AnAnswerOutOfRangeIsTheWorkersFault) {
  TMemoryStream first;
  SaveDIBToPdfStream(first, *Image(8, 8, pf8bit, 1, 72), false, nullptr, 80, "", false);
  struct TTrialInForce {
    TTrialInForce() { pdfrender::SetTrial(pdfrender::trAnswerOutOfRange); }
    ~TTrialInForce() { pdfrender::SetTrial(pdfrender::trNone); }
  } trial;
  TMemoryStream s = StreamOf(Bytes(first));
  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  EXPECT_EQ(pdf.GetInformation(6), "");
  EXPECT_EQ(pdf.LastErrorCode(), pdfErrDamaged);
  EXPECT_EQ(pdf.LastErrorText(), "The PDF worker could not be used");
  EXPECT_EQ(pdf.LastRenderError(), "The PDF worker's answer about the metadata is not one");
  EXPECT_FALSE(pdf.Refused());
}
