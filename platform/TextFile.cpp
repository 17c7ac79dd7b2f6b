#include "platform/TextFile.h"

#include <cerrno>

#include "platform/Exceptions.h"

namespace vcl {

TTextFileWriter::~TTextFileWriter() {
  if (file_) std::fclose(file_);
}

void TTextFileWriter::Rewrite(const std::string& fileName) {
  if (file_) Close();
  file_ = std::fopen(fileName.c_str(), "wb");
  if (!file_) throw EInOutError(errno ? errno : EIO);
}

void TTextFileWriter::Write(const std::string& text) {
  if (!file_) throw EInOutError(EBADF);
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    throw EInOutError(errno ? errno : EIO);
}

void TTextFileWriter::WriteLn(const std::string& line) {
  Write(line);
  Write("\r\n");
}

void TTextFileWriter::Close() {
  if (!file_) throw EInOutError(EBADF);
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) throw EInOutError(errno ? errno : EIO);
}

}  // namespace vcl
