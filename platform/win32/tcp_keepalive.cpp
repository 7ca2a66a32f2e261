// TCP keepalive by the socket control that sets the switch and both times at
// once, in milliseconds (the system's probe count, 10, ends the link).
#include "platform/tcp_keepalive.h"

// clang-format off
#include <winsock2.h>
#include <mstcpip.h>
// clang-format on

namespace platform {

std::string SetTcpKeepAlive(std::uintptr_t socket, unsigned idleSeconds, unsigned intervalSeconds) {
  tcp_keepalive settings{};
  settings.onoff = 1;
  settings.keepalivetime = idleSeconds * 1000UL;
  settings.keepaliveinterval = intervalSeconds * 1000UL;
  DWORD returned = 0;
  if (WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr,
               0, &returned, nullptr, nullptr) != 0)
    return "WSAIoctl(SIO_KEEPALIVE_VALS): error " + std::to_string(WSAGetLastError());
  return "";
}

}  // namespace platform
