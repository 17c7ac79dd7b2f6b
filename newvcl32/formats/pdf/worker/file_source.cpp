// qpdf's input from the caller's file (formats/pdf/worker/PdfFileSource.h).
//
//   TFileSource   construction, the search for an end of line, seeks and
//                 reads; the block read from the file; the read delay
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "formats/pdf/worker/PdfFileSource.h"

namespace newvcl32 {
namespace pdfrender {

namespace {

// qpdf reads objects a few bytes at a time, near each other: a block holds
// many of them, and a page's walk costs a few reads of the file.
constexpr size_t kBlockBytes = size_t(64) << 10;

double gReadDelay = 0;

}  // namespace

void TFileSource::SetReadDelay(double Seconds) { gReadDelay = Seconds; }

ssize_t TFileSource::ReadAt(void* To, size_t Count, qpdf_offset_t At) {
  if (gReadDelay > 0) {
    struct timespec delay = {time_t(gReadDelay), long((gReadDelay - double(time_t(gReadDelay))) * 1e9)};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
  }
  return ::pread(FFd, To, Count, off_t(At));
}

TFileSource::TFileSource(int Fd, uint64_t Size) : FFd(Fd), FSize(qpdf_offset_t(Size)), FBlock(kBlockBytes) {}

std::string const& TFileSource::getName() const { return FName; }

qpdf_offset_t TFileSource::tell() { return FOffset; }

void TFileSource::rewind() { FOffset = 0; }

void TFileSource::seek(qpdf_offset_t Offset, int Whence) {
  qpdf_offset_t base = 0;
  switch (Whence) {
    case SEEK_SET: break;
    case SEEK_END: base = FSize; break;
    case SEEK_CUR: base = FOffset; break;
    default: throw std::logic_error("INTERNAL ERROR: invalid argument to seek");
  }
  if ((Offset > 0 && base > INT64_MAX - Offset) || (Offset < 0 && base < INT64_MIN - Offset))
    throw std::range_error(FName + ": seek beyond the file");
  FOffset = base + Offset;
  if (FOffset < 0) throw std::runtime_error(FName + ": seek before beginning of buffer");
}

void TFileSource::unreadCh(char) {
  if (FOffset > 0) --FOffset;
}

size_t TFileSource::read(char* Buffer, size_t Length) {
  if (FOffset < 0) throw std::logic_error("INTERNAL ERROR: offset < 0");
  if (FOffset >= FSize) {
    last_offset = FSize;
    return 0;
  }
  last_offset = FOffset;
  const size_t count = size_t(std::min<uint64_t>(uint64_t(FSize - FOffset), Length));
  Fill(FOffset, Buffer, count);
  FOffset += qpdf_offset_t(count);
  return count;
}

qpdf_offset_t TFileSource::findAndSkipNextEOL() {
  if (FOffset < 0) throw std::logic_error("INTERNAL ERROR: offset < 0");
  if (FOffset >= FSize) {
    last_offset = FSize;
    FOffset = FSize;
    return FSize;
  }
  qpdf_offset_t p = FOffset;
  while (p < FSize) {
    const unsigned char c = At(p);
    if (c == '\r' || c == '\n') break;
    ++p;
  }
  if (p >= FSize) {
    FOffset = FSize;
    return FSize;
  }
  const qpdf_offset_t result = p;
  FOffset = p + 1;
  while (FOffset < FSize) {
    const unsigned char c = At(FOffset);
    if (c != '\r' && c != '\n') break;
    ++FOffset;
  }
  return result;
}

unsigned char TFileSource::At(qpdf_offset_t At) {
  if (At < FBlockStart || At >= FBlockStart + qpdf_offset_t(FBlockBytes)) Load(At);
  return static_cast<unsigned char>(FBlock[size_t(At - FBlockStart)]);
}

void TFileSource::Fill(qpdf_offset_t At, char* To, size_t Count) {
  while (Count > 0) {
    if (At >= FBlockStart && At < FBlockStart + qpdf_offset_t(FBlockBytes)) {
      const size_t n = std::min(Count, size_t(FBlockStart + qpdf_offset_t(FBlockBytes) - At));
      std::memcpy(To, FBlock.data() + (At - FBlockStart), n);
      To += n;
      At += qpdf_offset_t(n);
      Count -= n;
    } else if (Count >= kBlockBytes) {
      // A stream's data: straight to its place.
      const ssize_t n = ReadAt(To, Count, At);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error(FName + ": the file was cut short while it was read");
      To += n;
      At += n;
      Count -= size_t(n);
    } else {
      Load(At);
    }
  }
}

void TFileSource::Load(qpdf_offset_t Start) {
  // The block starts a little before the byte asked for: qpdf steps back
  // now and then (to the start of a token, an end of line).
  Start = std::max<qpdf_offset_t>(0, Start - qpdf_offset_t(kBlockBytes / 16));
  const size_t want = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(kBlockBytes), FSize - Start));
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ReadAt(FBlock.data() + got, want - got, Start + qpdf_offset_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FBlockBytes = 0;
      throw std::runtime_error(FName + ": the file was cut short while it was read");
    }
    got += size_t(n);
  }
  FBlockStart = Start;
  FBlockBytes = want;
}

}  // namespace pdfrender
}  // namespace newvcl32
