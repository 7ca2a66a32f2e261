// Windows backend of the UDP endpoint: Winsock, started once per process. An
// ICMP port-unreachable surfaces as WSAECONNRESET on the next receive.
#include "platform/udp_socket.h"

#include <chrono>

#include "platform/common/socket_endpoint.h"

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

// The resolver is part of Winsock too.
int StartAndResolve(const std::string& Host, const std::string& Port, Endpoint& Out) {
  if (!StartWinsock()) return WSANOTINITIALISED;
  return Resolve(Host, Port, Out);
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
  if (int r = StartAndResolve(Host, Port, local); r != 0) {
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
  if (int r = StartAndResolve(Host, Port, destination); r != 0) {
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

std::string UdpSocket::Receive(int32_t TimeoutMs) { return ReceiveOne(TimeoutMs, false, {}); }

std::string UdpSocket::ReceiveFromDestination(int32_t TimeoutMs, const AnswerTest& IsAnswer) {
  return ReceiveOne(TimeoutMs, true, IsAnswer);
}

std::string UdpSocket::ReceiveOne(int32_t TimeoutMs, bool FromDestinationOnly,
                                  const AnswerTest& IsAnswer) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  FDropped = 0;
  FRefused = 0;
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
    std::string datagram(buffer.data(), static_cast<size_t>(got));
    if (filter && IsAnswer && !IsAnswer(datagram)) {
      ++FRefused;
      if (std::chrono::steady_clock::now() >= deadline) break;
      continue;
    }
    FState->Remote = from;
    return datagram;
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

std::string UdpSocket::RemoteFamily() const { return FamilyText(FState->Remote); }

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
