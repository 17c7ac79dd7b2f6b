// A document written as qpdf read it (formats/pdf/PdfAsRead.h).
//
//   WrittenAsRead
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include "formats/pdf/PdfAsRead.h"

namespace newvcl32 {
namespace pdfasread {

std::string WrittenAsRead(QPDF& Document) {
  // The writer would decode a metadata packet, however large, to write it
  // in the clear.
  for (QPDFObjectHandle object : Document.getAllObjects())
    if (object.isStream()) object.setFilterOnWrite(false);
  QPDFWriter writer(Document);
  writer.setOutputMemory();
  // Nothing left for the next reader to decompress or repair, and nothing
  // decoded here: the streams go out as they are stored.
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.setPreserveEncryption(false);
  writer.setLinearization(false);
  // The same document written twice is the same bytes.
  writer.setDeterministicID(true);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace pdfasread
}  // namespace newvcl32
