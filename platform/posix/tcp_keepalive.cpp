// TCP keepalive by setsockopt: the switch, the idle time and the interval.
#include "platform/tcp_keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform {

// Switches keepalive probes on for one TCP socket, then sets the idle time before the first probe
// and the gap between probes, both in seconds. The first call that fails ends the sequence and its
// name and error text are returned; options set before it stay in force. An empty result means
// success.
std::string SetTcpKeepAlive(std::uintptr_t socket, unsigned idleSeconds, unsigned intervalSeconds) {
  const int fd = static_cast<int>(socket);
  const int on = 1, idle = static_cast<int>(idleSeconds),
            interval = static_cast<int>(intervalSeconds);
  const auto failed = [](const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
  };
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    return failed("setsockopt(SO_KEEPALIVE)");
  if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0)
    return failed("setsockopt(TCP_KEEPIDLE)");
  if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0)
    return failed("setsockopt(TCP_KEEPINTVL)");
  return "";
}

}  // namespace platform
