// qpdf's input from a file where it lies reads as its input from the same
// bytes in memory: every seek, read, search for an end of line and
// character put back gives the same bytes, offsets and failures, in blocks
// and across them; and a file cut short under the reader fails the read
// instead of ending the process.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/InputSource.hh>

#include "formats/pdf/worker/PdfFileSource.h"

using newvcl32::pdfrender::TFileSource;

namespace {

// A memory file holding Bytes; its descriptor.
int FileOf(const std::string& Bytes) {
  const int fd = ::memfd_create("file source", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size())) return -1;
  return fd;
}

// Bytes thick with ends of line of every kind, runs of them, and none for
// long stretches: more than a few blocks of the reader.
std::string LinesOfEveryKind(size_t Size, uint32_t Seed) {
  std::string s(Size, 'x');
  for (size_t i = 0; i < Size; ++i) {
    Seed = Seed * 1664525u + 1013904223u;
    const uint32_t r = Seed >> 24;
    if ((i / 20000) % 3 == 2) s[i] = char('a' + r % 26);  // a stretch without any
    else s[i] = r < 40 ? '\r' : r < 80 ? '\n' : char(r);
  }
  return s;
}

}  // namespace

// One step of a walk through the input: what it gave (bytes, an offset,
// or the failure), then where the input stands.
std::string Step(InputSource& In, uint32_t Op, qpdf_offset_t Value, size_t Want) {
  std::string got;
  try {
    switch (Op) {
      case 0: In.seek(Value, SEEK_SET); break;
      case 1: In.seek(Value, SEEK_CUR); break;
      case 2: In.seek(Value, SEEK_END); break;
      case 3: {
        got.resize(Want);
        got.resize(In.read(got.data(), Want));
        break;
      }
      case 4: got = "eol " + std::to_string(In.findAndSkipNextEOL()); break;
      case 5: In.unreadCh('x'); break;
      default: In.rewind(); break;
    }
  } catch (const std::exception&) {
    got = "failed";
  }
  return got + " at " + std::to_string(In.tell()) + " last " + std::to_string(In.getLastOffset());
}

TEST(PdfFileSource, ReadsAsTheSameBytesInMemory) {
  for (const size_t size : {size_t(0), size_t(1), size_t(7), size_t(70000), size_t(300000)}) {
    SCOPED_TRACE(size);
    const std::string bytes = LinesOfEveryKind(size, uint32_t(size) + 1);
    const int fd = FileOf(bytes);
    ASSERT_GE(fd, 0);
    BufferInputSource memory("PDF data", bytes);
    TFileSource file(fd, bytes.size());
    uint32_t seed = 99;
    auto next = [&](uint32_t Below) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % Below;
    };
    const int64_t n = int64_t(size);
    for (int step = 0; step < 20000; ++step) {
      const uint32_t op = next(7);
      qpdf_offset_t value = 0;
      if (op == 0) value = qpdf_offset_t(next(uint32_t(n + 4))) - 2;
      if (op == 1) value = qpdf_offset_t(next(400)) - 200;
      if (op == 2) value = 1 - qpdf_offset_t(next(uint32_t(n + 3)));
      const size_t want = next(4) == 0 ? next(150000) : next(40);
      const std::string a = Step(memory, op, value, want), b = Step(file, op, value, want);
      ASSERT_TRUE(a == b) << "step " << step << ", op " << op << ": " << a.size() << " and " << b.size()
                          << " bytes, " << a.substr(a.rfind(" at ")) << " and " << b.substr(b.rfind(" at "));
    }
    ::close(fd);
  }
}

TEST(PdfFileSource, AFileCutShortFailsTheRead) {
  const std::string bytes = LinesOfEveryKind(200000, 7);
  const int fd = FileOf(bytes);
  ASSERT_GE(fd, 0);
  TFileSource file(fd, bytes.size());
  char piece[100];
  file.seek(150000, SEEK_SET);
  ASSERT_EQ(file.read(piece, sizeof piece), sizeof piece);
  ASSERT_EQ(::ftruncate(fd, 1000), 0);
  // Beyond the block read before the cut.
  file.seek(5000, SEEK_SET);
  EXPECT_THROW(file.read(piece, sizeof piece), std::runtime_error);
  file.seek(20000, SEEK_SET);
  EXPECT_THROW(file.findAndSkipNextEOL(), std::runtime_error);
  ::close(fd);
}
