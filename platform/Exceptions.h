// Exceptions of the platform layer.
//
//   Exception            base; carries the message byte for byte (what() returns it)
//   EIntOverflow         checked integer arithmetic overflowed ("Integer overflow")
//   EDivByZero           integer division by zero ("Division by zero")
//   EZeroDivide          floating division of a non-zero value by zero
//   EInvalidOp           0/0, square root of a negative number, NaN into an integer
//   EOverflow            a floating result too large for its integer target
//   EOSError             a failed system service (memory, device context)
//   EOutOfMemory         a failed allocation of the runtime
//   EListError, EConvertError, EAbstractError, EInOutError
//   EInvalidGraphic      image data that a reader or writer cannot handle
//   EStreamError and its kin: EReadError, EWriteError, EFOpenError, EFCreateError
//
//   Format(fmt, ...)     printf-style message building
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

#define VCL_EXCEPTION(Name, Base, DefaultMessage)                              \
  class Name : public Base {                                                   \
  public:                                                                      \
    Name() : Base(DefaultMessage) {}                                           \
    explicit Name(std::string message) : Base(std::move(message)) {}           \
  };

VCL_EXCEPTION(EIntError, Exception, "Integer error")
VCL_EXCEPTION(EIntOverflow, EIntError, "Integer overflow")
VCL_EXCEPTION(EDivByZero, EIntError, "Division by zero")
VCL_EXCEPTION(ERangeError, EIntError, "Range check error")
VCL_EXCEPTION(EMathError, Exception, "Floating point error")
VCL_EXCEPTION(EZeroDivide, EMathError, "Floating point division by zero")
VCL_EXCEPTION(EInvalidOp, EMathError, "Invalid floating point operation")
VCL_EXCEPTION(EOverflow, EMathError, "Floating point overflow")
VCL_EXCEPTION(EOutOfMemory, Exception, "Out of memory")
VCL_EXCEPTION(EListError, Exception, "List error")
VCL_EXCEPTION(EConvertError, Exception, "Conversion error")
VCL_EXCEPTION(EAbstractError, Exception, "Abstract Error")
VCL_EXCEPTION(EInvalidGraphic, Exception, "Invalid graphic")
VCL_EXCEPTION(EStreamError, Exception, "Stream error")
VCL_EXCEPTION(EReadError, EStreamError, "Stream read error")
VCL_EXCEPTION(EWriteError, EStreamError, "Stream write error")
VCL_EXCEPTION(EFOpenError, EStreamError, "Cannot open file")
VCL_EXCEPTION(EFCreateError, EStreamError, "Cannot create file")

#undef VCL_EXCEPTION

// A failed system service. ErrorCode is the platform's error number.
class EOSError : public Exception {
public:
  explicit EOSError(int code);
  EOSError(int code, const std::string& text);
  int ErrorCode;
};

// A failed text-file operation; ErrorCode is the errno of the failure.
class EInOutError : public Exception {
public:
  explicit EInOutError(int code);
  int ErrorCode;
};

}  // namespace vcl
