// A document written back as qpdf read it (formats/pdf/worker/PdfAsRead.h): two
// readers of the same file may disagree where it is damaged or ambiguous
// (a number with a byte glued to it, a stream whose end is missing); once
// qpdf has written its reading as a clean file, every later reader parses
// that reading and nothing else.
//
//   WrittenAsRead   QPDFWriter into a string, streams as stored
//   IsNamedCategory, AddNames   the resources content names
//   TPageCopy, WrittenForPage   one page and what it uses, each stream as
//                   the checks before drawing read it
#include "formats/pdf/worker/PdfAsRead.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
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

// The categories of a resource dictionary whose entries content names
// ("/F1 12 Tf", "/Im0 Do", "/GS0 gs", "/CS0 cs", "/P0 scn", "/Sh0 sh",
// "/OC /MC0 BDC"): the copy holds the entries its content names, not the
// whole list a document may share among all its pages.
bool IsNamedCategory(const std::string& Key) {
  return Key == "/Font" || Key == "/XObject" || Key == "/ExtGState" || Key == "/ColorSpace" || Key == "/Pattern" ||
         Key == "/Shading" || Key == "/Properties";
}

// Every name Content spells (a superset of what it names as resources: a
// name in a string or an operand counts too), as qpdf reads a name: each #xx
// its byte.
void AddNames(const std::string& Content, std::set<std::string>& Names) {
  auto delimits = [](unsigned char c) {
    return c <= ' ' || c == '/' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '%' || c == 127;
  };
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  const size_t n = Content.size();
  for (size_t at = Content.find('/'); at != std::string::npos; at = Content.find('/', at)) {
    std::string name = "/";
    ++at;
    while (at < n && !delimits(static_cast<unsigned char>(Content[at]))) {
      if (Content[at] == '#' && at + 2 < n && hex(Content[at + 1]) >= 0 && hex(Content[at + 2]) >= 0) {
        name += char(hex(Content[at + 1]) * 16 + hex(Content[at + 2]));
        at += 3;
      } else {
        name += Content[at++];
      }
    }
    Names.insert(std::move(name));
  }
}

// The keys that name a stream's filters or their parameters, to any reader.
bool NamesFilters(const std::string& Key) {
  return Key == "/Filter" || Key == "/DecodeParms" || Key == "/F" || Key == "/DP" || Key == "/FFilter" ||
         Key == "/FDecodeParms" || Key == "/DL";
}

// One page of a document and what it uses, written as a document of its
// own: a catalog holding the page's tree of one page (its inherited
// attributes its own) and the catalog's entries poppler draws by (the
// form's, the optional content's), and every object they reach but the
// document's other pages, its page tree and its catalog, whatever key names
// them (a destination naming another page names the copy's one page);
// of a resource dictionary, only the entries its content names (a list
// all pages share costs what the page uses). Streams are written as the checks before drawing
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
  TPageCopy(QPDF& Document, QPDFObjectHandle Page, int PageNumber)
      : FDocument(Document), FPage(Page), FPageNumber(PageNumber) {}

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
        Emit(object, written, true, KindOf(id));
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
  // An object to follow: Scan when it is content drawn (the page's, a
  // glyph procedure's) whatever its dictionary says; Resources when it is a
  // resource dictionary.
  struct TTodo {
    QPDFObjectHandle Object;
    bool Scan = false, Resources = false;
  };

  QPDF& FDocument;
  QPDFObjectHandle FPage;
  int FPageNumber;  // from 1; 0 when not known
  // The page's annotations; the form fields above its widgets, and the
  // form's top fields among them.
  std::set<QPDFObjGen> FPageAnnots, FFieldChain, FFieldRootIds;
  std::vector<QPDFObjectHandle> FFieldRoots;
  std::map<QPDFObjGen, uint64_t> FContentBytes;  // each content stream's decoded size
  std::map<QPDFObjGen, QPDFObjectHandle> FObjects;  // indirect objects written, by number
  std::set<QPDFObjGen> FGlobals;                     // JBIG2 globals of the images written
  std::map<QPDFObjGen, int> FNumbers;                // the numbers of FObjects in the copy
  std::set<QPDFObjGen> FPages, FLeftOut;             // the document's other pages; its tree and catalog
  std::vector<TTodo> FTodo;                          // what Collect has yet to follow
  // Names the copy's content spells (FAllNames: any, as one could not be
  // read), the streams read for them, the categories of resource
  // dictionaries met and those written as objects of their own, the
  // resource dictionaries written so.
  std::set<std::string> FNames;
  bool FAllNames = false;
  std::set<QPDFObjGen> FScanned, FCategoryIds, FResourceIds;
  std::vector<QPDFObjectHandle> FCategories;
  pdflimits::TBudget FScanBudget{0, pdflimits::kMaxContentBytes + pdflimits::kMaxPageDecodedBytes};
  // What the streams that are not images may decode to here together: the
  // checks held the page's to less; what they did not read is written
  // empty beyond it.
  pdflimits::TBudget FDecoded{0, pdflimits::kMaxContentBytes + pdflimits::kMaxPageDecodedBytes};

  static const char* const kInherited[4];
  static bool IsInherited(const std::string& Key) {
    return std::find(std::begin(kInherited), std::end(kInherited), Key) != std::end(kInherited);
  }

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

  // The catalog of the copy: the document's optional content, and its form
  // with the fields of the page's widgets only.
  QPDFObjectHandle CatalogDictionary() {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    QPDFObjectHandle root = FDocument.getRoot();
    if (!root.isDictionary()) return dict;
    if (!root.getKey("/OCProperties").isNull()) dict.replaceKey("/OCProperties", root.getKey("/OCProperties"));
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isDictionary()) {
      QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
      for (const std::string& key : form.getKeys())
        if (!LeavesFormOut(key)) copy.replaceKey(key, form.getKey(key));
      QPDFObjectHandle fields = QPDFObjectHandle::newArray();
      for (const QPDFObjectHandle& field : FFieldRoots) fields.appendItem(field);
      copy.replaceKey("/Fields", fields);
      dict.replaceKey("/AcroForm", copy);
    }
    return dict;
  }

  // A key of the form the copy does without: its fields (those of the
  // page's widgets stand instead), the order of its calculations (which
  // names fields of every page) and its XML form, which poppler does not
  // draw.
  static bool LeavesFormOut(const std::string& Key) { return Key == "/Fields" || Key == "/CO" || Key == "/XFA"; }

  std::string Named() const { return FPageNumber > 0 ? "Page " + std::to_string(FPageNumber) : "The page"; }

  // The page's annotations, counted, and the fields above its widgets, up
  // to the form's top fields, each level counted: iterated, never by
  // recursion, as a file may nest them as deep as it likes.
  void MarkFields() {
    QPDFObjectHandle annots = FPage.getKey("/Annots");
    if (!annots.isArray()) return;
    pdflimits::CheckAnnotationCount(FPage, Named());
    const int n = annots.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      if (!annot.isIndirect() || !annot.isDictionary()) continue;
      FPageAnnots.insert(annot.getObjGen());
      if (!annot.getKey("/Subtype").isNameAndEquals("/Widget")) continue;
      QPDFObjectHandle field = annot;
      bool known = false;
      for (size_t levels = 0;; ++levels) {
        QPDFObjectHandle parent = field.getKey("/Parent");
        if (!parent.isIndirect() || !parent.isDictionary() || LeftOut(parent)) break;
        if (levels >= pdflimits::kMaxCopiedFieldLevels)
          throw pdflimits::EPdfLimit(Named() + " draws a form field more than " +
                                     std::to_string(pdflimits::kMaxCopiedFieldLevels) + " levels deep");
        field = parent;
        if (!FFieldChain.insert(field.getObjGen()).second) {
          known = true;
          break;
        }
      }
      if (known || (field.getObjGen() == annot.getObjGen() && !annot.hasKey("/FT") && !annot.hasKey("/T")))
        continue;
      if (FFieldRootIds.insert(field.getObjGen()).second) FFieldRoots.push_back(field);
    }
  }

  // The page tree's own objects (its nodes and its pages, from the
  // catalog), the catalog and the page's own: none is drawn by the page
  // but the page itself, whatever key names them.
  void MarkPageTree() {
    for (const QPDFObjectHandle& page : FDocument.getAllPages())
      if (page.isIndirect()) FPages.insert(page.getObjGen());
    QPDFObjectHandle root = FDocument.getRoot();
    if (root.isIndirect()) FLeftOut.insert(root.getObjGen());
    std::vector<QPDFObjectHandle> nodes;
    if (root.isDictionary()) nodes.push_back(root.getKey("/Pages"));
    while (!nodes.empty()) {
      QPDFObjectHandle node = nodes.back();
      nodes.pop_back();
      if (!node.isIndirect() || !node.isDictionary() || FPages.count(node.getObjGen()) ||
          !FLeftOut.insert(node.getObjGen()).second)
        continue;
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray()) continue;
      for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) nodes.push_back(kids.getArrayItem(i));
    }
    FPages.erase(FPage.getObjGen());
  }

  bool LeftOut(const QPDFObjectHandle& Object) const {
    if (!Object.isIndirect()) return false;
    const QPDFObjGen id = Object.getObjGen();
    return FLeftOut.count(id) != 0 || FPages.count(id) != 0;
  }

  // Names Stream's content spells, added to FNames; a stream whose content
  // cannot be read names everything.
  void ScanNames(QPDFObjectHandle Stream) {
    if (FAllNames || !FScanned.insert(Stream.getObjGen()).second) return;
    std::string content;
    bool decoded = false;
    try {
      if (!pdfimages::DecodeAsDrawn(Stream, FScanBudget, &content, &decoded) || !decoded) return NameAll();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return NameAll();
    }
    FContentBytes[Stream.getObjGen()] = content.size();
    std::set<std::string> found;
    AddNames(content, found);
    for (const std::string& name : found)
      if (FNames.insert(name).second)
        for (QPDFObjectHandle& category : FCategories)
          if (category.hasKey(name)) FTodo.push_back({category.getKey(name)});
  }

  void NameAll() {
    if (FAllNames) return;
    FAllNames = true;
    for (QPDFObjectHandle& category : FCategories)
      for (const std::string& key : category.getKeys()) FTodo.push_back({category.getKey(key)});
  }

  // A category of a resource dictionary: the entries named so far followed,
  // the others when a name comes.
  void FollowCategory(QPDFObjectHandle Category) {
    if (!Category.isDictionary() || LeftOut(Category)) return;
    if (Category.isIndirect()) {
      if (!FObjects.emplace(Category.getObjGen(), Category).second) return;
      FCategoryIds.insert(Category.getObjGen());
    }
    FCategories.push_back(Category);
    for (const std::string& key : Category.getKeys())
      if (FAllNames || FNames.count(key)) FTodo.push_back({Category.getKey(key)});
  }

  // Content a stream of dictionary Dict draws: a form (an XObject, an
  // annotation's appearance, a soft mask's group) or a tiling pattern.
  static bool DrawsContent(QPDFObjectHandle Dict) {
    return Dict.getKey("/Subtype").isNameAndEquals("/Form") || Dict.getKey("/PatternType").isInteger() ||
           Dict.hasKey("/BBox");
  }

  // Every object the page and the catalog's entries kept reach.
  void Collect() {
    MarkPageTree();
    MarkFields();
    QPDFObjectHandle root = FDocument.getRoot();
    // The optional content first, its entries counted.
    if (root.isDictionary()) {
      FTodo.push_back({root.getKey("/OCProperties")});
      size_t entries = 0;
      Follow(&entries);
    }
    FObjects.emplace(FPage.getObjGen(), FPage);
    QPDFPageObjectHelper helper(FPage);
    for (const std::string& key : FPage.getKeys())
      if (key != "/Parent" && key != "/Thumb" && key != "/B" && key != "/Resources" && !IsInherited(key))
        FTodo.push_back({FPage.getKey(key), key == "/Contents"});
    for (const char* key : kInherited)
      FTodo.push_back({helper.getAttribute(key, false), false, std::string(key) == "/Resources"});
    QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
    if (form.isDictionary())
      for (const std::string& key : form.getKeys())
        if (!LeavesFormOut(key)) FTodo.push_back({form.getKey(key)});
    for (const QPDFObjectHandle& field : FFieldRoots) FTodo.push_back({field});
    Follow();
    CountContent();
  }

  // The page's content as poppler runs it: each part as often as the page
  // names it.
  void CountContent() {
    QPDFObjectHandle contents = FPage.getKey("/Contents");
    if (!contents.isArray()) return;
    uint64_t bytes = 0;
    for (int i = 0, n = contents.getArrayNItems(); i < n; ++i) {
      QPDFObjectHandle part = contents.getArrayItem(i);
      auto found = part.isIndirect() ? FContentBytes.find(part.getObjGen()) : FContentBytes.end();
      if (found != FContentBytes.end()) bytes += found->second;
      if (bytes > pdflimits::kMaxContentBytes)
        throw pdflimits::EPdfLimit(Named() + " draws content of more than " +
                                   std::to_string(pdflimits::kMaxContentBytes >> 20) + " MiB");
    }
  }

  // Follows FTodo to its end; Entries, when given, counts the entries met
  // against kMaxCopiedOptionalContent.
  void Follow(size_t* Entries = nullptr) {
    auto count = [&](size_t More) {
      if (!Entries) return;
      *Entries += More;
      if (*Entries > pdflimits::kMaxCopiedOptionalContent)
        throw pdflimits::EPdfLimit(Named() + " names more than " +
                                   std::to_string(pdflimits::kMaxCopiedOptionalContent) +
                                   " entries of optional content");
    };
    while (!FTodo.empty()) {
      TTodo next = FTodo.back();
      FTodo.pop_back();
      QPDFObjectHandle o = next.Object;
      if (o.isIndirect()) {
        if (LeftOut(o)) continue;
        if (next.Resources) FResourceIds.insert(o.getObjGen());
        if (!FObjects.emplace(o.getObjGen(), o).second) continue;
      }
      QPDFObjectHandle container = o.isStream() ? o.getDict() : o;
      if (o.isStream()) {
        if (container.getKey("/Subtype").isNameAndEquals("/Image")) NoteGlobals(container);
        else if (next.Scan || DrawsContent(container)) ScanNames(o);
      }
      const bool field = o.isIndirect() && FFieldChain.count(o.getObjGen());
      if (container.isArray()) {
        count(size_t(container.getArrayNItems()));
        for (int i = container.getArrayNItems() - 1; i >= 0; --i) {
          QPDFObjectHandle item = container.getArrayItem(i);
          if (item.isIndirect() || item.isArray() || item.isDictionary())
            FTodo.push_back({item, next.Scan && !o.isStream()});
        }
      } else if (container.isDictionary()) {
        const std::set<std::string> keys = container.getKeys();
        count(keys.size());
        for (const std::string& key : keys) {
          QPDFObjectHandle item = container.getKey(key);
          if (!item.isIndirect() && !item.isArray() && !item.isDictionary()) continue;
          if (field && key == "/Kids") {
            // A field's other widgets and fields are other pages'.
            if (item.isArray())
              for (int i = 0, n = item.getArrayNItems(); i < n; ++i) {
                QPDFObjectHandle kid = item.getArrayItem(i);
                if (kid.isIndirect() && (FFieldChain.count(kid.getObjGen()) || FPageAnnots.count(kid.getObjGen())))
                  FTodo.push_back({kid});
              }
            continue;
          }
          if (next.Resources && IsNamedCategory(key)) FollowCategory(item);
          else FTodo.push_back({item, (next.Scan && !o.isStream()) || key == "/CharProcs", key == "/Resources"});
        }
      }
    }
  }

  // CharProcs holds glyph procedures: each is content.
  void NoteGlobals(QPDFObjectHandle Dict) {
    const pdfimages::TFilterChain chain = pdfimages::ReadFilters(Dict);
    QPDFObjectHandle parms = chain.LastParms();
    if (chain.Last() == "/JBIG2Decode" && parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream() &&
        parms.getKey("/JBIG2Globals").isIndirect())
      FGlobals.insert(parms.getKey("/JBIG2Globals").getObjGen());
  }

  // What a dictionary written is: a resource dictionary, or a category of
  // one, whose entries are those its content names.
  enum TKind { kPlain, kResources, kCategory };

  TKind KindOf(QPDFObjGen Id) const {
    return FResourceIds.count(Id) ? kResources : FCategoryIds.count(Id) ? kCategory : kPlain;
  }

  // Object written as qpdf unparses it, but for the objects it names: each
  // by its number in the copy; another page as the first item of a
  // destination by its number, 0 (the copy's one page, which poppler
  // accepts without complaint); null when the copy does not hold it (the
  // page tree, an object not drawn). Top: Object is the one written there,
  // not named.
  void Emit(QPDFObjectHandle Object, std::string& Out, bool Top = false, TKind Kind = kPlain) {
    if (!Top && Object.isIndirect()) {
      auto found = FNumbers.find(Object.getObjGen());
      Out += found == FNumbers.end() ? "null" : std::to_string(found->second) + " 0 R";
    } else if (Object.isArray()) {
      Out += "[";
      const int n = Object.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        Out += ' ';
        QPDFObjectHandle item = Object.getArrayItem(i);
        if (i == 0 && item.isIndirect() && FPages.count(item.getObjGen())) Out += '0';
        else Emit(item, Out);
      }
      Out += " ]";
    } else if (Object.isDictionary()) {
      Out += Closed(Object, " ", Kind);
    } else {
      Out += Top ? Object.unparseResolved() : Object.unparse();
    }
  }

  // Dict's entries (Emit) with the entries Extra, which name the copy's own
  // objects, before its close; of a category, those named.
  std::string Closed(QPDFObjectHandle Dict, const std::string& Extra, TKind Kind = kPlain) {
    std::string out = "<<";
    const bool field = Dict.isIndirect() && FFieldChain.count(Dict.getObjGen());
    for (const std::string& key : Dict.getKeys()) {
      if (Kind == kCategory && !FAllNames && !FNames.count(key)) continue;
      out += ' ' + QPDFObjectHandle::newName(key).unparse() + ' ';
      if (field && key == "/Kids" && Dict.getKey(key).isArray()) {
        // Of a field's kids, those the copy holds.
        QPDFObjectHandle kids = Dict.getKey(key);
        out += '[';
        for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) {
          QPDFObjectHandle kid = kids.getArrayItem(i);
          auto found = kid.isIndirect() ? FNumbers.find(kid.getObjGen()) : FNumbers.end();
          if (found != FNumbers.end()) out += ' ' + std::to_string(found->second) + " 0 R";
        }
        out += " ]";
        continue;
      }
      Emit(Dict.getKey(key), out, false,
           Kind == kResources && IsNamedCategory(key) ? kCategory : key == "/Resources" ? kResources : kPlain);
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

std::string WrittenForPage(QPDF& Document, QPDFObjectHandle Page, int PageNumber) {
  return TPageCopy(Document, Page, PageNumber).Write();
}

}  // namespace pdfasread
}  // namespace newvcl32
