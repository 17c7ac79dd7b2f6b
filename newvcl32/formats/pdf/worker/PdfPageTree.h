// The page tree read for the opening's checks and page count without qpdf
// parsing the pages (formats/pdf/worker/page_tree.cpp). qpdf parses a whole
// object stream, every value of it an object of its own, to give one object
// of it: a document of thousands of pages in object streams cost its
// opening about all of its objects. The page tree's nodes and pages are read
// here from the object streams' data as far as they are written plainly;
// anything else (an uncompressed object, a name spelt with #, a comment, a
// value qpdf would warn about) is left to qpdf, object by object, so that
// what the walk sees of each object is what qpdf makes of it.
//
//   TTreeKid         an entry of a node's /Kids: a reference, or a direct object
//   TTreeObject      what the walk needs of one object: a dictionary or not,
//                    its /Kids, /Type and whether it names a /Parent
//   TPageTreeReader  objects read from their object streams' data (the
//                    pages' kept from the opening's count of the streams,
//                    others decoded again), by qpdf otherwise
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace newvcl32 {
namespace pdflimits {

struct TTreeKid {
  QPDFObjGen Id;             // indirect: a reference to the object Id
  QPDFObjectHandle Direct;   // otherwise the direct object itself
};

struct TTreeObject {
  bool Dictionary = false;
  bool HasKidsKey = false;  // a /Kids key, whatever its value
  bool KidsArray = false;   // /Kids is an array: Kids its entries
  bool HasParent = false;
  std::string Type;         // the /Type name ("/Pages"), empty for none or not a name
  std::vector<TTreeKid> Kids;

  // As qpdf gives Object: the kids' references are kept unresolved.
  static TTreeObject FromHandle(QPDFObjectHandle Object);
};

class TPageTreeReader {
public:
  // Table is the document's cross-reference table as qpdf read it.
  TPageTreeReader(QPDF& Document, const std::map<QPDFObjGen, QPDFXRefEntry>& Table);
  ~TPageTreeReader();
  TPageTreeReader(const TPageTreeReader&) = delete;
  TPageTreeReader& operator=(const TPageTreeReader&) = delete;

  // Object stream Number's data as its whole decoding gave it (Stream is
  // the stream; the caller keeps no stream of more than kHeldBytes): the
  // objects of it whose text names a /Page are kept, up to kKeptBytes of
  // them in all, for the walk to read without decoding the stream again.
  void KeepPageObjects(int Number, QPDFObjectHandle Stream, const std::string& Data);
  // Object streams whose objects were not kept may be decoded again up to
  // Bytes in all; they are held up to kHeldBytes at a time, and one that
  // decodes to more is not. Beyond that qpdf reads the objects, as it
  // would have.
  void SetDecodeAllowance(uint64_t Bytes) { FAllowance = Bytes; }

  // The object Id, as qpdf would give it.
  TTreeObject Read(QPDFObjGen Id);

  uint64_t ReadFromStreams = 0;  // objects read here from their streams' data
  uint64_t ReadByQpdf = 0;       // objects handed to qpdf
  uint64_t Decoded = 0;          // bytes of object streams decoded again

  static constexpr uint64_t kHeldBytes = uint64_t(8) << 20;
  static constexpr uint64_t kKeptBytes = uint64_t(16) << 20;

private:
  struct TStream;
  struct TKept {
    int Stream;
    size_t Index;
    std::string Text;  // from its offset to the next object's
  };
  bool ReadFromStream(QPDFObjGen Id, TTreeObject& Out);
  TStream* Stream(int Number);

  QPDF& FDocument;
  const std::map<QPDFObjGen, QPDFXRefEntry>& FTable;
  uint64_t FAllowance = 0, FHeld = 0, FKeptBytes = 0;
  bool FEncrypted;
  std::map<int, std::unique_ptr<TStream>> FStreams;
  std::map<int, TKept> FKept;
};

}  // namespace pdflimits
}  // namespace newvcl32
