/*
 * Runs memory streams, file streams, the text file writer and the random generator through normal
 * use and failure. The file tests write real files in the test temp directory, each test under its
 * own name, and remove them when done. The random tests share the global RandSeed, so each sets it
 * before its first draw.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Random.h"
#include "platform/Streams.h"
#include "platform/Exceptions.h"
#include "platform/TextFile.h"

using namespace vcl;

namespace {
std::string TempPath(const char* name) {
  return (std::string(::testing::TempDir()) + name);
}
// Binary mode keeps CR LF pairs as they are on disk. A file that can't be opened yields an empty
// string.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

TEST(MemoryStream, ReadWriteSeekAndShortReads) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  char buf[4] = {};
  m.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  // One byte is left after "ell", so Read returns 1 of the 4 asked for, while ReadBuffer raises
  // when it can't get the full count.
  EXPECT_EQ(m.Read(buf, 4), 1);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  EXPECT_EQ(m.Seek(-2, soEnd), 3);
}

TEST(FileStream, RoundTripAndClearErrors) {
  std::string path = TempPath("iqa_stream_test.bin");
  TMemoryStream m;
  // The length is passed because the data starts with a zero byte, which would end a C string.
  m.WriteBuffer("\x00\x01\x02", 3);
  m.SaveToFile(path);
  TMemoryStream back;
  back.LoadFromFile(path);
  ASSERT_EQ(back.Size(), 3);
  EXPECT_EQ(back.Memory()[2], 2);
  std::remove(path.c_str());
  try {
    TFileStream f("/nonexistent/dir/x", fmOpenRead | fmShareDenyWrite);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"/nonexistent/dir/x\""), std::string::npos);
  }
  EXPECT_THROW(TFileStream("/nonexistent/dir/x", fmCreate), EFCreateError);
}

TEST(TextFile, WritesCrLfAndRaisesInOutErrors) {
  std::string path = TempPath("iqa_text_test.txt");
  {
    TTextFileWriter w(path);
    w.WriteLn("-1,0,5,5 - -2");
    w.WriteLn("7");
    w.Close();
  }
  EXPECT_EQ(Slurp(path), "-1,0,5,5 - -2\r\n7\r\n");
  std::remove(path.c_str());
  TTextFileWriter bad;
  EXPECT_THROW(bad.Rewrite("/nonexistent/dir/x.txt"), EInOutError);
}

TEST(Random, IsTheLinearCongruentialSequence) {
  RandSeed = 0;
  EXPECT_EQ(Random(1000), 0);        // seed 1
  EXPECT_EQ(RandSeed, 1u);
  Random(10);
  // A draw steps the seed to seed * 134775813 + 1, so 0 goes to 1 and 1 to 134775814.
  EXPECT_EQ(RandSeed, 134775814u);
  for (int i = 0; i < 1000; ++i) {
    int32_t r = Random(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
  }
}

TEST(FileStream, OpenModesReadWriteAndShortTransfers) {
  std::string path = TempPath("iqa_stream_modes.bin");
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
  }
  {
    // Opening for read and write keeps the ten bytes: two written at offset 4 turn 0123456789 into
    // 0123ab6789 and leave the position at 6.
    TFileStream f(path, fmOpenReadWrite);
    f.Seek(4, soBeginning);
    f.WriteBuffer("ab", 2);
    EXPECT_EQ(f.Position(), 6);
    f.Seek(-1, soEnd);
    char c = 0;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '9');
    EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
  }
  {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    char buf[10];
    f.ReadBuffer(buf, 10);
    EXPECT_EQ(std::string(buf, 10), "0123ab6789");
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);  // opened for reading only
  }
  std::remove(path.c_str());
}

TEST(TextFile, UseAfterCloseRaises) {
  std::string path = TempPath("iqa_text_closed.txt");
  TTextFileWriter w(path);
  w.Write("x");
  w.Close();
  EXPECT_THROW(w.WriteLn("y"), EInOutError);
  EXPECT_THROW(w.Close(), EInOutError);
  // The refused line left nothing behind, and Write adds no line ending of its own.
  EXPECT_EQ(Slurp(path), "x");
  std::remove(path.c_str());
}

TEST(Random, RangeAndDegenerateBounds) {
  RandSeed = 12345;
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
  EXPECT_EQ(Random(1), 0);
  for (int i = 0; i < 1000; ++i) {
    double f = RandomFloat();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
}
