// Text-file output with CRLF line ends, for the library's text dumps.
// Every failure (create, lock, write, commit) raises EInOutError.
//
//   TTextFileWriter   a text file written whole: the lines wait in memory,
//                     under the file's lock, and land at Close
//
// Notes
//  1. The file is saved as the images are (LockedFile.h, CommitWhole): the
//     name's exclusive lock is taken at Rewrite and held until Close, which
//     writes the new content beside the file and renames it over the name.
//     A dump killed or failing at any moment leaves the old file whole (or
//     no file where there was none), never a cut one, and two dumps at once
//     leave one of them whole; a reader never sees a half-written dump.
//  2. A writer freed without Close leaves the file as it was.
//  3. The error's ErrorCode is the errno of the failure; its message is the
//     file layer's, which names the file (EWOULDBLOCK: another program held
//     the file's lock beyond the wait).
#pragma once

#include <memory>
#include <string>

namespace vcl {

class TLockedFile;

class TTextFileWriter {
public:
  TTextFileWriter();
  explicit TTextFileWriter(const std::string& fileName);
  ~TTextFileWriter();
  TTextFileWriter(const TTextFileWriter&) = delete;
  TTextFileWriter& operator=(const TTextFileWriter&) = delete;

  void Rewrite(const std::string& fileName);  // create or overwrite (note 1)
  void Write(const std::string& text);
  void WriteLn(const std::string& line);      // line + "\r\n"
  void Close();                               // the text lands whole

private:
  std::unique_ptr<TLockedFile> file_;
};

}  // namespace vcl
