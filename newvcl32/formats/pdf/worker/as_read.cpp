// A document written back as qpdf read it (formats/pdf/worker/PdfAsRead.h): two
// readers of the same file may disagree where it is damaged or ambiguous
// (a number with a byte glued to it, a stream whose end is missing); once
// qpdf has written its reading as a clean file, every later reader parses
// that reading and nothing else.
//
//   WrittenAsRead   QPDFWriter into a string, streams as stored
//   WrittenForDrawing        what the catalog reaches, written as qpdf's
//                   writer would, reading nothing else
#include "formats/pdf/worker/PdfAsRead.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFWriter.hh>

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

std::string WrittenForDrawing(QPDF& Document) {
  // Every object the catalog reaches, each read once, and nothing else: the
  // information is read by no drawing, and qpdf's own writer would read
  // every object its cross-reference table lists first (an object stream of
  // integers made into gigabytes of objects, an offset that has the whole
  // file searched and every object found there read).
  QPDFObjectHandle trailer = Document.getTrailer();
  QPDFObjectHandle root = trailer.getKey("/Root");
  std::map<QPDFObjGen, QPDFObjectHandle> objects;
  std::vector<QPDFObjectHandle> todo = {root};
  while (!todo.empty()) {
    QPDFObjectHandle o = todo.back();
    todo.pop_back();
    if (o.isIndirect() && !objects.emplace(o.getObjGen(), o).second) continue;
    QPDFObjectHandle container = o.isStream() ? o.getDict() : o;
    if (container.isArray()) {
      for (int i = container.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = container.getArrayItem(i);
        if (item.isIndirect() || item.isArray() || item.isDictionary()) todo.push_back(item);
      }
    } else if (container.isDictionary()) {
      for (const std::string& key : container.getKeys()) {
        QPDFObjectHandle item = container.getKey(key);
        if (item.isIndirect() || item.isArray() || item.isDictionary()) todo.push_back(item);
      }
    }
  }
  // Written as qpdf's writer writes a document it preserves: each object as
  // qpdf unparses it, streams as stored (decrypted), their lengths their
  // own, a fresh cross-reference table, no encryption.
  std::string written = "%PDF-" + Document.getPDFVersion() + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::pair<QPDFObjGen, size_t>> offsets;
  for (auto& [id, object] : objects) {
    offsets.emplace_back(id, written.size());
    written += std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " obj\n";
    if (object.isStream()) {
      std::string data;
      Pl_String into("stream data", nullptr, data);
      object.pipeStreamData(&into, 0, qpdf_dl_none, true, false);
      QPDFObjectHandle dict = object.getDict().shallowCopy();
      dict.replaceKey("/Length", QPDFObjectHandle::newInteger(int64_t(data.size())));
      written += dict.unparse() + "\nstream\n";
      written += data;
      written += "\nendstream";
    } else {
      written += object.unparseResolved();
    }
    written += "\nendobj\n";
  }
  const size_t xref = written.size();
  char row[32];
  written += "xref\n0 1\n0000000000 65535 f \n";
  for (const auto& [id, at] : offsets) {
    std::snprintf(row, sizeof row, "%010zu %05d n \n", at, id.getGen() & 0xFFFF);
    written += std::to_string(id.getObj()) + " 1\n" + row;
  }
  const int size = offsets.empty() ? 1 : offsets.back().first.getObj() + 1;
  written += "trailer\n<< /Size " + std::to_string(size) + " /Root " + root.unparse() + " >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
  return written;
}

}  // namespace pdfasread
}  // namespace newvcl32
