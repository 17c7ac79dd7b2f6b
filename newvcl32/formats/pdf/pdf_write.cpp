// PDF output: one image page per call through the PDF component.
//
//   kPdfProducer, PdfCreator, ParsePdfBookmarkPath, FormatPdfNumber,
//   RaisePdfError, PdfOutputFailure
//   SaveDIBToPdfStream, SaveDIBToPdfFile   the page, as a new document or appended
//   TDIB::SavePDFToStream, TDIB::SavePDFToFile
//
// Notes
//  1. Colours are read by std::from_chars and numbers written by our own
//     formatter: neither looks at the locale, so "." is the decimal separator
//     everywhere.
//  2. A document that qpdf could open only by repairing it is not appended
//     to: the repaired document, written in place of the original, could
//     lack what the repair dropped.
//  3. Nothing reaches the target before the whole document exists. A file
//     is held under an exclusive lock from the read of the old document to
//     the last write of the new one, so that two writers appending at once
//     both keep their pages. The new document takes the name by a rename,
//     so that a crash in the middle leaves the old one whole; a file with a
//     second hard link is rewritten in place instead, so that the links keep
//     sharing it. A file without write permission is refused, and a failed
//     write (a full disk) leaves it as it was (platform/LockedFile.h).
#include "formats/pdf/PdfWrite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include "DIBUnit.h"
#include "formats/pdf/PdfInOut.h"
#include "formats/WholeFile.h"
#include "platform/LockedFile.h"
#include "support/VersionInfo.h"

namespace newvcl32 {

const char* const kPdfProducer = "Vantrel PDF Input/Output Library";

namespace {

const char* const kTiffAuthor = "Vantrel Imaging Library";

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// ASCII and Latin-1 letters compared without regard to case (UTF-8 text).
std::u32string FoldCase(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    char32_t cp = c;
    const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (size_t k = 0; k < extra && i < s.size(); ++k, ++i) cp = cp << 6 | (uint8_t(s[i]) & 0x3F);
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 32;
    out.push_back(cp);
  }
  return out;
}

void Check(int32_t Result, TPdfComponent& Pdf) { CheckPdfResult(Result, Pdf); }

// The document just loaded. One that qpdf has to repair is refused when the
// worker writes it ("the document needs repairing").
void CheckLoaded(int32_t Result, TPdfComponent& Pdf) { Check(Result, Pdf); }

// Steps after loading: information, the page and its image, bookmarks.
// DestPage is the page that receives the image, already selected.
void WriteImagePage(TPdfComponent& Pdf, bool NewDocument, int32_t DestPage, const TDIB& Image,
                    const TStrings* PDFInfo, int32_t JPEGQFactor, const std::string& PDFBookmark) {
  if (NewDocument) {
    for (int32_t key = 1; key <= 6; ++key)
      Check(Pdf.SetInformation(key, PDFInfo != nullptr && key <= PDFInfo->Count() ? PDFInfo->Strings(key - 1) : ""),
            Pdf);
    if (PDFInfo != nullptr && PDFInfo->Count() > 6) Check(Pdf.SetDocumentMetadata(PDFInfo->Strings(6)), Pdf);
  }
  Check(Pdf.SetInformation(5, PdfCreator()), Pdf);
  Check(Pdf.SetInformation(6, kPdfProducer), Pdf);

  int32_t xdpi = Image.XResolution(), ydpi = Image.YResolution();
  if (xdpi < 1) xdpi = 96;
  if (ydpi < 1) ydpi = 96;
  const double width = double(Image.Width()) / xdpi * 72.0;
  const double height = double(Image.Height()) / ydpi * 72.0;
  Check(Pdf.SetPageDimensions(width, height), Pdf);

  TMemoryStream coded;
  switch (Image.PixelFormat()) {
    case pf1bit: Image.SaveTIFFToStream(coded, true, tcGroup4, 0, kTiffAuthor); break;
    case pf4bit: Image.SaveBMPToStream(coded); break;
    default: Image.SaveJPEGToStream(coded, false, uint8_t(JPEGQFactor & 0xFF)); break;
  }
  coded.SetPosition(0);
  const int32_t id = Pdf.AddImageFromStream(coded, 1);
  if (id == 0) Check(0, Pdf);
  Check(Pdf.SelectImage(id), Pdf);
  Check(Pdf.DrawImage(0, height, width, height), Pdf);

  if (Trim(PDFBookmark).empty()) return;
  int32_t parent = 0;
  for (const TPdfBookmarkLevel& level : ParsePdfBookmarkPath(PDFBookmark)) {
    int32_t found = 0;
    std::set<int32_t> seen;  // a damaged file may link its bookmarks in a loop
    for (int32_t item = parent == 0 ? Pdf.GetFirstOutline() : Pdf.GetFirstChildOutline(parent);
         item != 0 && seen.insert(item).second; item = Pdf.GetNextOutline(item)) {
      if (FoldCase(Pdf.OutlineTitle(item)) == FoldCase(level.Title)) {
        found = item;
        break;
      }
    }
    if (found == 0) {
      found = Pdf.NewOutline(parent, level.Title, DestPage, height);
      if (found == 0) Check(0, Pdf);
      Check(Pdf.SetOutlineStyle(found, level.Italic ? 1 : 0, level.Bold ? 1 : 0), Pdf);
      Check(Pdf.SetOutlineColor(found, level.Red, level.Green, level.Blue), Pdf);
    }
    parent = found;
  }
}

}  // namespace

// ---- Public routines -----------------------------------------------------------

std::string PdfCreator() {
  TVerInfo info;
  return info.ProductName() + " " + info.ProductVersion();
}

std::string FormatPdfNumber(double Value) {
  if (!(Value == Value) || Value > 1e15 || Value < -1e15) Value = 0;  // PDF has no NaN or huge reals
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), Value, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

std::vector<TPdfBookmarkLevel> ParsePdfBookmarkPath(const std::string& Path) {
  std::vector<TPdfBookmarkLevel> levels;
  if (Trim(Path).empty()) return levels;
  std::string rest = Path;
  auto takeItem = [&rest]() {
    const size_t bar = rest.find('|');
    std::string item = bar == std::string::npos ? rest : rest.substr(0, bar);
    rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    return Trim(item);
  };
  for (std::string item = takeItem(); !item.empty(); item = takeItem()) {
    TPdfBookmarkLevel level;
    const size_t brace = item.find('{');
    if (brace != std::string::npos && item.back() == '}') {
      level.Title = Trim(item.substr(0, brace));
      std::string style = item.substr(brace + 1);
      // Each field runs to the first "," or "}" (or to the last character).
      auto takeField = [&style]() {
        const size_t sep = style.find_first_of(",}");
        std::string field;
        if (sep == std::string::npos) {
          field = style.substr(0, style.empty() ? 0 : style.size() - 1);
          style.clear();
        } else {
          field = style.substr(0, sep);
          style.erase(0, sep + 1);
        }
        return Trim(field);
      };
      auto number = [](const std::string& field) {
        double v = 0;
        const char* first = field.data() + (!field.empty() && field[0] == '+' ? 1 : 0);
        const auto r = std::from_chars(first, field.data() + field.size(), v, std::chars_format::fixed);
        if (r.ec != std::errc() || r.ptr != field.data() + field.size() || !std::isfinite(v)) return 0.0;
        return std::clamp(v, 0.0, 1.0);
      };
      level.Bold = takeField() == "1";
      level.Italic = takeField() == "1";
      level.Red = number(takeField());
      level.Green = number(takeField());
      level.Blue = number(takeField());
    } else {
      level.Title = item;
    }
    levels.push_back(level);
  }
  return levels;
}

std::string PdfOutputFailure(const std::string& FileName, const std::exception& Failure) {
  const auto* reason = dynamic_cast<const TFileErrorReason*>(&Failure);
  return FileName + ": " + (reason != nullptr ? reason->Reason : std::string(Failure.what()));
}

void RaisePdfError(int32_t Code, const std::string& Detail) {
  throw Exception("PDF parsing error code: " + std::to_string(Code) + " (" + PdfErrorText(Code) + ") " + Detail);
}

void SaveDIBToPdfStream(TStream& Stream, const TDIB& Image, bool Append, const TStrings* PDFInfo,
                        int32_t JPEGQFactor, const std::string& PDFBookmark, bool PDFA) {
  TPdfComponent pdf;
  if (PDFA) Check(pdf.SetPDFAMode(2), pdf);
  const int64_t start = Stream.Position();
  const bool append = Append && Stream.Size() > 0;
  TMemoryStream document;
  try {
    int32_t destPage = 1;
    if (append) {
      // The whole stream is the document: it is rewritten from its start.
      Stream.SetPosition(0);
      CheckLoaded(pdf.LoadFromStream(Stream, ""), pdf);
      destPage = pdf.NewPage();
      if (destPage == 0) Check(0, pdf);
    }
    WriteImagePage(pdf, !append, destPage, Image, PDFInfo, JPEGQFactor, PDFBookmark);
    Check(pdf.SaveToStream(document), pdf);
  } catch (...) {
    Stream.SetPosition(start);
    throw;
  }
  if (append) {
    Stream.SetPosition(0);
    Stream.WriteBuffer(document.Memory(), document.Size());
    // A shorter document must not keep the old one's tail.
    if (Stream.Size() > document.Size()) Stream.SetSize(document.Size());
  } else {
    Stream.WriteBuffer(document.Memory(), document.Size());
  }
}

// A failure to open or write the output file: code 403's message, raised
// as the same class as any other format's save raises it (EFileLockedError,
// EFileUpdateError<...>, EFileRestoreError), so one handler serves all.
[[noreturn]] static void RaisePdfOutputError(const std::string& FileName, const std::exception& Failure) {
  const std::string message = "PDF parsing error code: " + std::to_string(pdfErrOpenOutput) + " (" +
                              PdfErrorText(pdfErrOpenOutput) + ") " + PdfOutputFailure(FileName, Failure);
  if (const auto* e = dynamic_cast<const EFileLockedError*>(&Failure))
    throw EFileLockedError(message, e->ErrorCode, e->Reason);
  if (const auto* e = dynamic_cast<const EFileRestoreError*>(&Failure))
    throw EFileRestoreError(message, e->ErrorCode, e->Reason, e->RestoreCode, e->RestoreReason);
  if (const auto* e = dynamic_cast<const EFileUpdateError<EFOpenError>*>(&Failure))
    throw EFileUpdateError<EFOpenError>(message, e->ErrorCode, e->Reason);
  if (const auto* e = dynamic_cast<const EFileUpdateError<EFCreateError>*>(&Failure))
    throw EFileUpdateError<EFCreateError>(message, e->ErrorCode, e->Reason);
  if (const auto* e = dynamic_cast<const EFileUpdateError<EWriteError>*>(&Failure))
    throw EFileUpdateError<EWriteError>(message, e->ErrorCode, e->Reason);
  if (const auto* e = dynamic_cast<const EFileUpdateError<EReadError>*>(&Failure))
    throw EFileUpdateError<EReadError>(message, e->ErrorCode, e->Reason);
  throw Exception(message);
}

void SaveDIBToPdfFile(const std::string& FileName, const TDIB& Image, bool Append, const TStrings* PDFInfo,
                      int32_t JPEGQFactor, const std::string& PDFBookmark, bool PDFA) {
  if (HasNoPixels(Image)) throw Exception(kEmptyImageMessage);  // before the file is touched
  TPdfComponent pdf;
  if (PDFA) Check(pdf.SetPDFAMode(2), pdf);
  // Note 3: locked from the read to the last write.
  std::unique_ptr<TLockedFile> file;
  try {
    file = std::make_unique<TLockedFile>(FileName);
  } catch (const std::exception& e) {
    RaisePdfOutputError(FileName, e);
  }
  const bool append = Append && file->Size() > 0;
  int32_t destPage = 1;
  if (append) {
    file->SetPosition(0);
    CheckLoaded(pdf.LoadFromStream(*file, ""), pdf);
    destPage = pdf.NewPage();
    if (destPage == 0) Check(0, pdf);
  }
  WriteImagePage(pdf, !append, destPage, Image, PDFInfo, JPEGQFactor, PDFBookmark);
  TMemoryStream document;
  Check(pdf.SaveToStream(document), pdf);
  try {
    file->SetSize(0);
    file->WriteBuffer(document.Memory(), document.Size());
    file->CommitWhole();
  } catch (const std::exception& e) {
    RaisePdfOutputError(FileName, e);
  }
}

// ---- TDIB --------------------------------------------------------------------

void TDIB::SavePDFToStream(TStream& Stream, bool Append, int32_t JPEGQFactor, const TStrings* PDFInfo,
                           const std::string& PDFBookmark, bool PDFA) const {
  SaveDIBToPdfStream(Stream, *this, Append, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
}

void TDIB::SavePDFToFile(const std::string& FileName, bool Append, int32_t JPEGQFactor, const TStrings* PDFInfo,
                         const std::string& PDFBookmark, bool PDFA) const {
  SaveDIBToPdfFile(FileName, *this, Append, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
}

}  // namespace newvcl32
