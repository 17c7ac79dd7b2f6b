// Stream data through its generic filters, within a limit, and the keys of
// an image's dictionary, for the PDF component's reading half.
//
//   PipeGeneric, DecodeGeneric   data through the generic filters
//   FilterName, ReadFilters      an image's filter chain
//   DrawnFilters, FiltersReadAlike, DecodeAsDrawn   a stream's chain as
//                        poppler reads it, and its data decoded so
//   DataBeforeLastFilter the data its picture decoder reads
//   TDataBeforeDecoder   that data counted against extraction's bound
//   CheckCodedPicture    the picture a JPEG or JPEG 2000 decoder would make
//   BoolKey              a key's value
#include <algorithm>
#include <memory>

#include <qpdf/Buffer.hh>

#include "formats/pdf/worker/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

void PipeGeneric(QPDFObjectHandle Stream, Pipeline& Pipe, uint64_t MaxRow, uint64_t StagesLimit,
                 const std::function<bool()>& Enough) {
  // qpdf allocates a predictor's rows before it reads any data.
  pdflimits::CheckPredictors(Stream.getDict(), MaxRow);
  pdflimits::TBudget stages{0, StagesLimit};
  if (!pdflimits::CountInnerStages(Stream, qpdf_dl_specialized, stages))
    throw EPdfImageError(pdflimits::kImageDataTooLarge);
  bool filtered = false;
  bool ok = false;
  try {
    ok = Stream.pipeStreamData(&Pipe, &filtered, 0, qpdf_dl_specialized, true, false);
  } catch (const std::length_error&) {
  }
  if (Enough()) return;
  if (!filtered) throw EPdfImageError("Unsupported image filter");
  if (!ok) throw EPdfImageError("Damaged image data");
}

void DecodeGeneric(QPDFObjectHandle Stream, std::string& Out, size_t Limit, bool Complete) {
  Out.clear();
  pdflimits::TBudget budget{0, Limit};
  pdflimits::TBudgetPipeline pipe(budget, &Out);
  PipeGeneric(Stream, pipe, pdflimits::kMaxPredictorRow, std::max<uint64_t>(Limit, pdflimits::kMinEncodedImageBytes),
              [&] { return pipe.Overflow; });
  if (pipe.Overflow && Complete) throw EPdfImageError(pdflimits::kImageDataTooLarge);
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

TFilterChain DrawnFilters(QPDFObjectHandle Dict) {
  TFilterChain chain;
  if (!Dict.isDictionary()) return chain;
  QPDFObjectHandle filter = Dict.getKey("/Filter");
  if (filter.isNull()) filter = Dict.getKey("/F");
  QPDFObjectHandle parms = Dict.getKey("/DecodeParms");
  if (parms.isNull()) parms = Dict.getKey("/DP");
  if (filter.isName()) {
    chain.Filters.push_back(filter);
    chain.Parms.push_back(parms.isDictionary() ? parms : QPDFObjectHandle::newNull());
  } else if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      chain.Filters.push_back(filter.getArrayItem(i));
      QPDFObjectHandle p = parms.isArray() && i < parms.getArrayNItems() ? parms.getArrayItem(i)
                                                                         : QPDFObjectHandle::newNull();
      chain.Parms.push_back(p.isDictionary() ? p : QPDFObjectHandle::newNull());
    }
  }
  for (auto& f : chain.Filters) chain.Names.push_back(FilterName(f));
  return chain;
}

bool IsGenericFilter(const std::string& Name) {
  return Name == "/FlateDecode" || Name == "/LZWDecode" || Name == "/ASCIIHexDecode" || Name == "/ASCII85Decode" ||
         Name == "/RunLengthDecode";
}

bool FiltersReadAlike(QPDFObjectHandle Dict) {
  if (!Dict.isDictionary()) return true;
  QPDFObjectHandle filter = Dict.getKey("/Filter"), parms = Dict.getKey("/DecodeParms");
  // Keys that only poppler reads as the filters or their parameters.
  if (filter.isNull() && !Dict.getKey("/F").isNull()) return false;
  if (parms.isNull() && !Dict.getKey("/DP").isNull()) return false;
  if (filter.isNull()) return true;
  std::vector<QPDFObjectHandle> names;
  if (filter.isName()) {
    // qpdf reads an array of parameters for a lone filter, poppler none.
    if (!parms.isNull() && !parms.isDictionary()) return false;
    names.push_back(filter);
  } else if (filter.isArray()) {
    // qpdf gives a dictionary to each filter of an array, poppler to none;
    // an array of another length qpdf does not undo at all.
    if (!parms.isNull() && !(parms.isArray() && parms.getArrayNItems() == filter.getArrayNItems())) return false;
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      names.push_back(filter.getArrayItem(i));
      if (parms.isArray() && !parms.getArrayItem(i).isNull() && !parms.getArrayItem(i).isDictionary()) return false;
    }
  } else {
    return false;
  }
  // Abbreviations too are read alike; a Crypt filter, a picture's coding or
  // an unknown name is not undone here as poppler would undo it.
  for (QPDFObjectHandle name : names)
    if (!name.isName() || !IsGenericFilter(FilterName(name))) return false;
  return true;
}

namespace {

// A stream's data handed on as it is stored, a piece at a time.
class TStoredStream : public QPDFObjectHandle::StreamDataProvider {
public:
  explicit TStoredStream(QPDFObjectHandle Stream) : FStream(Stream) {}
  void provideStreamData(QPDFObjGen const&, Pipeline* Out) override {
    FStream.pipeStreamData(Out, 0, qpdf_dl_none, true, false);
  }

private:
  QPDFObjectHandle FStream;
};

// Parameters of a generic filter, copied as direct numbers: the scratch
// document takes no object of the document into its own dictionary.
QPDFObjectHandle GenericParms(QPDFObjectHandle Parms) {
  if (!Parms.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
  for (const char* key : {"/Predictor", "/Colors", "/BitsPerComponent", "/Columns", "/EarlyChange"}) {
    QPDFObjectHandle v = Parms.getKey(key);
    if (v.isInteger()) copy.replaceKey(key, QPDFObjectHandle::newInteger(v.getIntValue()));
    else if (v.isReal()) copy.replaceKey(key, QPDFObjectHandle::newInteger(IntKey(Parms, key, 0)));
  }
  return copy;
}

}  // namespace

bool DecodeAsDrawn(QPDFObjectHandle Stream, pdflimits::TBudget& Budget, std::string* Keep, bool* Decoded) {
  QPDFObjectHandle dict = Stream.getDict();
  if (FiltersReadAlike(dict)) return pdflimits::DecodeCounted(Stream, Budget, Keep, Decoded);
  const TFilterChain chain = DrawnFilters(dict);
  for (size_t i = 0; i < chain.Filters.size(); ++i) {
    if (!IsGenericFilter(chain.Names[i])) {
      if (Decoded) *Decoded = false;
      return true;
    }
  }
  // The chain as poppler reads it, spelled for qpdf: one filter and one
  // parameter each, in the keys qpdf reads.
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  QPDFObjectHandle filters = QPDFObjectHandle::newArray(), parms = QPDFObjectHandle::newArray();
  for (size_t i = 0; i < chain.Filters.size(); ++i) {
    filters.appendItem(QPDFObjectHandle::newName(chain.Names[i]));
    parms.appendItem(GenericParms(chain.Parms[i]));
  }
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&scratch);
  stream.replaceStreamData(std::make_shared<TStoredStream>(Stream), filters, parms);
  return pdflimits::DecodeCounted(stream, Budget, Keep, Decoded);
}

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

namespace {

uint32_t Be16(const std::string& D, size_t At) { return uint32_t(uint8_t(D[At])) << 8 | uint8_t(D[At + 1]); }
uint32_t Be32(const std::string& D, size_t At) { return Be16(D, At) << 16 | Be16(D, At + 2); }

void CheckPicturePixels(const char* Coding, uint64_t Width, uint64_t Height) {
  if (Width * Height > kMaxImagePixels)
    throw EPdfImageError(std::string(pdflimits::kImageDataTooLarge) + ": " + Coding + " data of " +
                         std::to_string(Width) + " x " + std::to_string(Height) + " pixels, more than the " +
                         std::to_string(kMaxImagePixels) + " pixels allowed");
}

bool IsFrameMarker(uint8_t M) { return M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC; }

// A JPEG's segments up to its end of image, as libjpeg reads them: every
// frame header's size, and the scans.
void CheckJpeg(const std::string& D, int MaxScans) {
  if (D.size() < 2 || uint8_t(D[0]) != 0xFF || uint8_t(D[1]) != 0xD8) return;  // the reader refuses it
  int scans = 0;
  size_t at = 2;
  while (at + 1 < D.size()) {
    // Bytes between segments, and fill bytes, are passed over as libjpeg
    // passes over them.
    if (uint8_t(D[at]) != 0xFF || uint8_t(D[at + 1]) == 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = uint8_t(D[at + 1]);
    at += 2;
    if (marker == 0xD9) return;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (at + 2 > D.size()) return;
    const size_t length = Be16(D, at);
    if (length < 2) return;
    if (IsFrameMarker(marker) && at + 7 <= D.size()) CheckPicturePixels("JPEG", Be16(D, at + 5), Be16(D, at + 3));
    at += length;
    if (marker != 0xDA) continue;
    if (++scans > MaxScans)
      throw EPdfImageError("JPEG error: the image has more than " + std::to_string(MaxScans) + " scans");
    // The coded data runs to the next marker that is not a restart.
    while (at + 1 < D.size() && !(uint8_t(D[at]) == 0xFF && uint8_t(D[at + 1]) != 0x00 && uint8_t(D[at + 1]) != 0xFF &&
                                  !(uint8_t(D[at + 1]) >= 0xD0 && uint8_t(D[at + 1]) <= 0xD7)))
      ++at;
  }
}

// A JPEG 2000 codestream's image size (SIZ), in a JP2 file's codestream box
// or as it stands.
void CheckJpeg2000(const std::string& D) {
  size_t at = 0, end = D.size();
  if (D.size() >= 12 && Be32(D, 0) == 12 && Be32(D, 4) == 0x6A502020) {
    // Boxes to the codestream's.
    end = 0;
    while (at + 8 <= D.size()) {
      uint64_t length = Be32(D, at);
      const uint32_t type = Be32(D, at + 4);
      size_t header = 8;
      if (length == 1) {
        if (at + 16 > D.size()) return;
        length = uint64_t(Be32(D, at + 8)) << 32 | Be32(D, at + 12);
        header = 16;
      } else if (length == 0) {
        length = D.size() - at;
      }
      if (length < header) return;
      if (type == 0x6A703263) {
        end = size_t(std::min<uint64_t>(D.size(), at + length));
        at += header;
        break;
      }
      if (length > D.size() - at) return;
      at += size_t(length);
    }
    if (end == 0) return;
  }
  if (at + 4 + 2 + 2 + 16 > end || Be16(D, at) != 0xFF4F || Be16(D, at + 2) != 0xFF51) return;
  const uint64_t width = Be32(D, at + 8), height = Be32(D, at + 12);
  const uint64_t x0 = Be32(D, at + 16), y0 = Be32(D, at + 20);
  if (width > x0 && height > y0) CheckPicturePixels("JPEG 2000", width - x0, height - y0);
}

}  // namespace

void CheckCodedPicture(const std::string& Decoder, const std::string& Data) {
  if (Decoder == "/DCTDecode") CheckJpeg(Data, pdflimits::kMaxJpegScans);
  if (Decoder == "/JPXDecode") CheckJpeg2000(Data);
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
    FImage.pipeStreamData(Out, 0, qpdf_dl_none, true, false);
  }

private:
  QPDFObjectHandle FImage;
};

// The filters of Chain but the last, and their parameters.
void AllButLast(const TFilterChain& Chain, QPDFObjectHandle& Filters, QPDFObjectHandle& Parms) {
  Filters = QPDFObjectHandle::newArray();
  Parms = QPDFObjectHandle::newArray();
  for (size_t i = 0; i + 1 < Chain.Filters.size(); ++i) {
    Filters.appendItem(Chain.Filters[i]);
    Parms.appendItem(Chain.Parms[i]);
  }
}

}  // namespace

TDataBeforeDecoder::TDataBeforeDecoder() {
  FScratch.setSuppressWarnings(true);
  FScratch.emptyPDF();
  FStream = QPDFObjectHandle::newStream(&FScratch);
}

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
    return !pipe.Overflow;
  }
  QPDFObjectHandle filters, parms;
  AllButLast(chain, filters, parms);
  FStream.replaceStreamData(std::make_shared<TStoredData>(Image), filters, parms);
  return pdflimits::DecodeCounted(FStream, budget, nullptr);
}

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
