// The worker's document, its writing half (formats/pdf/worker/PdfDocument.h):
// pages, images, bookmarks, information, PDF/A-2b and saving.
//
//   TPdfDocument    SetPDFAMode, NewPage, SetPageDimensions,
//                   AddImageFromStream, DrawImage, the bookmarks (their
//                   walk: WalkOutlines, OutlineCount, GetFirstOutline,
//                   GetFirstChildOutline, GetNextOutline, OutlineTitle),
//                   NewOutline, SetOutlineStyle, SetOutlineColor,
//                   SetInformation, SetDocumentMetadata, SaveToString,
//                   SaveToStream
//   unit routines   the image stream, the XMP packet, the sRGB output
//                   intent, the bookmark counts
//
// Notes
//  1. Numbers go through FormatPdfNumber, never through a stream or printf:
//     the locale cannot turn the decimal point into a comma.
//  2. PDF/A is applied when saving, so that the XMP packet mirrors the
//     information as it finally stands.
//  3. A document is written in memory first; the calling program receives
//     it whole and commits it (formats/pdf/component_edits.cpp).
//  4. Streams stored with a filter are copied as they are stored: qpdf's
//     writer would otherwise decode every one it can (a filter chain, LZW or
//     ASCII data) to compress it again, and writes the metadata packet
//     decoded; a few KB of a hostile file can decode to gigabytes. Streams
//     stored without a filter are still compressed, work in proportion to
//     the file's size. The metadata is written decoded, as before, when it
//     decodes within the budget GetDocumentMetadata reads it with;
//     otherwise as it is stored.
#include <lcms2.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "formats/pdf/worker/PdfComponentState.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfPageImages.h"
#include "formats/pdf/PdfWrite.h"
#include "platform/Exceptions.h"

namespace newvcl32 {

using pdfpageimages::TImageData;

namespace {

constexpr int32_t kErrInfoKey = 202;
constexpr int32_t kErrOpenOutput = pdfErrOpenOutput;

const char* const kInfoKeys[7] = {"", "/Author", "/Title", "/Subject", "/Keywords", "/Creator", "/Producer"};

QPDFObjectHandle Name(const std::string& n) { return QPDFObjectHandle::newName(n); }
QPDFObjectHandle Real(double v) { return QPDFObjectHandle::newReal(FormatPdfNumber(v)); }
QPDFObjectHandle Integer(int64_t v) { return QPDFObjectHandle::newInteger(v); }

QPDFObjectHandle ImageXObject(QPDF& pdf, const TImageData& img) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  QPDFObjectHandle parms = QPDFObjectHandle::newNull();
  if (img.Filter == "/CCITTFaxDecode") {
    parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/K", Integer(-1));
    parms.replaceKey("/Columns", Integer(img.Width));
    parms.replaceKey("/Rows", Integer(img.Height));
    parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(false));
  }
  stream.replaceStreamData(img.Data, img.Filter.empty() ? QPDFObjectHandle::newNull() : Name(img.Filter), parms);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", Name("/XObject"));
  dict.replaceKey("/Subtype", Name("/Image"));
  dict.replaceKey("/Width", Integer(img.Width));
  dict.replaceKey("/Height", Integer(img.Height));
  dict.replaceKey("/BitsPerComponent", Integer(img.BitsPerComponent));
  if (!img.Palette.empty()) {
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newArray({Name("/Indexed"), Name("/DeviceRGB"),
                                                               Integer(int64_t(img.Palette.size() / 3) - 1),
                                                               QPDFObjectHandle::newString(img.Palette)}));
  } else {
    dict.replaceKey("/ColorSpace", Name(img.ColourSpace));
  }
  return stream;
}

// ---- Information and PDF/A -----------------------------------------------------

std::string InfoText(QPDFObjectHandle info, const char* key) {
  QPDFObjectHandle v = info.isDictionary() ? info.getKey(key) : QPDFObjectHandle::newNull();
  return v.isString() ? v.getUTF8Value() : std::string();
}

QPDFObjectHandle InfoDictionary(QPDF& pdf) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  return info;
}

void SetMetadata(QPDF& pdf, const std::string& xmp) {
  if (xmp.empty()) {
    pdf.getRoot().removeKey("/Metadata");
    return;
  }
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, xmp);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", Name("/Metadata"));
  dict.replaceKey("/Subtype", Name("/XML"));
  pdf.getRoot().replaceKey("/Metadata", stream);
}

std::string XmlEscape(const std::string& s) {
  std::string out;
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

// "D:YYYYMMDDHHmmSS+HH'mm'" (any tail may be missing) as XMP writes dates;
// empty when the text is not such a date.
std::string PdfDateToXmp(const std::string& date) {
  std::string d = date;
  if (d.compare(0, 2, "D:") == 0) d.erase(0, 2);
  size_t n = 0;
  while (n < d.size() && n < 14 && d[n] >= '0' && d[n] <= '9') ++n;
  if (n < 4 || n % 2 != 0 || n == 10) return std::string();
  std::string out = d.substr(0, 4);
  if (n >= 6) out += "-" + d.substr(4, 2);
  if (n >= 8) out += "-" + d.substr(6, 2);
  if (n >= 12) out += "T" + d.substr(8, 2) + ":" + d.substr(10, 2);
  if (n >= 14) out += ":" + d.substr(12, 2);
  const std::string zone = d.substr(n);
  if (n < 12) return zone.empty() ? out : std::string();
  if (zone.empty() || zone[0] == 'Z') return out + "Z";
  if ((zone[0] != '+' && zone[0] != '-') || zone.size() < 3) return std::string();
  const std::string hh = zone.substr(1, 2);
  const std::string mm = zone.size() >= 6 && zone[3] == '\'' ? zone.substr(4, 2) : "00";
  for (char c : hh + mm)
    if (c < '0' || c > '9') return std::string();
  return out + zone[0] + hh + ":" + mm;
}

// The XMP packet of PDF/A-2b: identification and the information fields.
std::string PdfAMetadata(QPDFObjectHandle info) {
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
  if (!created.empty()) x += "   <xmp:CreateDate>" + created + "</xmp:CreateDate>\n";
  if (!modified.empty()) x += "   <xmp:ModifyDate>" + modified + "</xmp:ModifyDate>\n";
  x += "  </rdf:Description>\n";
  x += " </rdf:RDF>\n</x:xmpmeta>\n";
  x += std::string(20, ' ') + "\n";  // room for editors that rewrite in place
  x += "<?xpacket end=\"w\"?>";
  return x;
}

// An sRGB profile of ICC version 2, which every PDF/A part accepts.
std::string SRGBProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (profile == nullptr) throw std::runtime_error("Cannot create the sRGB profile");
  cmsSetProfileVersion(profile, 2.1);
  cmsUInt32Number size = 0;
  std::string data;
  bool ok = cmsSaveProfileToMem(profile, nullptr, &size) != 0 && size > 0;
  if (ok) {
    data.resize(size);
    ok = cmsSaveProfileToMem(profile, data.data(), &size) != 0;
  }
  cmsCloseProfile(profile);
  if (!ok) throw std::runtime_error("Cannot create the sRGB profile");
  return data;
}

void AddOutputIntent(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle intents = root.getKey("/OutputIntents");
  if (intents.isArray()) {
    for (int i = 0; i < intents.getArrayNItems(); ++i) {
      QPDFObjectHandle intent = intents.getArrayItem(i);
      if (intent.isDictionary() && intent.getKey("/S").isNameAndEquals("/GTS_PDFA1") &&
          intent.getKey("/DestOutputProfile").isStream())
        return;
    }
  } else {
    intents = QPDFObjectHandle::newArray();
    root.replaceKey("/OutputIntents", intents);
  }
  QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, SRGBProfile());
  profile.getDict().replaceKey("/N", Integer(3));
  QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
  intent.replaceKey("/Type", Name("/OutputIntent"));
  intent.replaceKey("/S", Name("/GTS_PDFA1"));
  intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
  intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
  intent.replaceKey("/DestOutputProfile", profile);
  intents.appendItem(pdf.makeIndirectObject(intent));
}

void MakePdfA(QPDF& pdf) {
  QPDFObjectHandle info = InfoDictionary(pdf);
  // Dates that XMP cannot repeat cannot stay in the information.
  for (const char* key : {"/CreationDate", "/ModDate"})
    if (info.hasKey(key) && PdfDateToXmp(InfoText(info, key)).empty()) info.removeKey(key);
  SetMetadata(pdf, PdfAMetadata(info));
  AddOutputIntent(pdf);
}

// ---- Bookmarks -------------------------------------------------------------------

std::vector<QPDFObjectHandle> Children(QPDFObjectHandle node) {
  std::vector<QPDFObjectHandle> out;
  std::set<QPDFObjGen> seen;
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
  if (depth > 256) return 0;
  for (QPDFObjectHandle child : Children(node)) {
    if (child.isIndirect() && !seen.insert(child.getObjGen()).second) continue;
    const int64_t below = FixCounts(child, seen, depth + 1);
    QPDFObjectHandle count = child.getKey("/Count");
    const bool closed = count.isInteger() && count.getIntValue() < 0;
    if (below > 0) child.replaceKey("/Count", Integer(closed ? -below : below));
    visible += 1 + (closed ? 0 : below);
  }
  return visible;
}

}  // namespace

// ---- TPdfDocument -----------------------------------------------------------------

int32_t TPdfDocument::SetPDFAMode(int32_t Mode) {
  FPDFAMode = Mode;
  return Succeed();
}

int32_t TPdfDocument::NewPage() {
  try {
    QPDF& pdf = *FImpl->Document;
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    page.replaceKey("/Type", Name("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({Integer(0), Integer(0), Integer(612), Integer(792)}));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    FImpl->Pages = pdf.getAllPages();
    FImpl->SelectedPage = int32_t(FImpl->Pages.size());
    Succeed();
    return FImpl->SelectedPage;
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
}

int32_t TPdfDocument::SetPageDimensions(double Width, double Height) {
  if (FImpl->SelectedPage < 1) return Fail(pdfErrNoSelection);
  QPDFObjectHandle page = FImpl->Pages[size_t(FImpl->SelectedPage - 1)];
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({Integer(0), Integer(0), Real(Width), Real(Height)}));
  page.removeKey("/CropBox");
  return Succeed();
}

int32_t TPdfDocument::AddImageFromStream(TStream& Stream, int32_t Options) {
  (void)Options;
  try {
    std::string file;
    const int64_t size = Stream.Size() - Stream.Position();
    if (size > 0) {
      file.resize(size_t(size));
      Stream.ReadBuffer(file.data(), size);
    }
    const TImageData image = pdfpageimages::ReadImageFile(file);
    FImpl->Images.push_back({ImageXObject(*FImpl->Document, image), FImpl->SelectedPage});
    Succeed();
    return int32_t(FImpl->Images.size());
  } catch (const std::exception& e) {
    return Fail(pdfErrImage, e.what());
  }
}

int32_t TPdfDocument::DrawImage(double Left, double Top, double Width, double Height) {
  if (FImpl->SelectedPage < 1 || FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection);
  try {
    QPDF& pdf = *FImpl->Document;
    QPDFPageObjectHelper page(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]);
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
      resources = QPDFObjectHandle::newDictionary();
      page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
      xobjects = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", xobjects);
    }
    std::string name;
    for (int n = 0; name.empty() || xobjects.hasKey(name); ++n) name = "/Im" + std::to_string(n);
    xobjects.replaceKey(name, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image);
    const std::string content = "q " + FormatPdfNumber(Width) + " 0 0 " + FormatPdfNumber(Height) + " " +
                                FormatPdfNumber(Left) + " " + FormatPdfNumber(Top - Height) + " cm " + name + " Do Q\n";
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, content), false);
    return Succeed();
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
}

namespace {

// The ID of a bookmark already numbered; 0 for none.
int32_t FindOutline(TPdfDocument::TImpl& impl, QPDFObjectHandle item) {
  if (!item.isDictionary()) return 0;
  if (item.isIndirect()) {
    auto found = impl.OutlineIDs.find(item.getObjGen());
    return found == impl.OutlineIDs.end() ? 0 : found->second;
  }
  for (size_t i = 0; i < impl.Outlines.size(); ++i)
    if (impl.Outlines[i].isSameObjectAs(item)) return int32_t(i + 1);
  return 0;
}

// Numbers a bookmark not yet numbered; its ID (0 for none).
int32_t RegisterOutline(TPdfDocument::TImpl& impl, QPDFObjectHandle item) {
  if (!item.isDictionary()) return 0;
  if (const int32_t id = FindOutline(impl, item)) return id;
  impl.Outlines.push_back(item);
  const auto id = int32_t(impl.Outlines.size());
  if (item.isIndirect()) impl.OutlineIDs[item.getObjGen()] = id;
  return id;
}

QPDFObjectHandle OutlineOf(TPdfDocument::TImpl& impl, int32_t id) {
  return id >= 1 && size_t(id) <= impl.Outlines.size() ? impl.Outlines[size_t(id - 1)] : QPDFObjectHandle::newNull();
}

}  // namespace

// The whole tree in one walk, item by item in the order met (each item's
// first child, then its next sibling), so that the calling program,
// told the tree once, knows every ID this document gives, the new ones
// included. Within the walk's bounds: a damaged tree (a loop, a title of
// megabytes) lists what it met before them.
void TPdfDocument::WalkOutlines() {
  if (FImpl->OutlinesWalked) return;
  FImpl->OutlinesWalked = true;
  try {
    QPDFObjectHandle outlines = FImpl->Document->getRoot().getKey("/Outlines");
    if (!outlines.isDictionary()) return;
    uint64_t titleBytes = 0;
    auto take = [&](QPDFObjectHandle item) {
      if (!item.isDictionary() || FindOutline(*FImpl, item) != 0 ||
          FImpl->Outlines.size() >= pdflimits::kMaxOutlinesWalked)
        return false;
      QPDFObjectHandle title = item.getKey("/Title");
      titleBytes += title.isString() ? title.getUTF8Value().size() : 0;
      if (titleBytes > pdflimits::kMaxOutlineTitleBytes) return false;
      RegisterOutline(*FImpl, item);
      return true;
    };
    if (!take(outlines.getKey("/First"))) return;
    for (size_t i = 0; i < FImpl->Outlines.size(); ++i) {
      QPDFObjectHandle item = FImpl->Outlines[i];
      take(item.getKey("/First"));
      take(item.getKey("/Next"));
    }
  } catch (const std::exception&) {
    // What the walk met before a damaged object stays numbered.
  }
}

int32_t TPdfDocument::OutlineCount() {
  WalkOutlines();
  return int32_t(FImpl->Outlines.size());
}

int32_t TPdfDocument::GetFirstOutline() {
  WalkOutlines();
  try {
    QPDFObjectHandle outlines = FImpl->Document->getRoot().getKey("/Outlines");
    return outlines.isDictionary() ? FindOutline(*FImpl, outlines.getKey("/First")) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t TPdfDocument::GetFirstChildOutline(int32_t OutlineID) {
  WalkOutlines();
  QPDFObjectHandle item = OutlineOf(*FImpl, OutlineID);
  return item.isDictionary() ? FindOutline(*FImpl, item.getKey("/First")) : 0;
}

int32_t TPdfDocument::GetNextOutline(int32_t OutlineID) {
  WalkOutlines();
  QPDFObjectHandle item = OutlineOf(*FImpl, OutlineID);
  return item.isDictionary() ? FindOutline(*FImpl, item.getKey("/Next")) : 0;
}

std::string TPdfDocument::OutlineTitle(int32_t OutlineID) {
  WalkOutlines();
  QPDFObjectHandle item = OutlineOf(*FImpl, OutlineID);
  QPDFObjectHandle title = item.isDictionary() ? item.getKey("/Title") : QPDFObjectHandle::newNull();
  return title.isString() ? title.getUTF8Value() : std::string();
}

int32_t TPdfDocument::NewOutline(int32_t Parent, const std::string& Title, int32_t DestPage, double DestPosition) {
  if (DestPage < 1 || DestPage > PageCount()) return Fail(pdfErrNoSelection);
  WalkOutlines();
  try {
    QPDF& pdf = *FImpl->Document;
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    if (!outlines.isDictionary()) {
      outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      outlines.replaceKey("/Type", Name("/Outlines"));
      root.replaceKey("/Outlines", outlines);
    }
    QPDFObjectHandle parent = Parent == 0 ? outlines : OutlineOf(*FImpl, Parent);
    if (!parent.isDictionary()) return Fail(pdfErrNoSelection);
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(Title));
    item.replaceKey("/Parent", parent);
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({FImpl->Pages[size_t(DestPage - 1)], Name("/XYZ"), Integer(0),
                                                         Real(DestPosition), Integer(0)}));
    const std::vector<QPDFObjectHandle> children = Children(parent);
    if (children.empty()) {
      parent.replaceKey("/First", item);
    } else {
      QPDFObjectHandle last = children.back();
      last.replaceKey("/Next", item);
      item.replaceKey("/Prev", last);
    }
    parent.replaceKey("/Last", item);
    std::set<QPDFObjGen> seen;
    outlines.replaceKey("/Count", Integer(FixCounts(outlines, seen, 0)));
    Succeed();
    return RegisterOutline(*FImpl, item);
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
}

int32_t TPdfDocument::SetOutlineStyle(int32_t OutlineID, int32_t Italic, int32_t Bold) {
  WalkOutlines();
  QPDFObjectHandle item = OutlineOf(*FImpl, OutlineID);
  if (!item.isDictionary()) return Fail(pdfErrNoSelection);
  item.replaceKey("/F", Integer((Italic != 0 ? 1 : 0) | (Bold != 0 ? 2 : 0)));
  return Succeed();
}

int32_t TPdfDocument::SetOutlineColor(int32_t OutlineID, double Red, double Green, double Blue) {
  WalkOutlines();
  QPDFObjectHandle item = OutlineOf(*FImpl, OutlineID);
  if (!item.isDictionary()) return Fail(pdfErrNoSelection);
  auto unit = [](double v) { return Real(std::clamp(v == v ? v : 0.0, 0.0, 1.0)); };
  item.replaceKey("/C", QPDFObjectHandle::newArray({unit(Red), unit(Green), unit(Blue)}));
  return Succeed();
}

int32_t TPdfDocument::SetInformation(int32_t Key, const std::string& Text) {
  if (Key < 1 || Key > 6) return Fail(kErrInfoKey);
  try {
    QPDFObjectHandle info = InfoDictionary(*FImpl->Document);
    // An empty text says nothing; in PDF/A an entry would need an XMP twin.
    if (Text.empty())
      info.removeKey(kInfoKeys[Key]);
    else
      info.replaceKey(kInfoKeys[Key], QPDFObjectHandle::newUnicodeString(Text));
    return Succeed();
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
}

int32_t TPdfDocument::SetDocumentMetadata(const std::string& XMP) {
  try {
    SetMetadata(*FImpl->Document, XMP);
    return Succeed();
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
}

int32_t TPdfDocument::SaveToString(std::string& Written) {
  Written.clear();
  try {
    QPDF& pdf = *FImpl->Document;
    if (FPDFAMode == 2) MakePdfA(pdf);
    // Note 4: the metadata packet goes out decoded, as the writer would
    // write it, only when it decodes within the reader's budget.
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (metadata.isStream() && !metadata.getDict().getKey("/Filter").isNull()) {
      Succeed();
      const std::string xmp = GetDocumentMetadata();
      if (FLastErrorCode == 0)
        metadata.replaceStreamData(xmp, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      else
        metadata.setFilterOnWrite(false);
    }
    // Note 4: every other stream with a filter is copied as it is stored.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
      if (!object.isStream()) continue;
      QPDFObjectHandle filter = object.getDict().getKey("/Filter");
      if (filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0)) object.setFilterOnWrite(false);
    }
    // Straight into the caller's string: a document of many pages is held
    // once, not once by the writer's buffer and again by each copy of it.
    Pl_String into("written document", nullptr, Written);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&into);
    if (FObjectStreams) writer.setObjectStreamMode(qpdf_o_generate);
    // Written in the clear: a document read with its password is written
    // without one, as a new document is.
    writer.setPreserveEncryption(false);
    if (FDeterministicID && !pdf.getTrailer().hasKey("/ID")) writer.setDeterministicID(true);
    if (FPDFAMode == 2) {
      writer.setNewlineBeforeEndstream(true);  // PDF/A wants an end of line before every endstream
      // PDF/A-2 rests on PDF 1.7 and no later.
      if (pdf.getPDFVersion() > "1.7" || pdf.getExtensionLevel() > 0) writer.forcePDFVersion("1.7");
    }
    writer.write();
  } catch (const QPDFExc& e) {
    Written.clear();
    return Fail(e.getErrorCode() == qpdf_e_password ? pdfErrPassword : pdfErrDamaged, e.getMessageDetail());
  } catch (const std::exception& e) {
    Written.clear();
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

int32_t TPdfDocument::SaveToStream(TStream& Stream) {
  std::string written;
  if (SaveToString(written) != 1) return 0;
  try {
    Stream.WriteBuffer(written.data(), int64_t(written.size()));
  } catch (const std::exception& e) {
    return Fail(kErrOpenOutput, e.what());
  }
  return Succeed();
}

}  // namespace newvcl32
