// qpdf's input counted (formats/pdf/worker/PdfCountedSource.h).
//
//   TCountedSource       construction, the counted reads, the line search
//                        (in blocks, counted as it goes), seeks
//   CountedSourceOf, SetCountedSource   the source a document reads through
//   CheckTokenAllowance
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/worker/PdfCountedSource.h"

namespace newvcl32 {
namespace pdflimits {

namespace {

// A line search reads a small block first (most lines are short, and it
// runs once for each line of a table), then larger ones, up to this.
constexpr size_t kFirstSearchBytes = 128;
constexpr size_t kSearchBlockBytes = size_t(64) << 10;

std::mutex gSourcesLock;
std::map<const QPDF*, std::weak_ptr<TCountedSource>> gSources;

}  // namespace

TCountedSource::TCountedSource(std::shared_ptr<InputSource> Source, uint64_t Allowance)
    : FSource(std::move(Source)), FAllowance(Allowance) {
  const qpdf_offset_t at = FSource->tell();
  FSource->seek(0, SEEK_END);
  FSize = FSource->tell();
  FSource->seek(at, SEEK_SET);
  last_offset = 0;
}

std::string TCountedSource::RefusalText() const {
  return "The document's structure holds more than " + std::to_string(FAllowance >> 20) +
         " MiB of tokens, white space and lines read byte by byte, counted as they are read";
}

void TCountedSource::Refuse() const { throw EPdfLimit(RefusalText()); }

void TCountedSource::Count(uint64_t Bytes) {
  FCounted += std::min<uint64_t>(Bytes, UINT64_MAX - FCounted);
  if (Exceeded()) Refuse();
}

std::string const& TCountedSource::getName() const { return FSource->getName(); }

qpdf_offset_t TCountedSource::tell() { return FSource->tell(); }

void TCountedSource::seek(qpdf_offset_t Offset, int Whence) { FSource->seek(Offset, Whence); }

void TCountedSource::rewind() { FSource->rewind(); }

void TCountedSource::unreadCh(char Ch) { FSource->unreadCh(Ch); }

size_t TCountedSource::read(char* Buffer, size_t Length) {
  if (Exceeded()) Refuse();
  const size_t n = FSource->read(Buffer, Length);
  last_offset = FSource->getLastOffset();
  if (Length == kByteRead || Length == kTokenizerRead || Length == kSearchRead) Count(n);
  return n;
}

// As qpdf's own sources do it: the next \r or \n from here (the end of the
// file when there is none) is the result, and the source is left after the
// run of line ends that starts there. The source's last offset stays as it
// was but at the end of the file.
qpdf_offset_t TCountedSource::findAndSkipNextEOL() {
  if (Exceeded()) Refuse();
  qpdf_offset_t at = FSource->tell();
  if (at < 0) throw std::logic_error("INTERNAL ERROR: offset < 0");
  if (at >= FSize) {
    last_offset = FSize;
    FSource->seek(FSize, SEEK_SET);
    return FSize;
  }
  if (FBlock.size() < kSearchBlockBytes) FBlock.resize(kSearchBlockBytes);
  char* const block = FBlock.data();
  size_t step = kFirstSearchBytes;
  qpdf_offset_t result = -1;
  bool skipping = false;  // past the line end, in the run of them
  while (at < FSize) {
    const size_t want = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(step), FSize - at));
    step = std::min(step * 4, kSearchBlockBytes);
    FSource->seek(at, SEEK_SET);
    const size_t got = FSource->read(block, want);
    if (got == 0) break;
    size_t i = 0;
    if (!skipping) {
      while (i < got && block[i] != '\r' && block[i] != '\n') ++i;
      if (i < got) {
        result = at + qpdf_offset_t(i);
        skipping = true;
        ++i;
      }
    }
    if (skipping) {
      while (i < got && (block[i] == '\r' || block[i] == '\n')) ++i;
    }
    at += qpdf_offset_t(i);
    Count(i);
    if (skipping && i < got) break;
  }
  if (result < 0) {
    at = FSize;
    result = FSize;
  }
  FSource->seek(at, SEEK_SET);
  return result;
}

std::shared_ptr<TCountedSource> CountedSourceOf(const QPDF& Document) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  auto found = gSources.find(&Document);
  return found == gSources.end() ? nullptr : found->second.lock();
}

void SetCountedSource(const QPDF& Document, std::shared_ptr<TCountedSource> Source) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  for (auto i = gSources.begin(); i != gSources.end();) i = i->second.expired() ? gSources.erase(i) : std::next(i);
  gSources[&Document] = Source;
}

void CheckTokenAllowance(const QPDF& Document) {
  std::shared_ptr<TCountedSource> source = CountedSourceOf(Document);
  if (source && source->Exceeded()) throw EPdfLimit(source->RefusalText());
}

}  // namespace pdflimits
}  // namespace newvcl32
