// Text-file output with CRLF line ends, for the library's text dumps.
// Every failure (create, write, close) raises EInOutError.
#pragma once

#include <cstdio>
#include <string>

namespace vcl {

class TTextFileWriter {
public:
  TTextFileWriter() = default;
  explicit TTextFileWriter(const std::string& fileName) { Rewrite(fileName); }
  ~TTextFileWriter();
  TTextFileWriter(const TTextFileWriter&) = delete;
  TTextFileWriter& operator=(const TTextFileWriter&) = delete;

  void Rewrite(const std::string& fileName);  // create or overwrite
  void Write(const std::string& text);
  void WriteLn(const std::string& line);      // line + "\r\n"
  void Close();

private:
  std::FILE* file_ = nullptr;
};

}  // namespace vcl
