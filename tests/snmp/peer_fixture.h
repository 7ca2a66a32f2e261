// Test helper: the scripted SNMP element tests/snmp/peers/peer.py started on
// a loopback address of the test's range, moving on when one is busy.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

class ScriptedPeer {
 public:
  ~ScriptedPeer() { Stop(); }
  // Mode is one of peer.py's modes; Port "0" lets the system choose.
  // Host may be "::1"; otherwise an address of 127.0.0.FirstHost..LastHost.
  bool Start(const std::string& Mode, const std::vector<std::string>& Extra = {},
             const std::string& Port = "0", const std::string& Host = "", int FirstHost = 10,
             int LastHost = 59);
  void Stop();
  std::string Output() const;
  // Client ports of the requests seen so far, in arrival order.
  std::vector<int> RequestPorts() const;
  // Request-ids of the requests that parsed, in arrival order.
  std::vector<int> RequestIds() const;

  std::string Address;
  std::string Port;

 private:
  platform::ChildProcess FChild;
  std::string FDir;
};

// Another address of the test range than Avoid, for a second sender.
std::string OtherTestAddress(const std::string& Avoid);
