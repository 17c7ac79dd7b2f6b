// A document qpdf reads from the caller's file where it lies, as it reads
// one held in memory (formats/pdf/worker/file_source.cpp).
//
//   TFileSource   qpdf's input from a file through pread, in blocks;
//                 SetReadDelay, slow storage for the tests' trial
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/InputSource.hh>

namespace newvcl32 {
namespace pdfrender {

// The first Size bytes of the file Fd (which stays the caller's), read with
// pread in blocks as qpdf asks for them: no offset shared with anyone, and a
// file cut short under the reader raises an error where a mapping would
// end the process. Seeks, reads, the search for an end of line and a
// character put back behave exactly as qpdf's input from memory does, so
// that a document reads the same from its file as from its bytes.
class TFileSource : public InputSource {
public:
  TFileSource(int Fd, uint64_t Size);
  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override;
  qpdf_offset_t tell() override;
  void seek(qpdf_offset_t Offset, int Whence) override;
  void rewind() override;
  size_t read(char* Buffer, size_t Length) override;
  void unreadCh(char Ch) override;
  // Every read of every file source waits Seconds first, as from slow
  // storage (the tests' trial; 0 by default).
  static void SetReadDelay(double Seconds);

private:
  // The byte at At (below FSize), from the block that holds it.
  unsigned char At(qpdf_offset_t At);
  // Count bytes from At into To, through the block or straight from the file.
  void Fill(qpdf_offset_t At, char* To, size_t Count);
  void Load(qpdf_offset_t Start);
  // One pread, after the read delay.
  ssize_t ReadAt(void* To, size_t Count, qpdf_offset_t At);

  int FFd;
  qpdf_offset_t FSize;
  qpdf_offset_t FOffset = 0;
  std::vector<char> FBlock;
  qpdf_offset_t FBlockStart = 0;
  size_t FBlockBytes = 0;
  std::string FName = "PDF data";
};

}  // namespace pdfrender
}  // namespace newvcl32
