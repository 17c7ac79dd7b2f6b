// Format detection, loading and saving by file name.
//
//   IsBMPStream, IsTIFFStream, IsPNGStream, IsGIFStream, IsJPEGStream,
//   IsPDFStream, IsJPEG2000Stream      first-byte tests at the stream's position
//   TDIB::LoadFromStream, LoadFromFile   the reader chosen by those tests
//   TDIB::CountPagesFromStream, CountPagesFromFile
//   TDIB::SaveToFile                     the writer chosen by the extension
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "DIBUnit.h"
#include "formats/pdf/PdfEntries.h"

namespace newvcl32 {

namespace {

const char* const kInvalidFormat = "Invalid file format !";
const char* const kInvalidGraphicType = "Invalid graphic file type !";

// Reads up to `count` bytes at the stream's position and puts the position
// back; returns the bytes read.
size_t Peek(TStream& s, uint8_t* buffer, size_t count) {
  // Saving the position lets several format tests run in turn on one stream, and the reader chosen
  // afterwards starts where the tests did. Read may return fewer bytes than asked, so the loop
  // goes on until the count is met or Read gives zero or less.
  const int64_t at = s.Position();
  size_t total = 0;
  while (total < count) {
    int64_t n = s.Read(buffer + total, int64_t(count - total));
    if (n <= 0) break;
    total += size_t(n);
  }
  s.SetPosition(at);
  return total;
}

// Needs length <= readLength <= 16, the size of the buffer. A stream shorter than the signature
// fails on the byte count, before the zero-filled rest of the buffer is compared.
bool StartsWith(TStream& s, const uint8_t* signature, size_t length, size_t readLength) {
  uint8_t buffer[16] = {};
  return Peek(s, buffer, readLength) >= length && std::memcmp(buffer, signature, length) == 0;
}

std::string LowerCase(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// From the last dot on, the dot included; empty when the name has none.
std::string ExtractFileExt(const std::string& FileName) {
  // Searching for separators along with the dot keeps a dot in a folder name from counting:
  // "a.b/scan" stops at the slash and gives an empty string, while "a.b/scan.tif" gives ".tif".
  const size_t cut = FileName.find_last_of("./\\");
  if (cut == std::string::npos || FileName[cut] != '.') return std::string();
  return FileName.substr(cut);
}

}  // namespace

bool IsBMPStream(TStream& Stream) {
  uint8_t buffer[14] = {};
  return Peek(Stream, buffer, 14) >= 2 && buffer[0] == 'B' && buffer[1] == 'M';
}

// The byte-order mark alone decides, "II" or "MM"; the two bytes after it are read but not
// compared.
bool IsTIFFStream(TStream& Stream) {
  uint8_t buffer[4] = {};
  return Peek(Stream, buffer, 4) >= 2 &&
         ((buffer[0] == 'I' && buffer[1] == 'I') || (buffer[0] == 'M' && buffer[1] == 'M'));
}

bool IsPNGStream(TStream& Stream) {
  static const uint8_t kPNG[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return StartsWith(Stream, kPNG, 8, 8);
}

bool IsGIFStream(TStream& Stream) {
  static const uint8_t kGIF[3] = {'G', 'I', 'F'};
  return StartsWith(Stream, kGIF, 3, 3);
}

bool IsJPEGStream(TStream& Stream) {
  static const uint8_t kJPEG[2] = {0xFF, 0xD8};
  return StartsWith(Stream, kJPEG, 2, 2);
}

// The marker may start anywhere in the first 1024 bytes, at offset 1019 at the latest, since all
// five characters must fit. The search ends at the bytes actually read, so the uninitialised rest
// of the buffer is never looked at and an empty stream gives false.
bool IsPDFStream(TStream& Stream) {
  static const char kPDF[] = "%PDF-";
  uint8_t buffer[1024];
  const size_t got = Peek(Stream, buffer, sizeof(buffer));
  return std::search(buffer, buffer + got, kPDF, kPDF + 5) != buffer + got;
}

bool IsJPEG2000Stream(TStream& Stream) { return GetJPEG2000StreamType(Stream) != 0; }

// The PDF test looks past the start of the stream, so it comes after the fixed-signature tests: a
// TIFF with "%PDF-" among its first 1024 bytes still loads as TIFF. Page matters only for TIFF and
// PDF, and RowsPerStrip and Author are passed on only for TIFF; for other formats they are left
// untouched.
int32_t TDIB::LoadFromStream(TStream& InputStream, int32_t Page, int32_t RenderingResolution, TStringList* PDFInfo,
                             bool AutoColorReduction, int32_t* RowsPerStrip, std::string* Author) {
  if (IsBMPStream(InputStream)) {
    LoadBMPFromStream(InputStream);
    return LoadResultCode(ftBMP, 0);
  }
  if (IsTIFFStream(InputStream)) {
    return LoadResultCode(ftTIFF, LoadTIFFFromStream(InputStream, Page, RowsPerStrip, Author));
  }
  if (IsPNGStream(InputStream)) {
    LoadPNGFromStream(InputStream);
    return LoadResultCode(ftPNG, 0);
  }
  if (IsGIFStream(InputStream)) {
    LoadGIFFromStream(InputStream);
    return LoadResultCode(ftGIF, 0);
  }
  if (IsJPEGStream(InputStream)) {
    LoadJPEGFromStream(InputStream);
    return LoadResultCode(ftJPEG, tcJPEG);
  }
  if (IsPDFStream(InputStream)) {
    // A positive resolution goes to LoadPage; zero or less goes to LoadImage, where
    // AutoColorReduction plays no part.
    if (RenderingResolution > 0) {
      PdfEntries().LoadPage(InputStream, *this, Page, PDFInfo, RenderingResolution, AutoColorReduction);
    } else {
      PdfEntries().LoadImage(InputStream, *this, Page, PDFInfo);
    }
    return LoadResultCode(ftPDF, 0);
  }
  if (IsJPEG2000Stream(InputStream)) {
    LoadJPEG2000FromStream(InputStream);
    return LoadResultCode(ftJPEG2000, tcJPEG2000);
  }
  throw Exception(kInvalidFormat);
}

int32_t TDIB::LoadFromFile(const std::string& FileName, int32_t Page, int32_t RenderingResolution,
                           TStringList* PDFInfo, bool AutoColorReduction, int32_t* RowsPerStrip, std::string* Author) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(file, Page, RenderingResolution, PDFInfo, AutoColorReduction, RowsPerStrip, Author);
}

// For a PDF, OnlyImagesInPDF should match the later load: true for a RenderingResolution of zero
// or less, false for a positive one. A GIF counts as 1 whatever number of frames it holds.
int32_t TDIB::CountPagesFromStream(TStream& InputStream, bool OnlyImagesInPDF) {
  if (IsTIFFStream(InputStream)) {
    return CountTIFFPagesFromStream(InputStream);
  }
  if (IsPDFStream(InputStream)) {
    return OnlyImagesInPDF ? PdfEntries().CountImages(InputStream) : PdfEntries().CountPages(InputStream);
  }
  if (IsBMPStream(InputStream) || IsJPEGStream(InputStream) || IsGIFStream(InputStream) ||
      IsPNGStream(InputStream) || IsJPEG2000Stream(InputStream))
    return 1;
  throw Exception(kInvalidGraphicType);
}

// Under the reader's lock, as a load: pages counted in a file that a killed
// writer left half changed would not be there once a load puts it back.
int32_t TDIB::CountPagesFromFile(const std::string& FileName, bool OnlyImagesInPDF) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return CountPagesFromStream(file, OnlyImagesInPDF);
}

void TDIB::SaveToFile(const std::string& FileName, const std::string& DefaultExt,
                      TTiffCompression DefaultCompression) {
  // DefaultExt wins over the name's own extension and must include the dot. FileName is not
  // altered, so "a.png" with ".bmp" writes BMP data into a.png.
  const std::string ext = DefaultExt.empty() ? ExtractFileExt(FileName) : DefaultExt;
  const std::string key = LowerCase(ext);
  const std::string unknown = ext + " is unknown extension type!";
  if (key == ".bmp") {
    SaveBMPToFile(FileName);
  } else if (key == ".png") {
    SavePNGToFile(FileName);
  } else if (key == ".gif") {
    SaveGIFToFile(FileName);
  } else if (key == ".tif" || key == ".tiff") {
    SaveTIFFToFile(FileName, true, DefaultCompression, 0, "Vantrel Imaging Library");
  } else if (key == ".jpg" || key == ".jpeg") {
    SaveJPEGToFile(FileName, false, 80);
  } else if (key == ".pdf") {
    PdfEntries().SaveFile(*this, FileName);
  } else {
    // No writer has been called by now, so a file already at FileName stays as it was. A name
    // without an extension also ends here when DefaultExt is empty.
    throw Exception(unknown);
  }
}

}  // namespace newvcl32
