// Plain POSIX sockets on purpose: the floor must not include any layer of the
// service's own (benchmarks are not service code, so OS headers are allowed).
#include "bench/snmp/loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "bench/common/get_answer.h"

namespace {

// False unless Address is a dotted IPv4 literal: inet_pton returns 1 for that alone and resolves
// no host names. Out is zeroed first, so no padding bytes stay unset.
bool LoopbackAddress(const std::string& Address, int Port, sockaddr_in& Out) {
  Out = sockaddr_in{};
  Out.sin_family = AF_INET;
  Out.sin_port = htons(static_cast<uint16_t>(Port));
  return inet_pton(AF_INET, Address.c_str(), &Out.sin_addr) == 1;
}

// No benchmark run needs longer; a forgotten responder ends by itself.
constexpr auto kLifetime = std::chrono::minutes(30);

}  // namespace

// Tries each host of the range once, wrapping at its end: for 240..254, hosts is 15, and an offset
// of 13 gives 253, 254, 240 and so on. LastHost must not be below FirstHost, as hosts is the
// divisor.
bool LoopbackResponder::Start(int32_t Value, int PortNumber, int FirstHost, int LastHost) {
  // Ends an earlier run first: assigning to a thread that is still joinable would terminate the
  // program, and FValue must not change while Serve reads it.
  Stop();
  FValue = Value;
  const int hosts = LastHost - FirstHost + 1;
  const int offset = static_cast<int>(std::random_device{}() % static_cast<unsigned>(hosts));
  for (int attempt = 0; attempt < hosts; ++attempt) {
    const std::string address = "127.0.0." + std::to_string(FirstHost + (offset + attempt) % hosts);
    sockaddr_in local;
    if (!LoopbackAddress(address, PortNumber, local)) continue;
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      continue;  // held by someone else: try the next address
    }
    // With PortNumber 0 the kernel picks the port, so the bound one is read back for callers.
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    FFd = fd;
    Address = address;
    Port = ntohs(local.sin_port);
    FStop = false;
    FThread = std::thread([this] { Serve(); });
    return true;
  }
  return false;
}

// Joins before closing, so that Serve never polls a descriptor already closed or reused. A second
// call does nothing more.
void LoopbackResponder::Stop() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

void LoopbackResponder::Serve() {
  const auto end = std::chrono::steady_clock::now() + kLifetime;
  uint8_t buffer[65536];
  while (!FStop && std::chrono::steady_clock::now() < end) {
    pollfd waiting{FFd, POLLIN, 0};
    // The 50 ms limit lets the loop see FStop and the lifetime even when no datagram comes; it
    // also bounds an idle Stop.
    if (poll(&waiting, 1, 50) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const ssize_t got =
        recvfrom(FFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (got < 0) continue;
    const std::string reply = AnswerGet(buffer, static_cast<size_t>(got), FValue);
    if (!reply.empty())
      sendto(FFd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&peer), length);
  }
}

// One attempt without a retry; Reply changes only on success. A negative TimeoutMs would wait
// without limit.
bool BareUdpRoundTrip(const std::string& Address, int Port, const std::string& Request,
                      std::string& Reply, int TimeoutMs) {
  sockaddr_in target;
  if (!LoopbackAddress(Address, Port, target)) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return false;
  bool ok =
      sendto(fd, Request.data(), Request.size(), 0, reinterpret_cast<const sockaddr*>(&target),
             sizeof target) == static_cast<ssize_t>(Request.size());
  if (ok) {
    pollfd waiting{fd, POLLIN, 0};
    ok = poll(&waiting, 1, TimeoutMs) == 1;
  }
  if (ok) {
    char buffer[65536];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // An empty datagram still counts as a reply.
    ok = got >= 0;
    if (ok) Reply.assign(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return ok;
}
