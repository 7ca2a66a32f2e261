// POSIX backend of the UDP endpoint: BSD sockets with IP_RECVERR so that an
// ICMP port-unreachable surfaces as ECONNREFUSED on the next receive.
#include "platform/udp_socket.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/common/socket_endpoint.h"

namespace platform {

namespace {

constexpr size_t MaxDatagram = 65536;

}  // namespace

struct UdpSocket::State {
  int Fd = -1;
  Endpoint Destination;
  Endpoint Remote;
};

UdpSocket::UdpSocket() : FState(std::make_unique<State>()) {}

UdpSocket::~UdpSocket() { Close(); }

namespace {

// The first address a socket is used with decides its family; later calls
// reuse it.
int OpenIfClosed(int Family, int& Fd) {
  if (Fd >= 0) return 0;
  Fd = socket(Family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (Fd < 0) return errno;
  int on = 1;
  if (Family == AF_INET)
    setsockopt(Fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  else
    setsockopt(Fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  return 0;
}

// With IP_RECVERR every ICMP report also waits in the error queue; a
// socket that is used again must not carry old reports along.
void DrainErrorQueue(int Fd) {
  char data[512];
  char control[512];
  for (int i = 0; i < 64; ++i) {
    iovec part{data, sizeof data};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(Fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
  }
}

}  // namespace

bool UdpSocket::Bind(const std::string& Host, const std::string& Port) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  // An unbound socket gets an ephemeral port at its first send, and one that
  // has sent already holds one: asking for "any" again changes nothing.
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
    FLastError = errno;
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
  if (FState->Fd < 0 || FState->Destination.Length == 0) {
    FLastError = ENOTCONN;
    FFailure = SocketFailure::Other;
    return false;
  }
  ssize_t sent;
  do {
    sent = sendto(FState->Fd, Data.data(), Data.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&FState->Destination.Storage),
                  FState->Destination.Length);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 || static_cast<size_t>(sent) != Data.size()) {
    FLastError = sent < 0 ? errno : EMSGSIZE;
    FFailure = FLastError == ECONNREFUSED ? SocketFailure::ConnectionReset : SocketFailure::Other;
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
  if (FState->Fd < 0) {
    FLastError = ENOTCONN;
    FFailure = SocketFailure::Other;
    return {};
  }
  if (TimeoutMs < 0) {
    FLastError = ETIMEDOUT;
    FFailure = SocketFailure::Timeout;
    return {};
  }
  // Left uninitialised: only what a datagram fills is touched, so many
  // receives waiting at once hold a page each, not the whole 64 KiB.
  const std::unique_ptr<char[]> buffer(new char[MaxDatagram]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Each pass returns, waits or drops a stranger's datagram; the deadline
  // bounds the waits and the drops, and a readable socket with nothing
  // queued can only repeat until it passes.
  for (;;) {
    Endpoint from;
    from.Length = sizeof from.Storage;
    ssize_t got = recvfrom(FState->Fd, buffer.get(), MaxDatagram, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from.Storage), &from.Length);
    if (got >= 0 && filter && !SameEndpoint(from, FState->Destination)) {
      // Checked after every drop, so a steady flood cannot hold the wait open;
      // with a timeout of 0 a reply queued behind a stranger's is not reached.
      ++FDropped;
      if (std::chrono::steady_clock::now() >= deadline) break;
      continue;
    }
    if (got >= 0) {
      std::string datagram(buffer.get(), static_cast<size_t>(got));
      if (filter && IsAnswer && !IsAnswer(datagram)) {
        ++FRefused;
        if (std::chrono::steady_clock::now() >= deadline) break;
        continue;
      }
      FState->Remote = from;
      return datagram;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      DrainErrorQueue(FState->Fd);
      FLastError = error;
      FFailure = error == ECONNREFUSED ? SocketFailure::ConnectionReset : SocketFailure::Other;
      return {};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // A zero timeout has its deadline behind it already: no wait.
    if (left <= 0) break;
    pollfd waiting{FState->Fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      FLastError = errno;
      FFailure = SocketFailure::Other;
      return {};
    }
    if (ready == 0) break;
  }
  FLastError = ETIMEDOUT;
  FFailure = SocketFailure::Timeout;
  return {};
}

void UdpSocket::Close() {
  if (FState && FState->Fd >= 0) {
    close(FState->Fd);
    FState->Fd = -1;
  }
}

std::string UdpSocket::RemoteAddress() const { return AddressText(FState->Remote); }

uint16_t UdpSocket::RemotePort() const { return AddressPort(FState->Remote); }

std::string UdpSocket::RemoteFamily() const { return FamilyText(FState->Remote); }

bool UdpSocket::HasSystemSocket() const { return FState->Fd >= 0; }

uint16_t UdpSocket::LocalPort() const {
  if (FState->Fd < 0) return 0;
  Endpoint local;
  local.Length = sizeof local.Storage;
  if (getsockname(FState->Fd, reinterpret_cast<sockaddr*>(&local.Storage), &local.Length) != 0)
    return 0;
  return AddressPort(local);
}

}  // namespace platform
