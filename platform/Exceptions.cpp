/*
 * Builds exception messages in printf style: the error constructors pass their number and its text
 * through Format before the base class is constructed, and keep the number itself in ErrorCode.
 */
#include "platform/Exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vcl {

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // Measuring consumes an argument list, so it runs on a copy and args is still unread for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

EOSError::EOSError(int code) : EOSError(code, std::strerror(code)) {}

EOSError::EOSError(int code, const std::string& text)
    : Exception(Format("System Error.  Code: %d.\n%s", code, text.c_str())), ErrorCode(code) {}

EInOutError::EInOutError(int code)
    : Exception(Format("I/O error %d: %s", code, std::strerror(code))), ErrorCode(code) {}

}  // namespace vcl
