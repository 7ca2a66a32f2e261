// Test helper: a private net-snmp daemon (snmpd or snmptrapd) with a
// configuration of the test's own on a free loopback address and port.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

class SnmpdFixture {
 public:
  ~SnmpdFixture() { Stop(); }

  // Starts Program ("/usr/sbin/snmpd" by default) with ConfLines added to a
  // configuration file (communities and users belong there, never on the
  // command line) on 127.0.0.FirstHost..LastHost; a busy address or port is
  // skipped for another. With AlsoIPv6 it listens on [::1] at the same port.
  // FixedPort (for example 161) is used on every address tried instead of a
  // free port of the system's choosing.
  bool Start(const std::vector<std::string>& ConfLines, int FirstHost, int LastHost,
             bool AlsoIPv6 = false, const std::string& Program = "/usr/sbin/snmpd",
             int FixedPort = 0);
  void Stop();
  // What the daemon printed so far (its log goes to a file of its own).
  std::string Output() const;

  std::string Address;  // "127.0.0.x"
  std::string Port;     // decimal text
  std::string Dir;      // private folder: configuration, persistent data, output

 private:
  bool TryOnce(const std::vector<std::string>& ConfLines, bool AlsoIPv6,
               const std::string& Program);
  platform::ChildProcess FChild;
};

// A free UDP port on Address, found by binding; 0 when none was found.
int FreeUdpPort(const std::string& Address, bool AlsoIPv6 = false);
// A private temporary folder for one test; removed by the caller.
std::string MakeTempDir(const std::string& Prefix);
