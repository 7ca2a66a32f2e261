// Windows system calls of the UDP endpoint: Winsock, started once per process;
// an ICMP port-unreachable surfaces as WSAECONNRESET on the next receive.
#include "platform/common/udp_calls.h"

namespace platform::udp {

namespace {

// Winsock must be started before the first call; it stays up until the
// process ends, as the sockets of a service do.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

// The resolver is part of Winsock too.
int ResolveAddress(const std::string& Host, const std::string& Port, Endpoint& Out) {
  if (!StartWinsock()) return WSANOTINITIALISED;
  return Resolve(Host, Port, Out);
}

int Open(int Family, Handle& Out) {
  if (!StartWinsock()) return WSANOTINITIALISED;
  Out = socket(Family, SOCK_DGRAM, IPPROTO_UDP);
  if (Out == INVALID_SOCKET) return WSAGetLastError();
  SetHandleInformation(reinterpret_cast<HANDLE>(Out), HANDLE_FLAG_INHERIT, 0);
  return 0;
}

int BindTo(Handle Socket, const Endpoint& Local) {
  return bind(Socket, reinterpret_cast<const sockaddr*>(&Local.Storage), Local.Length) == 0
             ? 0
             : WSAGetLastError();
}

int SendTo(Handle Socket, const std::string& Data, const Endpoint& To, size_t& Sent) {
  const int sent = sendto(Socket, Data.data(), static_cast<int>(Data.size()), 0,
                          reinterpret_cast<const sockaddr*>(&To.Storage), To.Length);
  if (sent == SOCKET_ERROR) return WSAGetLastError();
  Sent = static_cast<size_t>(sent);
  return 0;
}

void Close(Handle Socket) { closesocket(Socket); }

bool IsConnectionReset(int Error) { return Error == WSAECONNRESET || Error == WSAECONNREFUSED; }

// The socket stays blocking: a zero-time poll says whether the receive
// would return at once.
Take TakeWaiting(Handle Socket, char* Buffer, size_t Capacity, Endpoint& From, size_t& Got,
                 int& Error) {
  const int ready = WaitReadable(Socket, 0, Error);
  if (ready < 0) return Take::Failed;
  if (ready == 0) return Take::Nothing;
  From.Length = sizeof From.Storage;
  const int got = recvfrom(Socket, Buffer, static_cast<int>(Capacity), 0,
                           reinterpret_cast<sockaddr*>(&From.Storage), &From.Length);
  if (got == SOCKET_ERROR) {
    Error = WSAGetLastError();
    return Take::Failed;
  }
  Got = static_cast<size_t>(got);
  return Take::Datagram;
}

int WaitReadable(Handle Socket, int Ms, int& Error) {
  WSAPOLLFD waiting{Socket, POLLRDNORM, 0};
  const int ready = WSAPoll(&waiting, 1, Ms);
  if (ready == SOCKET_ERROR) {
    Error = WSAGetLastError();
    return -1;
  }
  return ready;
}

}  // namespace platform::udp
