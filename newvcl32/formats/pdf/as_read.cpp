// A document written back as qpdf read it (formats/pdf/PdfAsRead.h): two
// readers of the same file may disagree where it is damaged or ambiguous
// (a number with a byte glued to it, a stream whose end is missing); once
// qpdf has written its reading as a clean file, every later reader parses
// that reading and nothing else.
//
//   WrittenAsRead   QPDFWriter into a string, streams as stored
#include "formats/pdf/PdfAsRead.h"

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFWriter.hh>

namespace newvcl32 {
namespace pdfasread {

std::string WrittenAsRead(QPDF& Document) {
  // The writer would decode a metadata packet, however large, to write it
  // in the clear.
  for (QPDFObjectHandle object : Document.getAllObjects())
    if (object.isStream()) object.setFilterOnWrite(false);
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

}  // namespace pdfasread
}  // namespace newvcl32
