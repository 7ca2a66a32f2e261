// Bare-socket pieces of the SNMP benchmark: a loopback responder that answers
// every datagram with one fixed reply, and the floor round trip itself.
#pragma once

#include <atomic>
#include <string>
#include <thread>

// Answers each datagram it receives with Reply, from its own thread, until
// stopped or until its lifetime runs out.
class LoopbackResponder {
 public:
  ~LoopbackResponder() { Stop(); }
  // Takes the first free address of 127.0.0.FirstHost..LastHost (random
  // start) on Port; false when none could be bound.
  bool Start(const std::string& Reply, int Port, int FirstHost, int LastHost);
  void Stop();

  std::string Address;
  int Port = 0;

 private:
  void Serve();

  std::string FReply;
  int FFd = -1;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// One request and its reply through a socket opened and closed for this call,
// with nothing else around it: the least a fresh-socket GET can cost.
bool BareUdpRoundTrip(const std::string& Address, int Port, const std::string& Request,
                      std::string& Reply, int TimeoutMs);
