// One UDP endpoint for the SNMP client (resolve, bind, send, receive with a
// timeout), failing through LastError only; shared rules, per-backend calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// What went wrong with the last operation, in terms the SNMP client acts on;
// the system's own code stays available through LastError.
enum class SocketFailure { None, Timeout, ConnectionReset, Resolve, Other };

class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // With the any-address "0.0.0.0" and port "0" on a socket that does not
  // exist yet this does nothing: the system picks both at the first send.
  bool Bind(const std::string& Host, const std::string& Port);
  // Resolves and records the destination; creates the system socket in the
  // family of the resolved address when none exists. No system-level connect.
  bool SetDestination(const std::string& Host, const std::string& Port);
  bool Send(const std::string& Data);
  // Takes a waiting datagram at once, else waits up to TimeoutMs for one.
  // A negative timeout fails at once. Empty on failure (see LastError).
  std::string Receive(int32_t TimeoutMs);
  // The same for the answer to what was sent: a datagram from any other
  // address or port than the destination is dropped and the wait goes on,
  // still bounded by TimeoutMs from the start of the call, so strangers can
  // neither stand in for the destination nor stretch the wait. Without a
  // destination every sender counts.
  // IsAnswer, when given, also drops the destination's own datagrams that it
  // refuses (late answers to earlier requests, say), under the same bound.
  using AnswerTest = std::function<bool(const std::string& Datagram)>;
  std::string ReceiveFromDestination(int32_t TimeoutMs, const AnswerTest& IsAnswer = {});
  // Datagrams from other senders that the last receive dropped.
  int DroppedDatagrams() const { return FDropped; }
  // Datagrams from the destination that the last receive's IsAnswer refused.
  int RefusedDatagrams() const { return FRefused; }
  void Close();

  // After SetDestination the destination, after a Receive its sender.
  std::string RemoteAddress() const;
  uint16_t RemotePort() const;
  // Address family of the remote address as text: "IPv4", "IPv6" or empty.
  std::string RemoteFamily() const;
  bool HasSystemSocket() const;
  // Local port that the system gave the socket, 0 when none yet.
  uint16_t LocalPort() const;

  int LastError() const { return FLastError; }
  SocketFailure Failure() const { return FFailure; }

 private:
  std::string ReceiveOne(int32_t TimeoutMs, bool FromDestinationOnly, const AnswerTest& IsAnswer);
  // Records the failure; false, for the callers to return.
  bool Fail(int Error, SocketFailure Failure);

  struct State;
  std::unique_ptr<State> FState;
  int FDropped = 0;
  int FRefused = 0;
  int FLastError = 0;
  SocketFailure FFailure = SocketFailure::None;
};

}  // namespace platform
