// The notify protocol of systemd, written by hand: one datagram per message
// on the AF_UNIX socket named by NOTIFY_SOCKET ("@" for the abstract space).
#include "platform/service_notify.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/errno_text.h"

namespace platform {
namespace {

// Both ends of a datagram socket that carries notify messages. Sending opens a socket for each
// message, hands the datagram over without waiting and closes it again; the listener binds once,
// then takes one datagram per call until its destructor closes the socket. Both build their
// address through the same helper, so a path is checked and an abstract name encoded alike on
// either end.
bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@') address.sun_path[0] = '\0';
  // In the abstract space every counted byte belongs to the name, so the length must be exact:
  // "@ab" becomes a zero byte, 'a', 'b' and a length of the offset + 3. A file path still ends in
  // a zero, left by the cleared structure.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  return true;
}

}  // namespace

std::optional<std::string> NotifySocketPath() {
  const char* path = getenv("NOTIFY_SOCKET");
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

NotifyOutcome SendNotify(const std::string& socketPath, const std::string& message,
                         std::string& error) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(socketPath, address, length)) {
    error = "invalid NOTIFY_SOCKET path";
    return NotifyOutcome::Failed;
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ErrnoText(errno);
    return NotifyOutcome::Failed;
  }
  // A datagram to a full queue of a local socket would wait until the
  // reader takes one; MSG_DONTWAIT makes it EAGAIN instead.
  ssize_t sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&address), length);
  // Saved first, because close may overwrite errno.
  int sendError = errno;
  close(fd);
  if (sent >= 0) return NotifyOutcome::Sent;
  if (sendError == EAGAIN || sendError == EWOULDBLOCK) return NotifyOutcome::QueueFull;
  error = ErrnoText(sendError);
  return NotifyOutcome::Failed;
}

NotifyListener::~NotifyListener() {
  if (handle_ >= 0) close(handle_);
  if (!path_.empty() && path_[0] != '@') unlink(path_.c_str());
}

bool NotifyListener::Open(const std::string& path, std::string& error) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, address, length)) {
    error = "invalid socket path";
    return false;
  }
  // A socket file left at this path would make bind fail with EADDRINUSE.
  if (path[0] != '@') unlink(path.c_str());
  handle_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle_ < 0 || bind(handle_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  // Set only after a successful bind, so the destructor does not unlink a path that was never
  // bound; it still closes the handle of a failed bind.
  path_ = path;
  return true;
}

std::optional<std::string> NotifyListener::Receive(int timeoutMs) {
  pollfd p{handle_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
  char buffer[4096];
  ssize_t n = recv(handle_, buffer, sizeof buffer, 0);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace platform
