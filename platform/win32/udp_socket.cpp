// Windows backend of the UDP endpoint: Winsock, started once per process. An
// ICMP port-unreachable surfaces as WSAECONNRESET on the next receive.
#include "platform/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

namespace platform {

namespace {

constexpr size_t MaxDatagram = 65536;

// Winsock must be started before the first call; it stays up until the
// process ends, as the sockets of a service do.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

struct Endpoint {
  sockaddr_storage Storage{};
  int Length = 0;
  int Family() const { return Length == 0 ? AF_UNSPEC : Storage.ss_family; }
};

// Literals pick their own family; a host name is tried for IPv4 first and
// for IPv6 only when that finds nothing.
int Resolve(const std::string& Host, const std::string& Port, Endpoint& Out) {
  if (!StartWinsock()) return WSANOTINITIALISED;
  unsigned char probe[sizeof(in6_addr)];
  int families[2] = {AF_INET, AF_INET6};
  int count = 2;
  int flags = 0;
  if (inet_pton(AF_INET, Host.c_str(), probe) == 1) {
    count = 1;
    flags = AI_NUMERICHOST;
  } else if (inet_pton(AF_INET6, Host.c_str(), probe) == 1) {
    families[0] = AF_INET6;
    count = 1;
    flags = AI_NUMERICHOST;
  }
  int result = EAI_NONAME;
  for (int i = 0; i < count; ++i) {
    addrinfo hints{};
    hints.ai_family = families[i];
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    result = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), Port.empty() ? "0" : Port.c_str(),
                         &hints, &list);
    if (result == 0 && list != nullptr) {
      std::memcpy(&Out.Storage, list->ai_addr, list->ai_addrlen);
      Out.Length = static_cast<int>(list->ai_addrlen);
      freeaddrinfo(list);
      return 0;
    }
    if (list != nullptr) freeaddrinfo(list);
  }
  return result == 0 ? EAI_NONAME : result;
}

std::string AddressText(const Endpoint& Address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (Address.Family() == AF_INET) {
    auto in = reinterpret_cast<const sockaddr_in*>(&Address.Storage)->sin_addr;
    inet_ntop(AF_INET, &in, text, sizeof text);
  } else if (Address.Family() == AF_INET6) {
    auto in6 = reinterpret_cast<const sockaddr_in6*>(&Address.Storage)->sin6_addr;
    inet_ntop(AF_INET6, &in6, text, sizeof text);
  }
  return text;
}

uint16_t AddressPort(const Endpoint& Address) {
  if (Address.Family() == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&Address.Storage)->sin_port);
  if (Address.Family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&Address.Storage)->sin6_port);
  return 0;
}

// Same family, address and port; an IPv6 scope does not tell senders apart.
bool SameEndpoint(const Endpoint& A, const Endpoint& B) {
  if (A.Family() != B.Family()) return false;
  if (A.Family() == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&A.Storage);
    const auto* b = reinterpret_cast<const sockaddr_in*>(&B.Storage);
    return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
  }
  if (A.Family() == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&A.Storage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&B.Storage);
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 &&
           a->sin6_port == b->sin6_port;
  }
  return false;
}

bool IsAnyAddress(const std::string& Host, const std::string& Port) {
  return (Host == "0.0.0.0" || Host.empty()) && (Port == "0" || Port.empty());
}

SocketFailure FailureOf(int error) {
  return error == WSAECONNRESET || error == WSAECONNREFUSED ? SocketFailure::ConnectionReset
                                                            : SocketFailure::Other;
}

}  // namespace

struct UdpSocket::State {
  SOCKET Fd = INVALID_SOCKET;
  Endpoint Destination;
  Endpoint Remote;
};

UdpSocket::UdpSocket() : FState(std::make_unique<State>()) {}

UdpSocket::~UdpSocket() { Close(); }

namespace {

// The first address a socket is used with decides its family; later calls
// reuse it.
int OpenIfClosed(int Family, SOCKET& Fd) {
  if (Fd != INVALID_SOCKET) return 0;
  if (!StartWinsock()) return WSANOTINITIALISED;
  Fd = socket(Family, SOCK_DGRAM, IPPROTO_UDP);
  if (Fd == INVALID_SOCKET) return WSAGetLastError();
  SetHandleInformation(reinterpret_cast<HANDLE>(Fd), HANDLE_FLAG_INHERIT, 0);
  return 0;
}

}  // namespace

bool UdpSocket::Bind(const std::string& Host, const std::string& Port) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  if (IsAnyAddress(Host, Port)) return true;
  Endpoint local;
  if (int r = Resolve(Host, Port, local); r != 0) {
    FLastError = r;
    FFailure = SocketFailure::Resolve;
    return false;
  }
  if (int e = OpenIfClosed(local.Family(), FState->Fd); e != 0) {
    FLastError = e;
    FFailure = SocketFailure::Other;
    return false;
  }
  if (bind(FState->Fd, reinterpret_cast<const sockaddr*>(&local.Storage), local.Length) != 0) {
    FLastError = WSAGetLastError();
    FFailure = SocketFailure::Other;
    return false;
  }
  return true;
}

bool UdpSocket::SetDestination(const std::string& Host, const std::string& Port) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  Endpoint destination;
  if (int r = Resolve(Host, Port, destination); r != 0) {
    FLastError = r;
    FFailure = SocketFailure::Resolve;
    return false;
  }
  if (int e = OpenIfClosed(destination.Family(), FState->Fd); e != 0) {
    FLastError = e;
    FFailure = SocketFailure::Other;
    return false;
  }
  FState->Destination = destination;
  FState->Remote = destination;
  return true;
}

bool UdpSocket::Send(const std::string& Data) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  if (FState->Fd == INVALID_SOCKET || FState->Destination.Length == 0) {
    FLastError = WSAENOTCONN;
    FFailure = SocketFailure::Other;
    return false;
  }
  const int sent = sendto(FState->Fd, Data.data(), static_cast<int>(Data.size()), 0,
                          reinterpret_cast<const sockaddr*>(&FState->Destination.Storage),
                          FState->Destination.Length);
  if (sent == SOCKET_ERROR || static_cast<size_t>(sent) != Data.size()) {
    FLastError = sent == SOCKET_ERROR ? WSAGetLastError() : WSAEMSGSIZE;
    FFailure = FailureOf(FLastError);
    return false;
  }
  return true;
}

std::string UdpSocket::Receive(int32_t TimeoutMs) { return ReceiveOne(TimeoutMs, false); }

std::string UdpSocket::ReceiveFromDestination(int32_t TimeoutMs) {
  return ReceiveOne(TimeoutMs, true);
}

std::string UdpSocket::ReceiveOne(int32_t TimeoutMs, bool FromDestinationOnly) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  FDropped = 0;
  FState->Remote = Endpoint{};
  const bool filter = FromDestinationOnly && FState->Destination.Length != 0;
  if (FState->Fd == INVALID_SOCKET) {
    FLastError = WSAENOTCONN;
    FFailure = SocketFailure::Other;
    return {};
  }
  if (TimeoutMs < 0) {
    FLastError = WSAETIMEDOUT;
    FFailure = SocketFailure::Timeout;
    return {};
  }
  std::string buffer(MaxDatagram, '\0');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Each pass returns, waits or drops a stranger's datagram; the deadline
  // bounds the waits and the drops.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    WSAPOLLFD waiting{FState->Fd, POLLRDNORM, 0};
    const int ready = WSAPoll(&waiting, 1, left > 0 ? static_cast<INT>(left) : 0);
    if (ready == SOCKET_ERROR) {
      FLastError = WSAGetLastError();
      FFailure = SocketFailure::Other;
      return {};
    }
    if (ready == 0) break;
    Endpoint from;
    from.Length = sizeof from.Storage;
    const int got = recvfrom(FState->Fd, buffer.data(), static_cast<int>(buffer.size()), 0,
                             reinterpret_cast<sockaddr*>(&from.Storage), &from.Length);
    if (got == SOCKET_ERROR) {
      FLastError = WSAGetLastError();
      FFailure = FailureOf(FLastError);
      return {};
    }
    if (filter && !SameEndpoint(from, FState->Destination)) {
      ++FDropped;
      if (std::chrono::steady_clock::now() >= deadline) break;
      continue;
    }
    buffer.resize(static_cast<size_t>(got));
    FState->Remote = from;
    return buffer;
  }
  FLastError = WSAETIMEDOUT;
  FFailure = SocketFailure::Timeout;
  return {};
}

void UdpSocket::Close() {
  if (FState && FState->Fd != INVALID_SOCKET) {
    closesocket(FState->Fd);
    FState->Fd = INVALID_SOCKET;
  }
}

std::string UdpSocket::RemoteAddress() const { return AddressText(FState->Remote); }

uint16_t UdpSocket::RemotePort() const { return AddressPort(FState->Remote); }

std::string UdpSocket::RemoteFamily() const {
  switch (FState->Remote.Family()) {
    case AF_INET:
      return "IPv4";
    case AF_INET6:
      return "IPv6";
    default:
      return {};
  }
}

bool UdpSocket::HasSystemSocket() const { return FState->Fd != INVALID_SOCKET; }

uint16_t UdpSocket::LocalPort() const {
  if (FState->Fd == INVALID_SOCKET) return 0;
  Endpoint local;
  local.Length = sizeof local.Storage;
  if (getsockname(FState->Fd, reinterpret_cast<sockaddr*>(&local.Storage), &local.Length) != 0)
    return 0;
  return AddressPort(local);
}

}  // namespace platform
