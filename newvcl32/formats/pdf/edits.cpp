// The package of edits a TPdfComponent hands its worker (formats/pdf/PdfEdits.h).
//
//   Pack, Unpack   little-endian fields as the machine holds them (the
//                  worker runs on the same machine), lengths checked
#include "formats/pdf/PdfEdits.h"

#include <cstring>
#include <stdexcept>

namespace newvcl32 {
namespace pdfedits {

namespace {

// Writes a list of edits, with the base document's bytes, into one string and reads it back. Both
// directions go through the fields in the same order, without tags or padding, so a change to one
// in Pack needs the same change in Unpack and in kEditHead.
constexpr uint32_t kMagic = 0x54444550;  // "PEDT"

// Copies the value's own bytes, so T must be a plain number whose width matches the Get that reads
// it.
template <typename T>
void Put(std::string& Out, const T& Value) {
  Out.append(reinterpret_cast<const char*>(&Value), sizeof Value);
}

class TReader {
public:
  TReader(const char* Bytes, size_t Size) : FAt(Bytes), FLeft(Size) {}
  template <typename T>
  T Get() {
    T value;
    // Copied, not cast, because texts of any length leave later fields unaligned.
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  // The pointer leads into the caller's buffer and lasts only as long as it does.
  const char* Take(uint64_t Bytes) {
    if (Bytes > FLeft) throw std::runtime_error("The package of edits is cut short");
    const char* at = FAt;
    FAt += Bytes;
    FLeft -= size_t(Bytes);
    return at;
  }
  size_t Left() const { return FLeft; }

private:
  const char* FAt;
  size_t FLeft;
};

// Op, page, ID, flags, numbers and the text's length: the least an edit takes.
constexpr size_t kEditHead = 4 * 4 + 4 * 8 + 8;

}  // namespace

std::string Pack(bool Loaded, const std::string& Base, int32_t PdfAMode, const std::vector<TEdit>& Edits) {
  // The fixed fields take 20 bytes before the base and 8 after it, so 32 covers them; this only
  // sizes the reservation.
  size_t size = 32 + Base.size();
  for (const TEdit& e : Edits) size += kEditHead + e.Text.size();
  std::string out;
  out.reserve(size);
  Put(out, kMagic);
  Put(out, uint32_t(Loaded ? 1 : 0));
  Put(out, PdfAMode);
  Put(out, uint64_t(Base.size()));
  out += Base;
  Put(out, uint64_t(Edits.size()));
  for (const TEdit& e : Edits) {
    Put(out, e.Op);
    Put(out, e.Page);
    Put(out, e.Id);
    Put(out, e.Flags);
    for (double n : e.Numbers) Put(out, n);
    Put(out, uint64_t(e.Text.size()));
    out += e.Text;
  }
  return out;
}

TPackage Unpack(const char* Bytes, size_t Size) {
  TReader in(Bytes, Size);
  TPackage p;
  if (in.Get<uint32_t>() != kMagic) throw std::runtime_error("The package of edits is not one");
  p.Loaded = in.Get<uint32_t>() != 0;
  p.PdfAMode = in.Get<int32_t>();
  p.BaseBytes = size_t(in.Get<uint64_t>());
  p.Base = in.Take(p.BaseBytes);
  const uint64_t count = in.Get<uint64_t>();
  // Checked before the resize, so a false count cannot demand huge memory: at 56 bytes an edit,
  // 560 bytes left allow 10. Dividing avoids the overflow a multiplication could have.
  if (count > in.Left() / kEditHead) throw std::runtime_error("The package of edits is cut short");
  p.Edits.resize(size_t(count));
  for (TEdit& e : p.Edits) {
    e.Op = in.Get<uint32_t>();
    e.Page = in.Get<int32_t>();
    e.Id = in.Get<int32_t>();
    e.Flags = in.Get<int32_t>();
    for (double& n : e.Numbers) n = in.Get<double>();
    const uint64_t text = in.Get<uint64_t>();
    const char* at = in.Take(text);
    e.Text.assign(at, size_t(text));
  }
  if (in.Left() != 0) throw std::runtime_error("The package of edits has bytes beyond its edits");
  return p;
}

}  // namespace pdfedits
}  // namespace newvcl32
