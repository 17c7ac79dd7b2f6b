// PDF output over qpdf: the page, its image, the information fields, the
// bookmarks and PDF/A-2b.
//
//   kPdfProducer, PdfCreator, ParsePdfBookmarkPath, FormatPdfNumber,
//   PdfErrorText, RaisePdfError
//   BuildPdfPage                     the document with the new page, in memory
//   SaveDIBToPdfStream, SaveDIBToPdfFile
//   TDIB::SavePDFToStream, TDIB::SavePDFToFile
//   unit routines                    CodeImage (G4 from the TIFF writer, 4 bits
//                                    from the BMP writer, JPEG), the outline
//                                    walk, the XMP packet, the sRGB output intent
//
// Notes
//  1. Numbers are written by our own formatter and colours read by
//     std::from_chars: neither looks at the locale, so "." is the decimal
//     separator everywhere.
//  2. A document is parsed without qpdf's recovery: damaged data is refused
//     with a clear message instead of being silently rebuilt, and nothing is
//     written anywhere before the whole new document exists in memory.
//  3. An empty information text is no entry at all: in PDF/A an entry must
//     have its XMP twin, and an empty one says nothing.
#include "formats/PdfWrite.h"

#include <fcntl.h>
#include <lcms2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "DIBUnit.h"
#include "support/VersionInfo.h"

namespace newvcl32 {

const char* const kPdfProducer = "Vantrel PDF Input/Output Library";

namespace {

// Goes into the intermediate TIFF alone. G4FromTiff takes the strip, the size and the photometric
// tag from there, so this text does not reach the PDF.
const char* const kTiffAuthor = "Vantrel Imaging Library";

// Information keys 1 to 6 and their entries of the information dictionary.
const char* const kInfoKeys[6] = {"/Author", "/Title", "/Subject", "/Keywords", "/Creator", "/Producer"};

// Cuts bytes up to and including the space at both ends. The cast to uint8_t matters: where char
// is signed, UTF-8 bytes from 0x80 up would compare as negative and be cut off as blanks. A text
// of blanks gives an empty string, because b runs up to e.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// ---- Image coding --------------------------------------------------------

struct TCodedImage {
  // The bytes exactly as they go into the image stream, already coded for Filter; they are not
  // coded a second time by this unit.
  std::string Data;
  int32_t Width = 0;
  int32_t Height = 0;
  // FromJpeg relies on this default of 8; the 1-bit and 4-bit readers set their own value.
  int32_t BitsPerComponent = 8;
  std::string Filter;        // "" (raw), "/CCITTFaxDecode", "/DCTDecode"
  bool Gray = true;          // DeviceGray, else DeviceRGB (or the palette's base)
  // When not empty it takes precedence over Gray: ImageXObject then writes an Indexed colour space
  // over DeviceRGB.
  std::string Palette;       // RGB triples of an indexed image
};

// Reading a TIFF that we have just written, from memory.
struct TMemoryTiff {
  // Borrowed memory, nothing here owns or frees it. The stream behind it must outlive the TIFF
  // handle that reads through it.
  const uint8_t* Data;
  toff_t Size;
  toff_t Pos;
};

// Gives what is left when less than size remains, and 0 at or past the end. Positions are
// unsigned, so Pos is compared with Size before the subtraction; otherwise a seek past the end
// would wrap round to a huge count.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TMemoryTiff*>(h);
  if (size < 0 || m->Pos >= m->Size) return 0;
  const toff_t n = std::min<toff_t>(toff_t(size), m->Size - m->Pos);
  std::memcpy(buf, m->Data + m->Pos, size_t(n));
  m->Pos += n;
  return tmsize_t(n);
}
// The handle is opened for reading, so a write is refused.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
// A position past the end is accepted here and shows up as a read of 0 bytes in MemRead. SEEK_SET
// is the case that falls through to base 0.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemoryTiff*>(h);
  const toff_t base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? m->Size : 0;
  m->Pos = base + off;
  return m->Pos;
}
// Nothing to release: the memory belongs to the caller's stream.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemoryTiff*>(h)->Size; }
// Returning 0 tells libtiff that the data cannot be mapped, so it goes through MemRead and MemSeek
// instead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}
// A non-zero result tells libtiff that the message is dealt with, so its global handlers print
// nothing. Failures still surface through the return values that G4FromTiff tests.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The one G4 strip of the TIFF page written by our TIFF writer.
TCodedImage G4FromTiff(const TMemoryStream& tiffData) {
  TMemoryTiff mem{tiffData.Memory(), toff_t(const_cast<TMemoryStream&>(tiffData).Size()), 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) throw Exception("TIFFOpen");
  TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietTiffHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTiffHandler, nullptr);
  // The "c" in the mode turns off libtiff's strip chopping, so the strip count tested below is the
  // one really stored in the data.
  TIFF* tif = TIFFClientOpenExt("", "rc", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, opts);
  // The options are needed during the open call only. Freeing them before the null test releases
  // them whether the open succeeded or not.
  TIFFOpenOptionsFree(opts);
  if (tif == nullptr) throw Exception("TIFFOpen");
  // Closes the handle on each return and throw below. mem is declared before it and so is
  // destroyed after it, which the callbacks need while TIFFClose runs.
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};
  uint32_t w = 0, h = 0;
  uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // The writer gives one strip (rows per strip 0) in the usual bit order.
  if (compression != COMPRESSION_CCITTFAX4 || TIFFNumberOfStrips(tif) != 1 || fillOrder != FILLORDER_MSB2LSB)
    throw Exception("TIFF page is not one Group 4 strip");
  // libtiff lends this array, which is valid while the handle is open. Checking the first count
  // against the whole TIFF size keeps a wrong count from leading to an oversized buffer.
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || counts == nullptr || counts[0] > mem.Size)
    throw Exception("TIFF page is not one Group 4 strip");
  TCodedImage out;
  // The strip is copied raw, without decoding: the Group 4 data of a TIFF strip is what the PDF
  // filter CCITTFaxDecode takes, so the image is compressed once.
  out.Data.resize(size_t(counts[0]));
  if (!out.Data.empty() && TIFFReadRawStrip(tif, 0, out.Data.data(), tmsize_t(out.Data.size())) < 0)
    throw Exception("TIFFReadRawStrip");
  out.Width = int32_t(w);
  out.Height = int32_t(h);
  out.BitsPerComponent = 1;
  out.Filter = "/CCITTFaxDecode";
  // With "min is white" a 0 bit is white, which the fax decoder turns into
  // a 1 sample (BlackIs1 false): white in DeviceGray.
  out.Gray = true;
  // With "min is black" the same decoding turns a 0 bit (black) into sample 1 and a 1 bit (white)
  // into sample 0. The palette puts this right: entry 0 is white, entry 1 is black. The length of
  // 6 is given because the literal contains zero bytes.
  if (photometric == PHOTOMETRIC_MINISBLACK) out.Palette = std::string("\xFF\xFF\xFF\0\0\0", 6);
  return out;
}

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters. The
// casts come before the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A 4-bit BMP from our BMP writer: an indexed image with its palette.
TCodedImage IndexedFromBmp(TMemoryStream& bmp) {
  const uint8_t* p = bmp.Memory();
  const uint64_t size = uint64_t(bmp.Size());
  // 54 bytes are the 14 of the file header and the 40 of the information header, which covers each
  // fixed field read below.
  if (size < 54 || p[0] != 'B' || p[1] != 'M') throw Exception("Invalid bitmap data");
  const uint32_t bitsOffset = Le32(p + 10);
  const uint32_t headerSize = Le32(p + 14);
  const int32_t width = int32_t(Le32(p + 18));
  const int32_t height = int32_t(Le32(p + 22));
  const uint32_t bitCount = uint32_t(p[28]) | uint32_t(p[29]) << 8;
  // A count of 0 stands for the full palette of 16 in a 4-bit BMP. Larger counts are cut to 16, as
  // a 4-bit sample cannot reach further entries.
  uint32_t colours = Le32(p + 46);
  if (colours == 0 || colours > 16) colours = 16;
  // BMP rows are padded to four bytes, PDF rows to one byte only. A width of 5 has 20 bits: stride
  // is 4 bytes, rowBytes is 3, and the copy below leaves the padding out.
  const uint64_t stride = ((uint64_t(width) * 4 + 31) / 32) * 4;
  const uint64_t rowBytes = (uint64_t(width) * 4 + 7) / 8;
  // The tests run left to right, so stride counts only once width and height are known to be
  // positive. The sums are made in 64 bits, so large header fields cannot wrap and pass. A
  // negative height, which marks top-down rows in a BMP, is refused.
  if (bitCount != 4 || width <= 0 || height <= 0 || 14ull + headerSize + 4ull * colours > size ||
      uint64_t(bitsOffset) + stride * uint64_t(height) > size)
    throw Exception("Invalid bitmap data");
  TCodedImage out;
  out.Width = width;
  out.Height = height;
  out.BitsPerComponent = 4;
  out.Gray = false;
  const uint8_t* pal = p + 14 + headerSize;
  // BMP palette entries are four bytes, blue, green, red and a reserved one; the PDF lookup table
  // wants red, green, blue.
  for (uint32_t i = 0; i < colours; ++i) {
    out.Palette.push_back(char(pal[4 * i + 2]));
    out.Palette.push_back(char(pal[4 * i + 1]));
    out.Palette.push_back(char(pal[4 * i]));
  }
  out.Data.reserve(size_t(rowBytes * uint64_t(height)));
  for (int32_t y = 0; y < height; ++y) {  // BMP rows run bottom-up
    const uint8_t* row = p + bitsOffset + stride * uint64_t(height - 1 - y);
    out.Data.append(reinterpret_cast<const char*>(row), size_t(rowBytes));
  }
  return out;
}

// Frame size and components from the JPEG's start-of-frame marker.
TCodedImage FromJpeg(TMemoryStream& jpeg) {
  const uint8_t* p = jpeg.Memory();
  const size_t size = size_t(jpeg.Size());
  // The first segment follows the two bytes of the start-of-image marker.
  size_t i = 2;
  // The frame header is read up to p[i + 9], so that index must still be inside the data. Data too
  // short for this leaves the loop and raises the error below.
  while (i + 9 < size) {
    if (p[i] != 0xFF) throw Exception("Invalid JPEG data");
    const uint8_t marker = p[i + 1];
    const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
    // 0xC0 to 0xC3 are start-of-frame markers. The range has to stop there because 0xC4 introduces
    // Huffman tables, whose bytes would be misread as a size.
    if (marker >= 0xC0 && marker <= 0xC3) {
      TCodedImage out;
      out.Height = int32_t(p[i + 5]) << 8 | p[i + 6];
      out.Width = int32_t(p[i + 7]) << 8 | p[i + 8];
      // The component count: one is gray, any other count is taken as RGB.
      out.Gray = p[i + 9] == 1;
      out.Filter = "/DCTDecode";
      // The whole JPEG is embedded, markers included, since DCTDecode expects a complete JPEG
      // stream.
      out.Data.assign(reinterpret_cast<const char*>(p), size);
      return out;
    }
    // The segment length includes its own two bytes but not the two of the marker, so the next
    // marker is at 2 + length.
    i += 2 + length;
  }
  throw Exception("Invalid JPEG data");
}

// 1 bit as CCITT G4 through the TIFF writer, 4 bits through the BMP writer,
// the rest as baseline JPEG (whose writer refuses what it cannot hold).
TCodedImage CodeImage(const TDIB& Image, int32_t JPEGQFactor) {
  // Holds the intermediate file during this call. Each reader copies what it needs into its
  // result, so nothing points into the stream afterwards.
  TMemoryStream coded;
  switch (Image.PixelFormat()) {
    case pf1bit:
      Image.SaveTIFFToStream(coded, true, tcGroup4, 0, kTiffAuthor);
      return G4FromTiff(coded);
    case pf4bit:
      Image.SaveBMPToStream(coded);
      return IndexedFromBmp(coded);
    default:
      Image.SaveJPEGToStream(coded, false, uint8_t(JPEGQFactor & 0xFF));
      return FromJpeg(coded);
  }
}

// ---- Text ------------------------------------------------------------------

std::string XmlEscape(const std::string& s) {
  std::string out;
  // Works byte by byte: the bytes of a UTF-8 sequence are all 0x80 or above and pass unchanged.
  // The apostrophe needs no escape, as the results are placed in element content, not in
  // attributes.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab and line ends are not XML.
        if (uint8_t(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

// ASCII and Latin-1 letters compared without regard to case (UTF-8 text).
std::u32string FoldCase(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    char32_t cp = c;
    // The lead byte tells how many continuation bytes follow, and the mask then keeps its payload
    // bits: 0x1F for one, 0x0F for two, 0x07 for three. For example C3 89 gives 3 << 6 | 9 = 0xC9,
    // which folds to 0xE9.
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    // The test on i ends a sequence cut short at the end of the text instead of reading past it.
    for (size_t k = 0; k < extra && i < s.size(); ++k, ++i) cp = cp << 6 | (uint8_t(s[i]) & 0x3F);
    // In both ranges the small letter is 32 above the capital. 0xD7 is the multiplication sign and
    // has no small form. The folded text serves for comparison and is never written out.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 32;
    out.push_back(cp);
  }
  return out;
}

bool SameTitle(const std::string& a, const std::string& b) { return FoldCase(a) == FoldCase(b); }

// "D:YYYYMMDDHHmmSS+HH'mm'" (any tail may be missing) as XMP writes dates;
// empty when the text is not such a date.
std::string PdfDateToXmp(const std::string& date) {
  std::string d = date;
  if (d.compare(0, 2, "D:") == 0) d.erase(0, 2);
  // Counts the leading digits, 14 at most. The count alone decides how far the date goes: 4 is a
  // year, 6 adds the month, 8 the day, 12 hours and minutes, 14 the seconds.
  // "D:20240315093000+01'00'" has 14 and becomes "2024-03-15T09:30:00+01:00".
  size_t n = 0;
  while (n < d.size() && n < 14 && d[n] >= '0' && d[n] <= '9') ++n;
  if (n < 4 || n % 2 != 0) return std::string();
  std::string out = d.substr(0, 4);
  if (n >= 6) out += "-" + d.substr(4, 2);
  if (n >= 8) out += "-" + d.substr(6, 2);
  // Ten digits give an hour without minutes, which an XMP date cannot express, so that text is
  // refused in the other branch.
  if (n >= 12) {
    out += "T" + d.substr(8, 2) + ":" + d.substr(10, 2);
    if (n >= 14) out += ":" + d.substr(12, 2);
  } else if (n > 8) {
    return std::string();
  }
  std::string zone = d.substr(n);
  if (n >= 12) {
    // A time without a zone is written as UTC.
    if (zone.empty() || zone[0] == 'Z') {
      out += "Z";
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 3) {
      // Zone minutes are optional: "+01" and "+01'" both give "+01:00". In "+01'00'" the quote is
      // at index 3 and the minutes at 4 and 5. The digit test below covers hours and minutes
      // together.
      std::string mm = "00";
      if (zone.size() >= 6 && zone[3] == '\'') mm = zone.substr(4, 2);
      const std::string hh = zone.substr(1, 2);
      for (char c : hh + mm)
        if (c < '0' || c > '9') return std::string();
      out += zone[0] + hh + ":" + mm;
    } else {
      return std::string();
    }
  }
  return out;
}

// ---- The document ----------------------------------------------------------

QPDFObjectHandle Name(const std::string& n) { return QPDFObjectHandle::newName(n); }
QPDFObjectHandle Real(double v) { return QPDFObjectHandle::newReal(FormatPdfNumber(v)); }

// A missing dictionary, a missing key and a value that is not a string all give an empty text, so
// callers have a single case for "no entry".
std::string InfoText(QPDFObjectHandle info, const char* key) {
  QPDFObjectHandle v = info.isDictionary() ? info.getKey(key) : QPDFObjectHandle::newNull();
  return v.isString() ? v.getUTF8Value() : std::string();
}

// The handle is passed by value but refers to the same dictionary, so the change is made in the
// document itself.
void SetInfoText(QPDFObjectHandle info, const char* key, const std::string& text) {
  if (text.empty())
    info.removeKey(key);
  else
    info.replaceKey(key, QPDFObjectHandle::newUnicodeString(text));
}

// An /Info that is missing or not a dictionary is replaced by a new one. It is made indirect
// because the trailer has to refer to it by reference.
QPDFObjectHandle InfoDictionary(QPDF& pdf) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  return info;
}

// Replaces a packet that the document already has; nothing is merged.
void SetMetadata(QPDF& pdf, const std::string& xmp) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, xmp);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", Name("/Metadata"));
  dict.replaceKey("/Subtype", Name("/XML"));
  pdf.getRoot().replaceKey("/Metadata", stream);
}

// The XMP packet of PDF/A-2b: identification and the information fields.
std::string PdfAMetadata(QPDFObjectHandle info) {
  // The texts are read from the dictionary as it stands now, so the information fields must be
  // final before this call. A later change there would break the agreement between the two that
  // PDF/A demands.
  const std::string author = InfoText(info, "/Author"), title = InfoText(info, "/Title");
  const std::string subject = InfoText(info, "/Subject"), keywords = InfoText(info, "/Keywords");
  const std::string creator = InfoText(info, "/Creator"), producer = InfoText(info, "/Producer");
  const std::string created = PdfDateToXmp(InfoText(info, "/CreationDate"));
  const std::string modified = PdfDateToXmp(InfoText(info, "/ModDate"));
  std::string x;
  x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  x += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  x += "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
  x += "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n";
  x += "  </rdf:Description>\n";
  x += "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  x += "   <dc:format>application/pdf</dc:format>\n";
  // XMP defines the container for each property: title and description are language alternatives
  // and need an x-default item, the creator is an ordered list.
  if (!title.empty())
    x += "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlEscape(title) + "</rdf:li></rdf:Alt></dc:title>\n";
  if (!author.empty()) x += "   <dc:creator><rdf:Seq><rdf:li>" + XmlEscape(author) + "</rdf:li></rdf:Seq></dc:creator>\n";
  if (!subject.empty())
    x += "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlEscape(subject) +
         "</rdf:li></rdf:Alt></dc:description>\n";
  x += "  </rdf:Description>\n";
  x += "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
  if (!producer.empty()) x += "   <pdf:Producer>" + XmlEscape(producer) + "</pdf:Producer>\n";
  if (!keywords.empty()) x += "   <pdf:Keywords>" + XmlEscape(keywords) + "</pdf:Keywords>\n";
  x += "  </rdf:Description>\n";
  x += "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
  if (!creator.empty()) x += "   <xmp:CreatorTool>" + XmlEscape(creator) + "</xmp:CreatorTool>\n";
  // The dates need no escaping: PdfDateToXmp lets only digits, signs, colons, "T" and "Z" through.
  if (!created.empty()) x += "   <xmp:CreateDate>" + created + "</xmp:CreateDate>\n";
  if (!modified.empty()) x += "   <xmp:ModifyDate>" + modified + "</xmp:ModifyDate>\n";
  x += "  </rdf:Description>\n";
  x += " </rdf:RDF>\n</x:xmpmeta>\n";
  x += std::string(20, ' ') + "\n";  // room for editors that rewrite in place
  // The "w" marks the packet as writable, which goes with the blank space before it.
  x += "<?xpacket end=\"w\"?>";
  return x;
}

// An sRGB profile (ICC version 2, which every PDF/A part accepts).
std::string SRGBProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (profile == nullptr) throw Exception("Cannot create the sRGB profile");
  // Must come before the profile is saved, as the version is written into its header.
  cmsSetProfileVersion(profile, 2.1);
  cmsUInt32Number size = 0;
  std::string data;
  // Called twice: without a buffer it reports the size needed, then it fills the buffer of that
  // size.
  bool ok = cmsSaveProfileToMem(profile, nullptr, &size) != 0 && size > 0;
  if (ok) {
    data.resize(size);
    ok = cmsSaveProfileToMem(profile, data.data(), &size) != 0;
  }
  // Closed before the result is looked at, so a failed save releases the profile too.
  cmsCloseProfile(profile);
  if (!ok) throw Exception("Cannot create the sRGB profile");
  return data;
}

// Accepts an intent only with an embedded profile; one that merely names its condition does not
// count. AddOutputIntent uses this so that appending pages again does not pile up intents.
bool HasPdfAOutputIntent(QPDFObjectHandle root) {
  QPDFObjectHandle intents = root.getKey("/OutputIntents");
  if (!intents.isArray()) return false;
  for (int i = 0; i < intents.getArrayNItems(); ++i) {
    QPDFObjectHandle intent = intents.getArrayItem(i);
    if (intent.isDictionary() && intent.getKey("/S").isNameAndEquals("/GTS_PDFA1") &&
        intent.getKey("/DestOutputProfile").isStream())
      return true;
  }
  return false;
}

void AddOutputIntent(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot();
  if (HasPdfAOutputIntent(root)) return;
  QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, SRGBProfile());
  // The number of colour components in the profile, three for RGB.
  profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
  QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
  intent.replaceKey("/Type", Name("/OutputIntent"));
  // This subtype is used by the later parts of PDF/A as well, in spite of its final 1. The intent
  // gives the DeviceGray and DeviceRGB images of the pages their defined colours.
  intent.replaceKey("/S", Name("/GTS_PDFA1"));
  intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
  intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
  intent.replaceKey("/DestOutputProfile", profile);
  // Intents of other kinds stay in the array and the new one is put behind them. A value that is
  // not an array is replaced.
  QPDFObjectHandle intents = root.getKey("/OutputIntents");
  if (!intents.isArray()) {
    intents = QPDFObjectHandle::newArray();
    root.replaceKey("/OutputIntents", intents);
  }
  intents.appendItem(pdf.makeIndirectObject(intent));
}

QPDFObjectHandle ImageXObject(QPDF& pdf, const TCodedImage& img) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  QPDFObjectHandle parms = QPDFObjectHandle::newNull();
  if (img.Filter == "/CCITTFaxDecode") {
    parms = QPDFObjectHandle::newDictionary();
    // A negative K selects pure two-dimensional coding, that is Group 4. Columns has to be given,
    // since the filter otherwise assumes 1728 pixels a row.
    parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(img.Width));
    parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(img.Height));
    parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(false));
  }
  // The data goes in as already coded, and the filter named here only describes it. Raw 4-bit data
  // has a null filter and null parameters; qpdf's writer compresses such streams by default.
  stream.replaceStreamData(img.Data, img.Filter.empty() ? QPDFObjectHandle::newNull() : Name(img.Filter), parms);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", Name("/XObject"));
  dict.replaceKey("/Subtype", Name("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(img.Width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(img.Height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(img.BitsPerComponent));
  if (!img.Palette.empty()) {
    // The highest palette index, not the number of entries: 16 colours are 48 bytes and give 15,
    // the two-colour palette of a G4 image gives 1.
    const int hival = int(img.Palette.size() / 3) - 1;
    dict.replaceKey("/ColorSpace",
                    QPDFObjectHandle::newArray({Name("/Indexed"), Name("/DeviceRGB"),
                                                QPDFObjectHandle::newInteger(hival),
                                                QPDFObjectHandle::newString(img.Palette)}));
  } else {
    dict.replaceKey("/ColorSpace", Name(img.Gray ? "/DeviceGray" : "/DeviceRGB"));
  }
  return stream;
}

// ---- Bookmarks ---------------------------------------------------------------

std::vector<QPDFObjectHandle> Children(QPDFObjectHandle node) {
  std::vector<QPDFObjectHandle> out;
  std::set<QPDFObjGen> seen;
  // A missing /First or /Next is a null object and not a dictionary, which ends the chain.
  for (QPDFObjectHandle item = node.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
    if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;  // a loop in a damaged file
    out.push_back(item);
  }
  return out;
}

// The visible descendants of an open node; each item's /Count is set on the
// way (negative for a closed item, as it was).
int64_t FixCounts(QPDFObjectHandle node, std::set<QPDFObjGen>& seen, int depth) {
  int64_t visible = 0;
  // Bounds the recursion for outlines nested without end. The set of visited items is shared by
  // the whole walk, so an item reached by two ways is counted once.
  if (depth > 256) return 0;
  for (QPDFObjectHandle child : Children(node)) {
    if (child.isIndirect() && !seen.insert(child.getObjGen()).second) continue;
    const int64_t below = FixCounts(child, seen, depth + 1);
    QPDFObjectHandle count = child.getKey("/Count");
    // The sign of the old count is the only record that an item is closed. A new item has no count
    // and is therefore open.
    const bool closed = count.isInteger() && count.getIntValue() < 0;
    // The count of a closed item is still kept up to date, but it adds only itself to its parent.
    // With an open child that has 3 visible below it and a closed child that has 2, the result is
    // 4 + 1 = 5, and the closed one gets -2.
    if (below > 0) child.replaceKey("/Count", QPDFObjectHandle::newInteger(closed ? -below : below));
    visible += 1 + (closed ? 0 : below);
  }
  return visible;
}

void AddBookmarks(QPDF& pdf, const std::string& path, QPDFObjectHandle page, double top) {
  // Walks down the path and creates only what is missing. If "Reports" exists, the path
  // "reports|March" reuses it and adds "March" below it. An item that is found keeps its title,
  // target and style; the style in the path applies to new items.
  const std::vector<TPdfBookmarkLevel> levels = ParsePdfBookmarkPath(path);
  if (levels.empty()) return;
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle outlines = root.getKey("/Outlines");
  if (!outlines.isDictionary()) {
    outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outlines.replaceKey("/Type", Name("/Outlines"));
    root.replaceKey("/Outlines", outlines);
  }
  QPDFObjectHandle parent = outlines;
  for (const TPdfBookmarkLevel& level : levels) {
    const std::vector<QPDFObjectHandle> children = Children(parent);
    QPDFObjectHandle found = QPDFObjectHandle::newNull();
    for (QPDFObjectHandle child : children) {
      QPDFObjectHandle title = child.getKey("/Title");
      if (title.isString() && SameTitle(title.getUTF8Value(), level.Title)) {
        found = child;
        break;
      }
    }
    if (found.isNull()) {
      found = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      found.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(level.Title));
      found.replaceKey("/Parent", parent);
      // The target is the left edge of the page at the height top, which is its upper edge in
      // points. The last 0 means that the viewer keeps its zoom.
      found.replaceKey("/Dest", QPDFObjectHandle::newArray({page, Name("/XYZ"), QPDFObjectHandle::newInteger(0),
                                                            Real(top), QPDFObjectHandle::newInteger(0)}));
      found.replaceKey("/C", QPDFObjectHandle::newArray({Real(level.Red), Real(level.Green), Real(level.Blue)}));
      // Bit 1 of the outline flags is italic, bit 2 is bold.
      found.replaceKey("/F", QPDFObjectHandle::newInteger((level.Italic ? 1 : 0) | (level.Bold ? 2 : 0)));
      // The new item goes behind the last one really reached through /Next, not behind what /Last
      // claims. /Prev, /Next, /First and /Last have to be set together, because viewers walk the
      // list through them.
      if (children.empty()) {
        parent.replaceKey("/First", found);
      } else {
        QPDFObjectHandle last = children.back();
        last.replaceKey("/Next", found);
        found.replaceKey("/Prev", last);
      }
      parent.replaceKey("/Last", found);
    }
    parent = found;
  }
  // New items change the counts of all their open ancestors, so the whole tree is counted again
  // once the links are complete.
  std::set<QPDFObjGen> seen;
  outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(FixCounts(outlines, seen, 0)));
}

// A document that does not open with the empty password gives 404, anything else 409. Errors that
// are not qpdf's own carry their plain message.
[[noreturn]] void RaiseQpdfError(const std::exception& e) {
  const auto* qe = dynamic_cast<const QPDFExc*>(&e);
  if (qe != nullptr && qe->getErrorCode() == qpdf_e_password) RaisePdfError(404, qe->getMessageDetail());
  RaisePdfError(409, qe != nullptr ? qe->getMessageDetail() : std::string(e.what()));
}

// Reads from the start whatever the position was and leaves it at the end; the caller puts it
// back.
std::string ReadWholeStream(TStream& s) {
  const int64_t size = s.Size();
  std::string data(size_t(size), '\0');
  s.SetPosition(0);
  s.ReadBuffer(data.data(), size);
  return data;
}

}  // namespace

// ---- Public routines -----------------------------------------------------------

std::string PdfCreator() {
  TVerInfo info;
  return info.ProductName() + " " + info.ProductVersion();
}

std::string FormatPdfNumber(double Value) {
  if (!(Value == Value) || Value > 1e15 || Value < -1e15) Value = 0;  // PDF has no NaN or huge reals
  // Large enough for each value left: a sign, 16 digits for 1e15, the point and 4 decimals make 22
  // characters.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), Value, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Four decimals are always written, so the zeros removed above stop at the point at the latest:
  // "100.0000" becomes "100." and then "100", never "1".
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value such as -0.00001 is rounded to "-0.0000" and would be left as "-0".
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

std::vector<TPdfBookmarkLevel> ParsePdfBookmarkPath(const std::string& Path) {
  std::vector<TPdfBookmarkLevel> levels;
  if (Trim(Path).empty()) return levels;
  std::string rest = Path;
  // Cuts the text up to the next "|" off the front of rest. Once rest is used up it gives an empty
  // item, which ends the loop below.
  auto takeItem = [&rest]() {
    const size_t bar = rest.find('|');
    std::string item = bar == std::string::npos ? rest : rest.substr(0, bar);
    rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    return Trim(item);
  };
  // An empty item ends the path: "A||B" gives A alone.
  for (std::string item = takeItem(); !item.empty(); item = takeItem()) {
    TPdfBookmarkLevel level;
    const size_t brace = item.find('{');
    // Without a "}" at the very end the brace belongs to the title. "Sales{1,0,1,0,0}" is the
    // title "Sales" in bold, not italic, with red 1 and green and blue 0.
    if (brace != std::string::npos && item.back() == '}') {
      level.Title = Trim(item.substr(0, brace));
      std::string style = item.substr(brace + 1);
      // Each field runs to the first "," or "}" (or to the last character).
      auto takeField = [&style]() {
        const size_t sep = style.find_first_of(",}");
        std::string field;
        // Reached when the style has run out, so fields left off give an empty text. "Sales{1}" is
        // bold, not italic and black.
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
        // The whole field must be a number: "0.5x" and an empty field give 0. Values outside the
        // range are clamped, so "2" becomes 1.
        const auto r = std::from_chars(field.data(), field.data() + field.size(), v);
        if (r.ec != std::errc() || r.ptr != field.data() + field.size() || !(v == v)) return 0.0;
        return std::clamp(v, 0.0, 1.0);
      };
      // The order of these five calls is the order of the fields, since each call takes the next
      // one off the style text.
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

// Does not return. The code is put both into the exception and into its text.
void RaisePdfError(int32_t Code, const std::string& Detail) {
  throw EPdfError(Code, "PDF parsing error code: " + std::to_string(Code) + " (" + PdfErrorText(Code) + ") " + Detail);
}

std::string BuildPdfPage(const std::string* Existing, const TDIB& Image, const TStrings* PDFInfo, int32_t JPEGQFactor,
                         const std::string& PDFBookmark, bool PDFA) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(false);
  try {
    if (Existing != nullptr) {
      // qpdf reads from the caller's buffer without copying it, and goes back to it while writing,
      // so Existing must stay unchanged until this routine returns. The empty password opens
      // documents that need none for reading.
      pdf.processMemoryFile("PDF stream", Existing->data(), Existing->size(), "");
      // Pages are read now, so that a damaged page tree fails here.
      QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
      if (!pages.isDictionary() || !pages.getKey("/Type").isNameAndEquals("/Pages"))
        RaisePdfError(409, "no page tree");
      QPDFPageDocumentHelper(pdf).getAllPages();
    } else {
      pdf.emptyPDF();
    }
  } catch (const Exception&) {
    // Errors of our own pass through as they are; the handler below would otherwise turn their
    // codes into 409.
    throw;
  } catch (const std::exception& e) {
    RaiseQpdfError(e);
  }

  try {
    QPDFObjectHandle info = InfoDictionary(pdf);
    if (Existing == nullptr) {
      for (int key = 0; key < 6; ++key)
        SetInfoText(info, kInfoKeys[key], PDFInfo != nullptr && key < PDFInfo->Count() ? PDFInfo->Strings(key) : "");
      if (PDFInfo != nullptr && PDFInfo->Count() > 6 && !PDFInfo->Strings(6).empty() && !PDFA)
        SetMetadata(pdf, PDFInfo->Strings(6));
    }
    // Set last, for new and appended documents alike, so these two replace whatever PDFInfo or the
    // old document had there.
    SetInfoText(info, "/Creator", PdfCreator());
    SetInfoText(info, "/Producer", kPdfProducer);

    // An image without a usable resolution is taken as 96 dots per inch.
    int32_t xdpi = Image.XResolution(), ydpi = Image.YResolution();
    if (xdpi < 1) xdpi = 96;
    if (ydpi < 1) ydpi = 96;
    // PDF measures in points, 72 to the inch: 2480 pixels at 300 dpi give 2480 / 300 * 72 = 595.2.
    const double width = double(Image.Width()) / xdpi * 72.0;
    const double height = double(Image.Height()) / ydpi * 72.0;

    const TCodedImage coded = CodeImage(Image, JPEGQFactor);

    QPDFObjectHandle xobject = ImageXObject(pdf, coded);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    resources.replaceKey("/XObject", xobjects);
    // PDF draws an image into a square of side 1; the matrix stretches it to the page size. q and
    // Q keep that matrix from affecting later content.
    const std::string content =
        "q " + FormatPdfNumber(width) + " 0 0 " + FormatPdfNumber(height) + " 0 0 cm /Im0 Do Q\n";
    // Indirect, because both the page tree and the bookmark targets refer to this one object.
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    page.replaceKey("/Type", Name("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                             QPDFObjectHandle::newInteger(0), Real(width),
                                                             Real(height)}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // The false puts the page at the end of the document.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);

    AddBookmarks(pdf, PDFBookmark, page, height);

    if (PDFA) {
      // Dates that XMP cannot repeat cannot stay in the information fields.
      for (const char* key : {"/CreationDate", "/ModDate"})
        if (info.hasKey(key) && PdfDateToXmp(InfoText(info, key)).empty()) info.removeKey(key);
      // Comes after the dates have been cleared and the creator and producer set, since the packet
      // repeats the fields as they are now.
      SetMetadata(pdf, PdfAMetadata(info));
      AddOutputIntent(pdf);
    }

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    if (PDFA) {
      // PDF/A does not allow encryption, so an encrypted document loses it here.
      writer.setPreserveEncryption(false);
      // PDF/A-2 rests on PDF 1.7 and no later.
      if (pdf.getPDFVersion() > "1.7" || pdf.getExtensionLevel() > 0) writer.forcePDFVersion("1.7");
    }
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // The size is given explicitly, as a PDF contains zero bytes.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    RaiseQpdfError(e);
  }
}

void SaveDIBToPdfStream(TStream& Stream, const TDIB& Image, bool Append, const TStrings* PDFInfo,
                        int32_t JPEGQFactor, const std::string& PDFBookmark, bool PDFA) {
  // Appending to an empty stream is treated as a new document. When building an appended one
  // fails, the position goes back here and the stream's content is unchanged.
  const int64_t start = Stream.Position();
  if (Append && Stream.Size() > 0) {
    std::string document;
    try {
      const std::string existing = ReadWholeStream(Stream);
      Stream.SetPosition(start);
      document = BuildPdfPage(&existing, Image, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
    } catch (...) {
      Stream.SetPosition(start);
      throw;
    }
    // The new document replaces the old one from the first byte, wherever the position was when
    // the call came.
    Stream.SetPosition(0);
    Stream.WriteBuffer(document.data(), int64_t(document.size()));
    // A shorter document must not keep the old one's tail.
    if (Stream.Size() > int64_t(document.size())) Stream.SetSize(int64_t(document.size()));
    return;
  }
  // A new document is written at the current position, so data in front of it stays.
  const std::string document = BuildPdfPage(nullptr, Image, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
  Stream.WriteBuffer(document.data(), int64_t(document.size()));
}

void SaveDIBToPdfFile(const std::string& FileName, const TDIB& Image, bool Append, const TStrings* PDFInfo,
                      int32_t JPEGQFactor, const std::string& PDFBookmark, bool PDFA) {
  namespace fs = std::filesystem;
  // With an error code these file calls do not throw; a file that does not exist simply gives
  // false.
  std::error_code ec;
  const bool exists = fs::is_regular_file(FileName, ec);
  const uintmax_t size = exists ? fs::file_size(FileName, ec) : 0;
  std::string document;
  if (Append && exists && !ec && size > 0) {
    std::string existing;
    {
      FILE* f = std::fopen(FileName.c_str(), "rb");
      if (f == nullptr) RaisePdfError(401);
      existing.resize(size_t(size));
      // Fewer bytes than the size taken above means that the file changed or could not be read,
      // and a partial document must not be built upon.
      const size_t got = std::fread(existing.data(), 1, existing.size(), f);
      std::fclose(f);
      if (got != existing.size()) RaisePdfError(401);
    }
    document = BuildPdfPage(&existing, Image, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
  } else {
    document = BuildPdfPage(nullptr, Image, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
  }

  // The new document goes beside the old one and takes its name only when
  // complete: a failure never leaves a half-written PDF behind.
  std::string temp = FileName + ".XXXXXX";
  // Replaces the X characters in temp by a unique ending and creates the file with access for the
  // owner alone, which is why the mode is set further down.
  const int fd = mkstemp(temp.data());
  if (fd < 0) RaisePdfError(403, FileName);
  bool ok = true;
  for (size_t done = 0; ok && done < document.size();) {
    // write may take less than it is offered, so the loop goes on from done. An interrupted call
    // is repeated; 0 or another error ends the loop with ok false.
    const ssize_t n = ::write(fd, document.data() + done, document.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // The file keeps the permissions it had, a new one gets the usual ones.
  struct stat st {};
  mode_t mode;
  if (exists && ::stat(FileName.c_str(), &st) == 0) {
    // Keeps the permission bits and drops the file type that st_mode also holds.
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The data is flushed to disk before the rename; otherwise, after a crash, the name could belong
  // to a file whose content never arrived.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure; its own result counts too,
  // as it can report a late write error.
  ok = (::close(fd) == 0) && ok;
  // The rename is tried only when all went well. On either failure the temporary file is removed
  // and the old document remains as it was.
  if (!ok || std::rename(temp.c_str(), FileName.c_str()) != 0) {
    ::unlink(temp.c_str());
    RaisePdfError(403, FileName);
  }
}

// ---- TDIB --------------------------------------------------------------------

void TDIB::SavePDFToStream(TStream& Stream, bool Append, int32_t JPEGQFactor, const TStrings* PDFInfo,
                           const std::string& PDFBookmark, bool PDFA) const {
  // PDFInfo and JPEGQFactor change places between this method and the routine it calls.
  SaveDIBToPdfStream(Stream, *this, Append, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
}

void TDIB::SavePDFToFile(const std::string& FileName, bool Append, int32_t JPEGQFactor, const TStrings* PDFInfo,
                         const std::string& PDFBookmark, bool PDFA) const {
  SaveDIBToPdfFile(FileName, *this, Append, PDFInfo, JPEGQFactor, PDFBookmark, PDFA);
}

}  // namespace newvcl32
