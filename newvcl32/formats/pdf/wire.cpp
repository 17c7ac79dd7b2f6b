// The messages between the PDF component and its worker (formats/pdf/PdfWire.h),
// on a socket of sequenced packets, each with at most one file descriptor.
//
//   SendMessage      a head and a tail as one message, a descriptor with it
//   ReceiveMessage   one message, and the descriptor that came with it
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "formats/pdf/PdfWire.h"

namespace newvcl32 {
namespace pdfrender {

bool SendMessage(int Socket, const void* Head, size_t HeadBytes, const std::string& Tail, int Fd) {
  struct iovec parts[2] = {{const_cast<void*>(Head), HeadBytes},
                           {const_cast<char*>(Tail.data()), Tail.size()}};
  char control[CMSG_SPACE(sizeof(int))];
  std::memset(control, 0, sizeof control);
  struct msghdr message;
  std::memset(&message, 0, sizeof message);
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  if (Fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    struct cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &Fd, sizeof(int));
  }
  for (;;) {
    // No SIGPIPE from a peer that is gone: the caller hears it as false.
    const ssize_t n = ::sendmsg(Socket, &message, MSG_NOSIGNAL);
    if (n >= 0) return size_t(n) == HeadBytes + Tail.size();
    if (errno != EINTR) return false;
  }
}

ssize_t ReceiveMessage(int Socket, std::string& Buffer, int& Fd, bool& Truncated) {
  Fd = -1;
  Truncated = false;
  struct iovec part = {Buffer.data(), Buffer.size()};
  char control[CMSG_SPACE(sizeof(int))];
  struct msghdr message;
  std::memset(&message, 0, sizeof message);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(Socket, &message, MSG_CMSG_CLOEXEC);
  if (n <= 0) return n;
  // Only the last descriptor is kept; none may be left open unseen.
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      if (Fd >= 0) ::close(Fd);
      Fd = fd;
    }
  Truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  return n;
}

}  // namespace pdfrender
}  // namespace newvcl32
