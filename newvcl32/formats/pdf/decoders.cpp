// Stream data through its generic filters, within a limit, and the keys of
// an image's dictionary, for the PDF component's reading half.
//
//   PipeGeneric, DecodeGeneric   data through the generic filters
//   FilterName, ReadFilters      an image's filter chain
//   DataBeforeLastFilter the data its picture decoder reads
//   TDataBeforeDecoder   that data counted against extraction's bound
//   BoolKey              a key's value
#include <algorithm>
#include <memory>

#include <qpdf/Buffer.hh>

#include "formats/pdf/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

// Pipes a stream through qpdf's generic filters under a limit, and gets at the data an image's
// last filter would read. ReadFilters turns a dictionary into a chain of parallel lists;
// DataBeforeLastFilter and TDataBeforeDecoder put that chain, less its last entry, on a scratch
// stream and decode it. The first returns the bytes by way of DecodeGeneric, while the second only
// tests their amount against a budget taken from the pixel count.
void PipeGeneric(QPDFObjectHandle Stream, Pipeline& Pipe, uint64_t MaxRow, const std::function<bool()>& Enough) {
  // qpdf allocates a predictor's rows before it reads any data.
  pdflimits::CheckPredictors(Stream.getDict(), MaxRow);
  bool filtered = false;
  bool ok = false;
  try {
    // At the generalized level qpdf decodes only if it can handle the whole chain; otherwise
    // filtered stays false and the data arrives still encoded, so output alone proves nothing.
    ok = Stream.pipeStreamData(&Pipe, &filtered, 0, qpdf_dl_generalized, true, false);
  } catch (const std::length_error&) {
  }
  // Asked before the result is judged, since a pipeline that has had enough may leave ok false
  // too. After a caught length_error ok is still false, so one of the throws below follows.
  if (Enough()) return;
  if (!filtered) throw EPdfImageError("Unsupported image filter");
  if (!ok) throw EPdfImageError("Damaged image data");
}

// With Complete false, overflow is no error: Out keeps what the pipeline stored. With Complete
// true it throws.
void DecodeGeneric(QPDFObjectHandle Stream, std::string& Out, size_t Limit, bool Complete) {
  Out.clear();
  pdflimits::TBudget budget{0, Limit};
  pdflimits::TBudgetPipeline pipe(budget, &Out);
  PipeGeneric(Stream, pipe, pdflimits::kMaxPredictorRow, [&] { return pipe.Overflow; });
  if (pipe.Overflow && Complete) throw EPdfImageError(pdflimits::kImageDataTooLarge);
}

// Short names become full ones, "/Fl" giving "/FlateDecode"; unknown names pass unchanged, and an
// object that is no name gives an empty string.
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

// Filters, Parms and Names stay equal in length, with null for a missing parameter. For [/A85
// /DCT] with a one-entry parameter array, the second entry gets null. No usable /Filter gives an
// empty chain.
TFilterChain ReadFilters(QPDFObjectHandle Dict) {
  TFilterChain chain;
  QPDFObjectHandle filter = Dict.getKey("/Filter");
  QPDFObjectHandle parms = Dict.getKey("/DecodeParms");
  if (filter.isName()) {
    chain.Filters.push_back(filter);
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

// With at most one filter the stored bytes are already the answer. For [/Fl /DCT] the scratch
// stream carries only /Fl, so the result is the JPEG data. More than Limit throws in both cases.
std::string DataBeforeLastFilter(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain, size_t Limit) {
  std::string out;
  if (Chain.Filters.size() <= 1) {
    std::shared_ptr<Buffer> raw = Image.getRawStreamData();
    if (raw->getSize() > Limit) throw EPdfImageError(pdflimits::kImageDataTooLarge);
    out.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    return out;
  }
  std::shared_ptr<Buffer> raw = Image.getRawStreamData();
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

bool BoolKey(QPDFObjectHandle Dict, const char* Key, bool Default) {
  QPDFObjectHandle v = Dict.getKey(Key);
  return v.isBool() ? v.getBoolValue() : Default;
}

namespace {

bool IsPictureDecoder(const std::string& Name) {
  return Name == "/DCTDecode" || Name == "/JPXDecode" || Name == "/CCITTFaxDecode" || Name == "/JBIG2Decode";
}

// An image's data handed on as it is stored, a piece at a time.
class TStoredData : public QPDFObjectHandle::StreamDataProvider {
public:
  explicit TStoredData(QPDFObjectHandle Image) : FImage(Image) {}
  void provideStreamData(QPDFObjGen const&, Pipeline* Out) override {
    // No decoding here: the scratch stream's own filters expect the data still encoded.
    FImage.pipeStreamData(Out, 0, qpdf_dl_none, true, false);
  }

private:
  QPDFObjectHandle FImage;
};

// The filters of Chain but the last, and their parameters.
void AllButLast(const TFilterChain& Chain, QPDFObjectHandle& Filters, QPDFObjectHandle& Parms) {
  Filters = QPDFObjectHandle::newArray();
  Parms = QPDFObjectHandle::newArray();
  // Written as i + 1 < size because size() - 1 would wrap round on an empty chain.
  for (size_t i = 0; i + 1 < Chain.Filters.size(); ++i) {
    Filters.appendItem(Chain.Filters[i]);
    Parms.appendItem(Chain.Parms[i]);
  }
}

}  // namespace

// The document must exist before its stream. Each measurement that decodes replaces this one
// stream's data and filters, so no objects are added to the image's own document.
TDataBeforeDecoder::TDataBeforeDecoder() {
  FScratch.setSuppressWarnings(true);
  FScratch.emptyPDF();
  FStream = QPDFObjectHandle::newStream(&FScratch);
}

// True without counting when the last filter is no picture decoder. Otherwise the data before that
// decoder is measured and not kept, as the pipeline gets no output string.
bool TDataBeforeDecoder::Within(QPDFObjectHandle Image, uint64_t Pixels) {
  const TFilterChain chain = ReadFilters(Image.getDict());
  if (!IsPictureDecoder(chain.Last())) return true;
  pdflimits::TBudget budget{0, EncodedLimit(Pixels)};
  if (chain.Filters.size() <= 1) {
    pdflimits::TBudgetPipeline pipe(budget, nullptr);
    try {
      Image.pipeStreamData(&pipe, 0, qpdf_dl_none, true, false);
    } catch (const std::exception&) {
    }
    // Only the overflow decides; a read that throws part way is judged by the bytes counted until
    // then.
    return !pipe.Overflow;
  }
  QPDFObjectHandle filters, parms;
  AllButLast(chain, filters, parms);
  FStream.replaceStreamData(std::make_shared<TStoredData>(Image), filters, parms);
  return pdflimits::DecodeCounted(FStream, budget, nullptr);
}

// The same test for data already in memory: with a single filter its size is the answer, and a
// size equal to the limit passes.
bool TDataBeforeDecoder::Within(QPDFObjectHandle Dict, const std::string& Data, uint64_t Pixels) {
  const TFilterChain chain = ReadFilters(Dict);
  if (!IsPictureDecoder(chain.Last())) return true;
  const uint64_t limit = EncodedLimit(Pixels);
  if (chain.Filters.size() <= 1) return Data.size() <= limit;
  pdflimits::TBudget budget{0, limit};
  QPDFObjectHandle filters, parms;
  AllButLast(chain, filters, parms);
  FStream.replaceStreamData(Data, filters, parms);
  return pdflimits::DecodeCounted(FStream, budget, nullptr);
}

}  // namespace pdfimages
}  // namespace newvcl32
