// POSIX backend of the UDP endpoint: BSD sockets with IP_RECVERR so that an
// ICMP port-unreachable surfaces as ECONNREFUSED on the next receive.
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

constexpr size_t MaxDatagram = 65536;

struct Endpoint {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  int Family() const { return Length == 0 ? AF_UNSPEC : Storage.ss_family; }
};

// Literals pick their own family; a host name is tried for IPv4 first and
// for IPv6 only when that finds nothing.
int Resolve(const std::string& Host, const std::string& Port, Endpoint& Out) {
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
      Out.Length = static_cast<socklen_t>(list->ai_addrlen);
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
    const auto* in = reinterpret_cast<const sockaddr_in*>(&Address.Storage);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (Address.Family() == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&Address.Storage);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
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
      FState->Remote = from;
      return std::string(buffer.get(), static_cast<size_t>(got));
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
