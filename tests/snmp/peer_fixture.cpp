// Starts peer.py and waits until it names its port; a busy address makes it
// stop at once and another address is tried.
#include "tests/snmp/peer_fixture.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "tests/common/service_files.h"
#include "tests/snmp/snmpd_fixture.h"

std::string OtherTestAddress(const std::string& Avoid) {
  static std::mt19937 engine{std::random_device{}()};
  for (;;) {
    const std::string address = "127.0.0." + std::to_string(10 + engine() % 50);
    if (address != Avoid) return address;
  }
}

bool ScriptedPeer::Start(const std::string& Mode, const std::vector<std::string>& Extra,
                         const std::string& Port, const std::string& Host, int FirstHost,
                         int LastHost) {
  // Lets one object be started repeatedly: the old child and its folder go first.
  Stop();
  FDir = MakeTempDir("tresk-peer-");
  if (FDir.empty()) return false;
  static std::mt19937 engine{std::random_device{}()};
  // Both ends count, so equal bounds leave one address and no division by zero.
  const int hosts = LastHost - FirstHost + 1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    Address = Host.empty() ? "127.0.0." + std::to_string(FirstHost + engine() % hosts) : Host;
    std::vector<std::string> args{std::string(TRESK_PEERS_DIR) + "/peer.py",
                                  "--host",
                                  Address,
                                  "--mode",
                                  Mode,
                                  "--port",
                                  Port};
    args.insert(args.end(), Extra.begin(), Extra.end());
    const std::string output = FDir + "/output.log";
    std::string error;
    if (!FChild.Start("/usr/bin/python3", args, {}, output, output, error)) return false;
    // 500 rounds of 10 ms give each attempt about 5 seconds.
    for (int i = 0; i < 500; ++i) {
      const std::string text = Output();
      // The line end must be there too: a half-written "READY 94" would otherwise be taken as port
      // 94.
      if (const auto ready = text.find("READY ");
          ready != std::string::npos && text.find('\n', ready) != std::string::npos) {
        this->Port = std::to_string(std::stoi(text.substr(ready + 6)));
        return true;
      }
      // A child that has ended will not report any more, so the next address is tried without
      // waiting out the time.
      if (int status; FChild.Wait(0, status)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FChild.Stop();
    // A given host leaves no other address to try.
    if (!Host.empty()) return false;
  }
  return false;
}

void ScriptedPeer::Stop() {
  // The child goes before the folder it writes to. The error code keeps a failed removal from
  // throwing, and clearing FDir makes a second Stop skip it.
  FChild.Stop();
  if (!FDir.empty()) {
    std::error_code error;
    std::filesystem::remove_all(FDir, error);
    FDir.clear();
  }
}

std::string ScriptedPeer::Output() const { return tresk_test::ReadFile(FDir + "/output.log"); }

std::vector<int> ScriptedPeer::RequestPorts() const {
  std::vector<int> ports;
  std::istringstream lines(Output());
  std::string line;
  while (std::getline(lines, line))
    if (const auto at = line.rfind(" port ");
        line.rfind("REQUEST", 0) == 0 && at != std::string::npos)
      ports.push_back(std::stoi(line.substr(at + 6)));
  return ports;
}

std::vector<int> ScriptedPeer::RequestIds() const {
  std::vector<int> ids;
  std::istringstream lines(Output());
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("ID ", 0) == 0) ids.push_back(std::stoi(line.substr(3)));
  return ids;
}
