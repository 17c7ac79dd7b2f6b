// A document written back as qpdf read it (formats/pdf/worker/PdfAsRead.h): two
// readers of the same file may disagree where it is damaged or ambiguous
// (a number with a byte glued to it, a stream whose end is missing); once
// qpdf has written its reading as a clean file, every later reader parses
// that reading and nothing else.
//
//   WrittenAsRead   QPDFWriter into a string, streams as stored
//   TPageCopy, WrittenForPage   one page and what it uses, each stream as
//                   the checks before drawing read it
#include "formats/pdf/worker/PdfAsRead.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "formats/pdf/worker/PdfImages.h"

namespace newvcl32 {
namespace pdfasread {

namespace {

std::string Written(QPDF& Document) {
  // Straight into the string: one copy of the file in memory, not two.
  std::string written;
  Pl_String into("written as read", nullptr, written);
  QPDFWriter writer(Document);
  writer.setOutputPipeline(&into);
  // Every object at top level: object streams would leave decoding to the
  // next reader, which may decode them differently.
  writer.setObjectStreamMode(qpdf_o_disable);
  // Stream data copied as stored: no filter undone or added, so the writing
  // costs no decoding and the next reader decodes what qpdf would.
  writer.setStreamDataMode(qpdf_s_preserve);
  // Strings and streams decrypted: the next reader needs no password.
  writer.setPreserveEncryption(false);
  writer.setLinearization(false);
  // The same document written twice is the same bytes.
  writer.setDeterministicID(true);
  writer.write();
  return written;
}

}  // namespace

std::string WrittenAsRead(QPDF& Document) {
  // The writer would decode a metadata packet, however large, to write it
  // in the clear.
  for (QPDFObjectHandle object : Document.getAllObjects())
    if (object.isStream()) object.setFilterOnWrite(false);
  return Written(Document);
}

namespace {

// Keys by which a page's objects lead to the rest of the document (its
// page tree, other pages, outlines, actions), not to what it draws: the
// checks before drawing do not follow them, and the page's copy does not
// hold what they lead to.
bool LeadsAway(const std::string& Key) {
  return Key == "/Parent" || Key == "/P" || Key == "/Dest" || Key == "/A" || Key == "/Next" || Key == "/Prev" ||
         Key == "/First" || Key == "/Last";
}

// The keys that name a stream's filters or their parameters, to any reader.
bool NamesFilters(const std::string& Key) {
  return Key == "/Filter" || Key == "/DecodeParms" || Key == "/F" || Key == "/DP" || Key == "/FFilter" ||
         Key == "/FDecodeParms" || Key == "/DL";
}

// One page of a document and what it uses, written as a document of its
// own: a catalog holding the page's tree of one page (its inherited
// attributes its own) and the catalog's entries poppler draws by (the
// form's, the optional content's), and every object they reach but by the
// keys that lead away. Streams are written as the checks before drawing
// read them (formats/pdf/worker/drawing_checks.cpp):
//   - an image's data as stored, with the filter chain ReadFilters reads
//     (the checks of its picture's coding read that chain), spelled as one
//     array of filters and one of parameters of the same length, so that
//     poppler pairs them alike;
//   - a JBIG2 image's globals decoded as the checks decode them;
//   - any other stream as stored where qpdf and poppler read its filters
//     alike, else decoded as poppler reads them (DecodeAsDrawn), the walk
//     of its content reading the same; data no generic filter undoes is
//     written empty, as the checks read no content from it.
// Every other key naming a filter is dropped. Each object is read once,
// and nothing else is read: qpdf's own writer would read every object its
// cross-reference table lists (an object stream of integers made into
// gigabytes of objects, an offset that has the whole file searched).
class TPageCopy {
public:
  TPageCopy(QPDF& Document, QPDFObjectHandle Page) : FDocument(Document), FPage(Page) {}

  std::string Write() {
    Collect();
    // Numbered afresh from 1, in the order read: the cross-reference table
    // is one section without a gap (poppler searches the whole copy for an
    // object a table with gaps leaves out), as long as the page's objects
    // are many, whatever their numbers in the document.
    int number = 0;
    for (auto& [id, object] : FObjects) FNumbers[id] = ++number;
    const int catalog = number + 1, tree = number + 2;
    std::string written = "%PDF-" + FDocument.getPDFVersion() + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    auto begin = [&] {
      offsets.push_back(written.size());
      written += std::to_string(offsets.size()) + " 0 obj\n";
    };
    for (auto& [id, object] : FObjects) {
      begin();
      if (id == FPage.getObjGen()) {
        written += Closed(PageDictionary(), " /Parent " + std::to_string(tree) + " 0 R ");
      } else if (object.isStream()) {
        WriteStream(object, written);
      } else {
        Emit(object, written, true);
      }
      written += "\nendobj\n";
    }
    begin();
    written += Closed(CatalogDictionary(), " /Pages " + std::to_string(tree) + " 0 R ") + "\nendobj\n";
    begin();
    written += "<< /Type /Pages /Kids [ " + std::to_string(FNumbers[FPage.getObjGen()]) +
               " 0 R ] /Count 1 >>\nendobj\n";
    const size_t xref = written.size();
    char row[32];
    written += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
      std::snprintf(row, sizeof row, "%010zu 00000 n \n", at);
      written += row;
    }
    written += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root " + std::to_string(catalog) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return written;
  }

private:
  QPDF& FDocument;
  QPDFObjectHandle FPage;
  std::map<QPDFObjGen, QPDFObjectHandle> FObjects;  // indirect objects written, by number
  std::set<QPDFObjGen> FGlobals;                     // JBIG2 globals of the images written
  std::map<QPDFObjGen, int> FNumbers;                // the numbers of FObjects in the copy
  // What the streams that are not images may decode to here together: the
  // checks held the page's to less; what they did not read is written
  // empty beyond it.
  pdflimits::TBudget FDecoded{0, pdflimits::kMaxContentBytes + pdflimits::kMaxPageDecodedBytes};

  static const char* const kInherited[4];

  // The page's own dictionary with what it inherits, in the tree of one.
  QPDFObjectHandle PageDictionary() {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const std::string& key : FPage.getKeys())
      if (key != "/Parent" && key != "/Thumb" && key != "/B") dict.replaceKey(key, FPage.getKey(key));
    QPDFPageObjectHelper helper(FPage);
    for (const char* key : kInherited) {
      if (dict.hasKey(key)) continue;
      QPDFObjectHandle value = helper.getAttribute(key, false);
      if (!value.isNull()) dict.replaceKey(key, value);
    }
    return dict;
  }

  QPDFObjectHandle CatalogDictionary() {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    QPDFObjectHandle root = FDocument.getRoot();
    for (const char* key : {"/AcroForm", "/OCProperties"})
      if (root.isDictionary() && !root.getKey(key).isNull()) dict.replaceKey(key, root.getKey(key));
    return dict;
  }

  // Every object the page and the catalog's entries kept reach.
  void Collect() {
    std::vector<QPDFObjectHandle> todo;
    FObjects.emplace(FPage.getObjGen(), FPage);
    QPDFPageObjectHelper helper(FPage);
    for (const std::string& key : FPage.getKeys())
      if (key != "/Parent" && key != "/Thumb" && key != "/B") todo.push_back(FPage.getKey(key));
    for (const char* key : kInherited) todo.push_back(helper.getAttribute(key, false));
    QPDFObjectHandle root = FDocument.getRoot();
    if (root.isDictionary())
      for (const char* key : {"/AcroForm", "/OCProperties"}) todo.push_back(root.getKey(key));
    while (!todo.empty()) {
      QPDFObjectHandle o = todo.back();
      todo.pop_back();
      if (o.isIndirect()) {
        // Another page, or a node of the page tree, is not the page's.
        if (o.isDictionary() && (o.getKey("/Type").isNameAndEquals("/Pages") ||
                                 o.getKey("/Type").isNameAndEquals("/Page") || o.hasKey("/Kids")) &&
            o.getObjGen() != FPage.getObjGen() && !o.hasKey("/FT") && !o.hasKey("/T"))
          continue;
        if (!FObjects.emplace(o.getObjGen(), o).second) continue;
      }
      QPDFObjectHandle container = o.isStream() ? o.getDict() : o;
      if (o.isStream() && container.getKey("/Subtype").isNameAndEquals("/Image")) NoteGlobals(container);
      if (container.isArray()) {
        for (int i = container.getArrayNItems() - 1; i >= 0; --i) {
          QPDFObjectHandle item = container.getArrayItem(i);
          if (item.isIndirect() || item.isArray() || item.isDictionary()) todo.push_back(item);
        }
      } else if (container.isDictionary()) {
        for (const std::string& key : container.getKeys()) {
          if (LeadsAway(key)) continue;
          QPDFObjectHandle item = container.getKey(key);
          if (item.isIndirect() || item.isArray() || item.isDictionary()) todo.push_back(item);
        }
      }
    }
  }

  void NoteGlobals(QPDFObjectHandle Dict) {
    const pdfimages::TFilterChain chain = pdfimages::ReadFilters(Dict);
    QPDFObjectHandle parms = chain.LastParms();
    if (chain.Last() == "/JBIG2Decode" && parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream() &&
        parms.getKey("/JBIG2Globals").isIndirect())
      FGlobals.insert(parms.getKey("/JBIG2Globals").getObjGen());
  }

  // Object written as qpdf unparses it, but for the objects it names: each
  // by its number in the copy, or null when the copy does not hold it (a
  // page elsewhere, an outline, an action). Top: Object is the one written
  // there, not named.
  void Emit(QPDFObjectHandle Object, std::string& Out, bool Top = false) {
    if (!Top && Object.isIndirect()) {
      auto found = FNumbers.find(Object.getObjGen());
      Out += found == FNumbers.end() ? "null" : std::to_string(found->second) + " 0 R";
    } else if (Object.isArray()) {
      Out += "[";
      const int n = Object.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        Out += ' ';
        Emit(Object.getArrayItem(i), Out);
      }
      Out += " ]";
    } else if (Object.isDictionary()) {
      Out += Closed(Object, " ");
    } else {
      Out += Top ? Object.unparseResolved() : Object.unparse();
    }
  }

  // Dict's entries (Emit) with the entries Extra, which name the copy's own
  // objects, before its close.
  std::string Closed(QPDFObjectHandle Dict, const std::string& Extra) {
    std::string out = "<<";
    for (const std::string& key : Dict.getKeys()) {
      out += ' ' + QPDFObjectHandle::newName(key).unparse() + ' ';
      Emit(Dict.getKey(key), out);
    }
    return out + Extra + ">>";
  }

  // A stream's dictionary as written, without the keys naming filters.
  std::string Entries(QPDFObjectHandle Dict, const std::string& Extra) {
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    for (const std::string& key : Dict.getKeys())
      if (!NamesFilters(key) && key != "/Length") copy.replaceKey(key, Dict.getKey(key));
    return Closed(copy, Extra);
  }

  void WriteStream(QPDFObjectHandle Stream, std::string& Written) {
    QPDFObjectHandle dict = Stream.getDict();
    std::string data, filters;
    try {
      Data(Stream, data, filters);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // What cannot be read is not drawn: the checks before drawing
      // refuse the page, or read nothing there either.
      data.clear();
      filters.clear();
    }
    Written += Entries(dict, filters + " /Length " + std::to_string(data.size()) + " ") + "\nstream\n";
    Written += data;
    Written += "\nendstream";
  }

  void Data(QPDFObjectHandle Stream, std::string& Out, std::string& Filters) {
    QPDFObjectHandle dict = Stream.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
      Stored(Stream, Out);
      const pdfimages::TFilterChain chain = pdfimages::ReadFilters(dict);
      if (chain.Filters.empty()) return;
      QPDFObjectHandle names = QPDFObjectHandle::newArray(), parms = QPDFObjectHandle::newArray();
      for (size_t i = 0; i < chain.Filters.size(); ++i) {
        names.appendItem(chain.Filters[i]);
        parms.appendItem(chain.Parms[i]);
      }
      Filters = " /Filter ";
      Emit(names, Filters);
      Filters += " /DecodeParms ";
      Emit(parms, Filters);
    } else if (FGlobals.count(Stream.getObjGen())) {
      pdfimages::DecodeGeneric(Stream, Out, pdflimits::kMaxEncodedImageBytes, true);
    } else if (pdfimages::FiltersReadAlike(dict)) {
      // A chain qpdf undoes as poppler does: handed on as stored, at the
      // cost of its stored bytes; one qpdf cannot undo, not at all.
      if (!Stream.pipeStreamData(nullptr, 0, qpdf_dl_specialized, true, false)) return;
      Stored(Stream, Out);
      QPDFObjectHandle filter = dict.getKey("/Filter"), parms = dict.getKey("/DecodeParms");
      if (!filter.isNull()) {
        Filters += " /Filter ";
        Emit(filter, Filters);
      }
      if (!parms.isNull()) {
        Filters += " /DecodeParms ";
        Emit(parms, Filters);
      }
    } else {
      bool decoded = false;
      std::string out;
      const uint64_t before = FDecoded.Used;
      if (pdfimages::DecodeAsDrawn(Stream, FDecoded, &out, &decoded) && decoded) Out.swap(out);
      else FDecoded.Used = before;
    }
  }

  static void Stored(QPDFObjectHandle Stream, std::string& Data) {
    Pl_String into("stream data", nullptr, Data);
    Stream.pipeStreamData(&into, 0, qpdf_dl_none, true, false);
  }
};

const char* const TPageCopy::kInherited[4] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

}  // namespace

std::string WrittenForPage(QPDF& Document, QPDFObjectHandle Page) { return TPageCopy(Document, Page).Write(); }

}  // namespace pdfasread
}  // namespace newvcl32
