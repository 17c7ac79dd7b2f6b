// Stream data through its generic filters, within a limit, and the keys of
// an image's dictionary, for the PDF component's reading half.
//
//   EncodedLimit         the bound of an image's coded data
//   TLimitedPipeline     output collected up to a limit
//   PipeGeneric, DecodeGeneric   data through the generic filters
//   FilterName, ReadFilters      an image's filter chain
//   DataBeforeLastFilter the data its picture decoder reads
//   IntKey, BoolKey      a key's value
#include <algorithm>
#include <memory>

#include <qpdf/Buffer.hh>

#include "formats/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

// Allows eight coded bytes per pixel, raised to the minimum for small images and then capped at
// the maximum. An image of 0 pixels still gets kMinEncodedImageBytes, provided that does not
// exceed the cap.
size_t EncodedLimit(uint64_t Pixels) {
  return size_t(std::min<uint64_t>(kMaxEncodedImageBytes, std::max<uint64_t>(kMinEncodedImageBytes, Pixels * 8)));
}

// Keeps the part that fits before throwing, so FOut ends up holding exactly FLimit bytes. With a
// limit of 10 and 8 bytes held, a write of 5 appends 2 and throws; a write of 2 fills it without
// throwing.
void TLimitedPipeline::write(unsigned char const* data, size_t len) {
  // FOut must never be longer than FLimit, or this unsigned subtraction wraps; DecodeGeneric
  // clears the string first.
  const size_t room = FLimit - FOut.size();
  FOut.append(reinterpret_cast<const char*>(data), std::min(len, room));
  if (len > room) {
    // Set before the throw because PipeGeneric swallows the exception, leaving this flag as the
    // only trace of the cut.
    Overflow = true;
    throw std::length_error("decoded data beyond its limit");
  }
}

void PipeGeneric(QPDFObjectHandle Stream, Pipeline& Pipe, uint64_t MaxRow, const std::function<bool()>& Enough) {
  // qpdf allocates a predictor's rows before it reads any data.
  pdflimits::CheckPredictors(Stream.getDict(), MaxRow);
  bool filtered = false;
  bool ok = false;
  try {
    ok = Stream.pipeStreamData(&Pipe, &filtered, 0, qpdf_dl_generalized, true, false);
  } catch (const std::length_error&) {
  }
  // Asked before the error checks: a pipeline that stopped by throwing leaves ok false, though the
  // caller has all it wanted.
  if (Enough()) return;
  if (!filtered) throw EPdfImageError("Unsupported image filter");
  if (!ok) throw EPdfImageError("Damaged image data");
}

// With Complete false, data beyond Limit is cut and the prefix kept in Out; with true it is
// refused.
void DecodeGeneric(QPDFObjectHandle Stream, std::string& Out, size_t Limit, bool Complete) {
  Out.clear();
  TLimitedPipeline pipe(Out, Limit);
  PipeGeneric(Stream, pipe, pdflimits::kMaxPredictorRow, [&] { return pipe.Overflow; });
  if (pipe.Overflow && Complete) throw EPdfImageError("Image data too large");
}

std::string FilterName(QPDFObjectHandle Name) {
  if (!Name.isName()) return std::string();
  const std::string n = Name.getName();
  static const std::map<std::string, std::string> kShort = {
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
      {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
      {"/DCT", "/DCTDecode"}};
  auto found = kShort.find(n);
  return found == kShort.end() ? n : found->second;
}

// Filters, Parms and Names stay the same length, with null for a missing parameter, so one index
// serves all three. Two filters without /DecodeParms give two nulls.
TFilterChain ReadFilters(QPDFObjectHandle Dict) {
  TFilterChain chain;
  QPDFObjectHandle filter = Dict.getKey("/Filter");
  QPDFObjectHandle parms = Dict.getKey("/DecodeParms");
  if (filter.isName()) {
    chain.Filters.push_back(filter);
    // A single filter name may still come with an array of parameters; its first entry is the one
    // that applies.
    chain.Parms.push_back(parms.isArray() ? (parms.getArrayNItems() > 0 ? parms.getArrayItem(0) : QPDFObjectHandle::newNull()) : parms);
  } else if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      chain.Filters.push_back(filter.getArrayItem(i));
      chain.Parms.push_back(parms.isArray() && i < parms.getArrayNItems() ? parms.getArrayItem(i)
                                                                          : QPDFObjectHandle::newNull());
    }
  }
  for (auto& f : chain.Filters) chain.Names.push_back(FilterName(f));
  return chain;
}

std::string DataBeforeLastFilter(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain, size_t Limit) {
  std::string out;
  // With one filter or none, the stored bytes are already what the last decoder reads.
  if (Chain.Filters.size() <= 1) {
    std::shared_ptr<Buffer> raw = Image.getRawStreamData();
    if (raw->getSize() > Limit) throw EPdfImageError("Image data too large");
    out.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    return out;
  }
  std::shared_ptr<Buffer> raw = Image.getRawStreamData();
  // A temporary stream carries the same raw bytes under all filters but the last. For
  // [/ASCII85Decode /DCTDecode] it names only /ASCII85Decode, so decoding it yields the JPEG data.
  QPDFObjectHandle scratch = QPDFObjectHandle::newStream(&Document);
  QPDFObjectHandle filters = QPDFObjectHandle::newArray();
  QPDFObjectHandle parms = QPDFObjectHandle::newArray();
  for (size_t i = 0; i + 1 < Chain.Filters.size(); ++i) {
    filters.appendItem(Chain.Filters[i]);
    parms.appendItem(Chain.Parms[i]);
  }
  scratch.replaceStreamData(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), filters,
                            parms);
  DecodeGeneric(scratch, out, Limit, true);
  return out;
}

int64_t IntKey(QPDFObjectHandle Dict, const char* Key, int64_t Default) {
  QPDFObjectHandle v = Dict.getKey(Key);
  if (v.isInteger()) return v.getIntValue();
  // The fraction is dropped: 12.9 gives 12.
  if (v.isReal()) return int64_t(v.getNumericValue());
  return Default;
}

bool BoolKey(QPDFObjectHandle Dict, const char* Key, bool Default) {
  QPDFObjectHandle v = Dict.getKey(Key);
  // Only a real boolean counts; an integer 1 gives Default.
  return v.isBool() ? v.getBoolValue() : Default;
}

}  // namespace pdfimages
}  // namespace newvcl32
