// Bare-socket pieces of the SNMP benchmark: a loopback responder that answers
// GETs as an element does, and the floor round trip itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// Answers each GetRequest it receives with its GetResponse (AnswerGet: the
// request-id and objects echoed, each object the INTEGER Value), from its own
// thread, until stopped or until its lifetime runs out. Other datagrams get
// no answer.
class LoopbackResponder {
 public:
  ~LoopbackResponder() { Stop(); }
  // Takes the first free address of 127.0.0.FirstHost..LastHost (random
  // start) on Port; false when none could be bound.
  bool Start(int32_t Value, int Port, int FirstHost, int LastHost);
  void Stop();

  std::string Address;
  int Port = 0;

 private:
  void Serve();

  int32_t FValue = 0;
  int FFd = -1;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// One request and its reply through a socket opened and closed for this call,
// with nothing else around it: the least a fresh-socket GET can cost.
bool BareUdpRoundTrip(const std::string& Address, int Port, const std::string& Request,
                      std::string& Reply, int TimeoutMs);
