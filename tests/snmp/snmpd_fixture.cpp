// Starts net-snmp daemons for the interoperability tests: picks a free
// loopback address and port, writes the configuration, waits for readiness.
#include "tests/snmp/snmpd_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/udp_socket.h"
#include "tests/common/service_files.h"

namespace fs = std::filesystem;

namespace {

// Runs a net-snmp daemon on loopback for a test and cleans up after it. Start drops what an
// earlier run left, makes a new folder and tries endpoints in turn; TryOnce writes the
// configuration, starts the child and polls its output until it is ready or has ended. Address,
// Port and Dir carry the current choice between them. Output reads from that folder, so it has
// nothing to give after Stop. One engine, seeded once per process, supplies folder names, ports
// and the first host.
std::mt19937& Random() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

using tresk_test::ReadFile;

std::string MakeTempDir(const std::string& Prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir =
        fs::temp_directory_path() / (Prefix + std::to_string(Random()() % 100000000));
    std::error_code error;
    // False also means that the name was already taken, so the folder returned is one that this
    // call made.
    if (fs::create_directory(dir, error)) return dir.string();
  }
  return {};
}

int FreeUdpPort(const std::string& Address, bool AlsoIPv6) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Ports run from 20000 to 59999. The probes go out of scope on return, so nothing reserves the
    // port for the daemon.
    const int port = 20000 + static_cast<int>(Random()() % 40000);
    platform::UdpSocket probe;
    if (!probe.Bind(Address, std::to_string(port))) continue;
    if (AlsoIPv6) {
      platform::UdpSocket probe6;
      if (!probe6.Bind("::1", std::to_string(port))) continue;
    }
    return port;
  }
  return 0;
}

bool SnmpdFixture::Start(const std::vector<std::string>& ConfLines, int FirstHost, int LastHost,
                         bool AlsoIPv6, const std::string& Program, int FixedPort) {
  Stop();
  Dir = MakeTempDir("tresk-snmpd-");
  if (Dir.empty()) return false;
  const int hosts = LastHost - FirstHost + 1;
  // The divisor needs LastHost >= FirstHost. For 10 to 59 hosts is 50, and an offset of 48 tries
  // 58, 59, 10, 11 and so on.
  const int offset = static_cast<int>(Random()() % static_cast<unsigned>(hosts));
  // Other tests and sessions may hold addresses or ports: move on to the next.
  for (int attempt = 0; attempt < 2 * hosts && attempt < 12; ++attempt) {
    Address = "127.0.0." + std::to_string(FirstHost + (offset + attempt) % hosts);
    const int port = FixedPort != 0 ? FixedPort : FreeUdpPort(Address, AlsoIPv6);
    if (port == 0) continue;
    Port = std::to_string(port);
    if (TryOnce(ConfLines, AlsoIPv6, Program)) return true;
  }
  // Dir is kept after a failure, so Output can still show what the last daemon printed.
  return false;
}

bool SnmpdFixture::TryOnce(const std::vector<std::string>& ConfLines, bool AlsoIPv6,
                           const std::string& Program) {
  const bool trapd = Program.find("snmptrapd") != std::string::npos;
  std::string endpoint = "udp:" + Address + ":" + Port;
  if (AlsoIPv6) endpoint += ",udp6:[::1]:" + Port;
  const std::string conf = Dir + "/daemon.conf";
  {
    // Opening truncates the file of a failed try; leaving the scope flushes it before the daemon
    // reads it.
    std::ofstream out(conf);
    // The listening address is given once, here, and never again on the command line.
    out << (trapd ? "snmpTrapdAddr " : "agentAddress ") << endpoint << "\n";
    if (!trapd) out << "dontLogTCPWrappersConnects yes\n";
    for (const auto& line : ConfLines) out << line << "\n";
  }
  const std::string output = Dir + "/output.log";
  // -f keeps the daemon in the foreground, so FChild waits for and stops the daemon itself.
  std::vector<std::string> args{"-f", "-Lo", "-C", "-c", conf};
  if (trapd) args.push_back("-n");
  const std::vector<std::string> env{"SNMP_PERSISTENT_DIR=" + Dir + "/persist",
                                     "MIBS=", "SNMPCONFPATH=" + Dir};
  std::string error;
  if (!FChild.Start(Program, args, env, output, output, error)) return false;
  // Ready once it names its version; a busy endpoint ends it instead.
  for (int i = 0; i < 500; ++i) {
    const std::string text = ReadFile(output);
    if (text.find("NET-SNMP version") != std::string::npos) return true;
    if (int status; FChild.Wait(0, status)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FChild.Stop();
  return false;
}

void SnmpdFixture::Stop() {
  FChild.Stop();
  if (!Dir.empty()) {
    std::error_code error;
    fs::remove_all(Dir, error);
    Dir.clear();
  }
}

std::string SnmpdFixture::Output() const {
  return Dir.empty() ? std::string() : ReadFile(Dir + "/output.log");
}
