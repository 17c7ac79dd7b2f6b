// Text files written whole (see TextFile.h).
//
//   TTextFileWriter   Rewrite takes the lock, Write and WriteLn keep the text,
//                     Close commits it whole
#include "platform/TextFile.h"

#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/LockedFile.h"

namespace vcl {

namespace {

// The text file's one kind of error, with the file layer's message (which
// names the file) and its errno.
template <class F>
void AsInOutError(F&& Step) {
  try {
    Step();
  } catch (const EInOutError&) {
    throw;
  } catch (const Exception& e) {
    const auto* reason = dynamic_cast<const TFileErrorReason*>(&e);
    EInOutError error(reason != nullptr && reason->ErrorCode != 0 ? reason->ErrorCode : EIO);
    error.Message = e.Message;
    throw error;
  }
}

}  // namespace

TTextFileWriter::TTextFileWriter() = default;

TTextFileWriter::TTextFileWriter(const std::string& fileName) { Rewrite(fileName); }

TTextFileWriter::~TTextFileWriter() = default;

void TTextFileWriter::Rewrite(const std::string& fileName) {
  if (file_) Close();
  AsInOutError([&] {
    auto file = std::make_unique<TLockedFile>(fileName);
    file->SetSize(0);
    file_ = std::move(file);
  });
}

void TTextFileWriter::Write(const std::string& text) {
  if (!file_) throw EInOutError(EBADF);
  AsInOutError([&] { file_->WriteBuffer(text.data(), int64_t(text.size())); });
}

void TTextFileWriter::WriteLn(const std::string& line) {
  Write(line);
  Write("\r\n");
}

void TTextFileWriter::Close() {
  if (!file_) throw EInOutError(EBADF);
  const std::unique_ptr<TLockedFile> file = std::move(file_);
  AsInOutError([&] { file->CommitWhole(); });
}

}  // namespace vcl
