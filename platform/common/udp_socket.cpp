// The UDP endpoint's rules on every system: a receive buffer never zero-filled,
// waits bounded from the start of the call, and which datagrams are dropped.
#include "platform/udp_socket.h"

#include <chrono>

#include "platform/common/udp_calls.h"

namespace platform {

namespace {

constexpr size_t kMaxDatagram = 65536;

}  // namespace

struct UdpSocket::State {
  udp::Handle Socket = udp::kNoHandle;
  Endpoint Destination;
  Endpoint Remote;

  // The first address a socket is used with decides its family; later calls
  // reuse it.
  int OpenIfClosed(int Family) { return Socket != udp::kNoHandle ? 0 : udp::Open(Family, Socket); }
};

UdpSocket::UdpSocket() : FState(std::make_unique<State>()) {}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Fail(int Error, SocketFailure Failure) {
  FLastError = Error;
  FFailure = Failure;
  return false;
}

bool UdpSocket::Bind(const std::string& Host, const std::string& Port) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  // An unbound socket gets an ephemeral port at its first send, and one that
  // has sent already holds one: asking for "any" again changes nothing.
  if (IsAnyAddress(Host, Port)) return true;
  Endpoint local;
  if (int e = udp::ResolveAddress(Host, Port, local); e != 0)
    return Fail(e, SocketFailure::Resolve);
  if (int e = FState->OpenIfClosed(local.Family()); e != 0) return Fail(e, SocketFailure::Other);
  if (int e = udp::BindTo(FState->Socket, local); e != 0) return Fail(e, SocketFailure::Other);
  return true;
}

bool UdpSocket::SetDestination(const std::string& Host, const std::string& Port) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  Endpoint destination;
  if (int e = udp::ResolveAddress(Host, Port, destination); e != 0)
    return Fail(e, SocketFailure::Resolve);
  if (int e = FState->OpenIfClosed(destination.Family()); e != 0)
    return Fail(e, SocketFailure::Other);
  FState->Destination = destination;
  FState->Remote = destination;
  return true;
}

bool UdpSocket::Send(const std::string& Data) {
  FLastError = 0;
  FFailure = SocketFailure::None;
  if (FState->Socket == udp::kNoHandle || FState->Destination.Length == 0)
    return Fail(udp::kNotConnected, SocketFailure::Other);
  size_t sent = 0;
  if (int e = udp::SendTo(FState->Socket, Data, FState->Destination, sent); e != 0)
    return Fail(e,
                udp::IsConnectionReset(e) ? SocketFailure::ConnectionReset : SocketFailure::Other);
  if (sent != Data.size()) return Fail(udp::kMessageSize, SocketFailure::Other);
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
  if (FState->Socket == udp::kNoHandle) {
    Fail(udp::kNotConnected, SocketFailure::Other);
    return {};
  }
  if (TimeoutMs < 0) {
    Fail(udp::kTimedOut, SocketFailure::Timeout);
    return {};
  }
  // Left uninitialised: only what a datagram fills is touched, so many
  // receives waiting at once hold a page each, not the whole 64 KiB.
  const std::unique_ptr<char[]> buffer(new char[kMaxDatagram]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Each pass returns, waits or drops a datagram; the deadline bounds the
  // waits and the drops, checked after every drop so that a steady flood
  // cannot hold the wait open. With a timeout of 0 a datagram queued behind
  // a dropped one is not reached.
  for (;;) {
    Endpoint from;
    size_t got = 0;
    int error = 0;
    const udp::Take taken =
        udp::TakeWaiting(FState->Socket, buffer.get(), kMaxDatagram, from, got, error);
    if (taken == udp::Take::Failed) {
      Fail(error,
           udp::IsConnectionReset(error) ? SocketFailure::ConnectionReset : SocketFailure::Other);
      return {};
    }
    if (taken == udp::Take::Datagram) {
      if (filter && !SameEndpoint(from, FState->Destination)) {
        ++FDropped;
        if (std::chrono::steady_clock::now() >= deadline) break;
        continue;
      }
      std::string datagram(buffer.get(), got);
      if (filter && IsAnswer && !IsAnswer(datagram)) {
        ++FRefused;
        if (std::chrono::steady_clock::now() >= deadline) break;
        continue;
      }
      FState->Remote = from;
      return datagram;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // A zero timeout has its deadline behind it already: no wait.
    if (left <= 0) break;
    const int ready = udp::WaitReadable(FState->Socket, static_cast<int>(left), error);
    if (ready < 0) {
      Fail(error, SocketFailure::Other);
      return {};
    }
    if (ready == 0) break;
  }
  Fail(udp::kTimedOut, SocketFailure::Timeout);
  return {};
}

void UdpSocket::Close() {
  if (FState && FState->Socket != udp::kNoHandle) {
    udp::Close(FState->Socket);
    FState->Socket = udp::kNoHandle;
  }
}

std::string UdpSocket::RemoteAddress() const { return AddressText(FState->Remote); }

uint16_t UdpSocket::RemotePort() const { return AddressPort(FState->Remote); }

std::string UdpSocket::RemoteFamily() const { return FamilyText(FState->Remote); }

bool UdpSocket::HasSystemSocket() const { return FState->Socket != udp::kNoHandle; }

uint16_t UdpSocket::LocalPort() const {
  if (FState->Socket == udp::kNoHandle) return 0;
  Endpoint local;
  local.Length = sizeof local.Storage;
  if (getsockname(FState->Socket, reinterpret_cast<sockaddr*>(&local.Storage), &local.Length) != 0)
    return 0;
  return AddressPort(local);
}

}  // namespace platform
