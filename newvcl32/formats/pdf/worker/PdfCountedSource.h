// qpdf's input with the bytes it passes token by token counted
// (formats/pdf/worker/counted_source.cpp).
//
//   TCountedSource       an input source whose small reads and line searches
//                        are counted against an allowance
//   CheckTokenAllowance  the refusal of a document whose source went beyond
//                        its allowance
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

namespace newvcl32 {
namespace pdflimits {

// qpdf reads the structure of a file through small reads (its tokenizer
// fills a buffer of 128 bytes, its searches read 1 KB at a time, white
// space before a section one byte at a time) and searches for the ends of
// lines; the data of a stream it reads in one read of the stream's length,
// again each time the stream is used, and is not counted here (its decoding
// is counted where it is used): the count is the structure's, which qpdf
// parses once and keeps, so that no number of calls on a document kept
// open adds up to a refusal. White space
// and comments cost it as much as tokens: a file whose size is a hole (a
// run of zero bytes that costs nothing to store) inside a dictionary, before
// an object or in a file whose table is rebuilt would have it pass two
// gigabytes byte by byte. Every byte of a small read and every byte a line
// search passes is counted here; once the count goes beyond the allowance,
// every read and search refuses (EPdfLimit), for good: qpdf takes some
// failures of a read for damage and goes on, and must not go on reading.
class TCountedSource : public InputSource {
public:
  TCountedSource(std::shared_ptr<InputSource> Source, uint64_t Allowance);
  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override;
  qpdf_offset_t tell() override;
  void seek(qpdf_offset_t Offset, int Whence) override;
  void rewind() override;
  size_t read(char* Buffer, size_t Length) override;
  void unreadCh(char Ch) override;

  // Bytes counted so far, and whether they went beyond the allowance.
  uint64_t Counted() const { return FCounted; }
  bool Exceeded() const { return FCounted > FAllowance; }
  // The refusal's text.
  std::string RefusalText() const;
  // Reads of these sizes are counted: a byte, the tokenizer's buffer, a
  // search's block.
  static constexpr size_t kByteRead = 1, kTokenizerRead = 128, kSearchRead = 1024;

private:
  void Count(uint64_t Bytes);
  void Refuse() const;

  std::shared_ptr<InputSource> FSource;
  uint64_t FAllowance;
  uint64_t FCounted = 0;
  qpdf_offset_t FSize = 0;
  std::vector<char> FBlock;  // a line search's block
};

// The counted source Document was opened from (by OpenCounted), if any.
std::shared_ptr<TCountedSource> CountedSourceOf(const QPDF& Document);
// Remembers that Document reads through Source.
void SetCountedSource(const QPDF& Document, std::shared_ptr<TCountedSource> Source);
// Raises EPdfLimit when Document's source went beyond its allowance: a
// failure qpdf reported then (or a document it read as empty) follows from
// the refusal, not from what the file holds.
void CheckTokenAllowance(const QPDF& Document);

}  // namespace pdflimits
}  // namespace newvcl32
