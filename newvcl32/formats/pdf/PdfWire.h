// The messages between the PDF component and its worker program
// (formats/pdf/wire.cpp): one packet each on a sequenced-packet socket pair,
// with at most one file descriptor.
//
//   kWireMagic, kOpen ... kResult, kMaxWireText   the message kinds
//   TRequest, TReply   the heads of the messages
//   SendMessage, ReceiveMessage   one message and its descriptor
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace newvcl32 {
namespace pdfrender {

// A request carries the document's descriptor (its sealed memory file, or
// the caller's file, InFile) and is followed by the password's bytes; the worker answers each request twice: at once (Kind
// kAck), then with its result (Kind kResult), a failure's text after it or
// the BMP file's memory file with it.
constexpr uint32_t kWireMagic = 0x4B525750;  // "PWRK"
constexpr uint32_t kOpen = 1, kRender = 2, kAck = 3, kResult = 4, kQuery = 5, kWrite = 6;
constexpr size_t kMaxWireText = size_t(32) << 10;

struct TRequest {
  uint32_t Magic;
  uint32_t Kind;  // kOpen, kRender, kQuery; kWrite, whose descriptor is a stream
                  // socket: the package of edits to its end, the written
                  // document back (its size in the reply's Values[0])
  uint64_t MemoryBytes;  // the cap beyond the worker's address space; 0: none
  double Seconds;        // the caller's bound on processor time, for the worker's own timer
  double Dpi;
  int32_t Page;
  uint32_t PasswordBytes;
  uint32_t Query;  // of kQuery: what is asked (PdfQueries.h), of image Image
  int32_t Image;
  uint32_t InFile;    // 1: the descriptor is the caller's file, read where it lies
  uint64_t Document;  // the document's identity within the caller (TSharedBytes::Id)
  uint64_t ContentBytes;  // of kRender: the content the checks before drawing walk
                          // at most, below pdflimits::kMaxContentBytes (tests
                          // lower it); 0: that bound
};

struct TReply {
  uint32_t Magic;
  uint32_t Kind;  // kAck, kResult
  int32_t Code;
  uint32_t TextBytes;
  uint64_t PictureBytes;  // with a memory file when not 0
  uint32_t Retire;        // the worker leaves after this reply
  double Values[4] = {};  // a question's answer (PdfQueries.h)
};
// A question's answer whose Values[kRefusedValue] is not 0 is the worker's
// refusal at its memory cap.
constexpr size_t kRefusedValue = 3;

// One message on the socket: Head's bytes, then Tail's, with Fd (when not
// negative) passed along; false when it was not sent whole.
bool SendMessage(int Socket, const void* Head, size_t HeadBytes, const std::string& Tail, int Fd);
// One message into Buffer (its size the most taken): the bytes read, 0 when
// the peer is gone, -1 on an error (errno tells; EINTR to be tried again).
// Fd is the descriptor passed along (-1 for none), Truncated whether the
// message or its descriptor did not fit.
ssize_t ReceiveMessage(int Socket, std::string& Buffer, int& Fd, bool& Truncated);

}  // namespace pdfrender
}  // namespace newvcl32
