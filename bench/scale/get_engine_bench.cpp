// The poll's GET engine alone against the fast element host, no database: wall
// time and this process's user and system CPU per GET, beside the host's CPU
// per answer (one receive and one send each), the floor of any GET.
//
//   get_engine_bench [GETS_PER_ROW]   (default 64,000)
//
// Its system calls per GET: perf stat --no-inherit -e raw_syscalls:sys_enter
// over a run, divided by the GETs of the warm-up and the rows (a tracer that
// stops at every call slows the GETs past their timeout).
//
// First it counts the loop thread's waits while 64 GETs wait 2 s on a silent
// element: the run again in the mode `silent-gets` under strace -f -c (when
// /usr/bin/strace is there), its epoll_wait calls printed. A loop that sleeps
// until a socket, a deadline or a wake needs it makes a handful.
//
// Last, retries (SNMP_RETRIES) on a lossy network: 200 elements of 8 ports
// that drop 2 % of the requests they receive, 10 polls at each retry count,
// with the GETs that still end "Error" (each a false Warning at a port that
// is up) and the wall time; and a silent element's 8 GETs, whose wall time
// should be (retries + 1) timeouts.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/common/element_host.h"
#include "bench/common/poll_figures.h"
#include "monitor/get_engine.h"
#include "monitor/port_oid.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "platform/udp_socket.h"

namespace fs = std::filesystem;

namespace {

constexpr int kElements = 2000;
constexpr int kPorts = 8;
constexpr int kTimeoutMs = 1000;
constexpr char kRange[] = "127.3.0.1-127.3.40.254";
// /proc reports CPU times in these ticks on every Linux system.
constexpr double kTicksPerSecond = 100;

struct Cpu {
  double user = 0, system = 0;  // seconds
};

// The user and system CPU of a process from its /proc stat line.
Cpu CpuOf(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string line;
  std::getline(in, line);
  // The command name may hold spaces: the fields count from its closing ')'.
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long user = 0, system = 0;
  fields >> user >> system;
  return {user / kTicksPerSecond, system / kTicksPerSecond};
}

struct Row {
  double seconds = 0;
  size_t unanswered = 0;
  Cpu self, host;
};

Row Measure(const std::vector<std::string>& addresses, const std::string& hostStat, int concurrency,
            size_t gets) {
  const size_t perPass = addresses.size() * kPorts;
  Row row;
  const Cpu self0 = CpuOf("/proc/self/stat"), host0 = CpuOf(hostStat);
  for (size_t done = 0; done < gets; done += perPass)
    row.seconds += GetsAloneSeconds(addresses, std::min(perPass, gets - done) / kPorts, kPorts,
                                    concurrency, kTimeoutMs, &row.unanswered);
  const Cpu self1 = CpuOf("/proc/self/stat"), host1 = CpuOf(hostStat);
  row.self = {self1.user - self0.user, self1.system - self0.system};
  row.host = {host1.user - host0.user, host1.system - host0.system};
  return row;
}

constexpr int kSilentGets = 64;
constexpr int kSilentTimeoutMs = 2000;

// The traced mode: 64 GETs in flight to an element that never answers, each
// waited for to its timeout.
int SilentGets() {
  platform::UdpSocket silent;
  std::string address;
  for (int host = 240; host < 255 && address.empty(); ++host)
    if (silent.Bind("127.0.0." + std::to_string(host), "161"))
      address = "127.0.0." + std::to_string(host);
  if (address.empty()) {
    std::fprintf(stderr, "get_engine_bench: no free address for the silent element\n");
    return 1;
  }
  const auto gets = MakeGetEngine(kSilentGets, kSilentTimeoutMs, 0);
  for (int i = 0; i < kSilentGets; ++i)
    (void)gets->Submit(IfOperStatusOid(i + 1), "public", address);
  for (size_t ticket = 0; ticket < kSilentGets; ++ticket) {
    while (!gets->Ready(ticket)) gets->WaitFor(ticket, false, std::chrono::seconds(1));
    (void)gets->Take(ticket);
  }
  return 0;
}

// Runs this program in the mode silent-gets under strace -f -c and prints its
// epoll_wait calls; only the loop's thread makes them.
void PrintLoopWaits(const char* self) {
  const char* strace = "/usr/bin/strace";
  if (!fs::exists(strace)) {
    std::printf("(no %s: the loop's waits are not counted)\n\n", strace);
    return;
  }
  const fs::path folder = fs::temp_directory_path() /
                          ("tresk_get_engine_waits_" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const std::string summary = (folder / "summary").string();
  const std::string output = (folder / "output").string();
  platform::ChildProcess traced;
  std::string why;
  int status = -1;
  if (!traced.Start(strace,
                    {"-f", "-c", "-e", "trace=epoll_wait,epoll_pwait", "-o", summary,
                     fs::absolute(self).string(), "silent-gets"},
                    {}, output, output, why) ||
      !traced.Wait(60000, status) || status != 0) {
    std::printf("(the traced run failed: %s; see %s)\n\n", why.c_str(), output.c_str());
    traced.Stop();
    return;
  }
  // "% time  seconds  usecs/call  calls  errors syscall": calls is the
  // fourth field of the epoll_wait line.
  std::ifstream in(summary);
  long calls = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (!f.empty() && (f.back() == "epoll_wait" || f.back() == "epoll_pwait") && f.size() >= 5)
      calls += std::strtol(f[3].c_str(), nullptr, 10);
  }
  std::printf(
      "%d GETs waiting %d s on a silent element: %ld epoll_wait calls on the loop's thread\n\n",
      kSilentGets, kSilentTimeoutMs / 1000, calls);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

constexpr int kLossyElements = 200;
constexpr int kLossyPolls = 10;
constexpr int kDropPerMille = 20;
constexpr int kRetryTimeoutMs = 200;

void PrintRetries(const fs::path& folder) {
  const std::string state = (folder / "state").string();
  platform::ChildProcess lossy, silent;
  std::vector<std::string> lossyAddresses, silentAddresses;
  std::string why;
  fs::create_directories(folder / "lossy");
  fs::create_directories(folder / "silent");
  if (!StartFastElementHost(lossy, (folder / "lossy").string(), state, "127.3.50.1-127.3.51.254",
                            kLossyElements, 0, 30000, lossyAddresses, why, kDropPerMille) ||
      !StartFastElementHost(silent, (folder / "silent").string(), state, "127.3.52.1-127.3.52.254",
                            1, 1, 30000, silentAddresses, why)) {
    std::printf("(retries not measured: %s)\n", why.c_str());
    return;
  }
  std::printf(
      "\nRetries: %d elements x %d ports dropping %d.%d %% of requests, %d polls of N = 2048, "
      "timeout %d ms;\na silent element's %d GETs (N = %d) against (retries + 1) timeouts\n\n",
      kLossyElements, kPorts, kDropPerMille / 10, kDropPerMille % 10, kLossyPolls, kRetryTimeoutMs,
      kPorts, kPorts);
  std::printf("%7s %14s %14s %12s | %14s %14s\n", "retries", "Error GETs", "of GETs", "s per poll",
              "silent wall s", "(r+1) timeouts");
  for (const int retries : {0, 1, 3}) {
    size_t unanswered = 0;
    double seconds = 0;
    for (int poll = 0; poll < kLossyPolls; ++poll)
      seconds += GetsAloneSeconds(lossyAddresses, kLossyElements, kPorts, 2048, kRetryTimeoutMs,
                                  &unanswered, retries);
    const double silentSeconds =
        GetsAloneSeconds(silentAddresses, 1, kPorts, kPorts, kRetryTimeoutMs, nullptr, retries);
    std::printf("%7d %14zu %13.3f%% %12.2f | %14.2f %14.2f\n", retries, unanswered,
                100.0 * static_cast<double>(unanswered) / (kLossyElements * kPorts * kLossyPolls),
                seconds / kLossyPolls, silentSeconds, (retries + 1) * kRetryTimeoutMs / 1000.0);
    std::fflush(stdout);
  }
  lossy.Stop();
  silent.Stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "silent-gets") return SilentGets();
  PrintLoopWaits(argv[0]);
  // bench/run.sh hands every benchmark its own switches: only a number counts.
  const bool counted = argc > 1 && std::isdigit(static_cast<unsigned char>(argv[1][0]));
  const size_t gets = counted ? std::strtoul(argv[1], nullptr, 10) : 64000;
  if (gets < kPorts) {
    std::fprintf(stderr, "get_engine_bench: at least %d GETs per row\n", kPorts);
    return 2;
  }
  platform::RaiseOpenFileLimit();
  const fs::path folder = fs::temp_directory_path() /
                          ("tresk_get_engine_bench_" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const std::string state = (folder / "state").string();
  std::ofstream(state) << "1\n";
  platform::ChildProcess host;
  std::vector<std::string> addresses;
  std::string why;
  if (!StartFastElementHost(host, folder.string(), state, kRange, kElements, 0, 30000, addresses,
                            why)) {
    std::fprintf(stderr, "get_engine_bench: %s\n", why.c_str());
    return 1;
  }
  const std::string hostStat = "/proc/" + std::to_string(host.ProcessId()) + "/stat";
  std::printf(
      "The GET engine alone: %zu GETs per row over %d elements of %d ports on loopback,\n"
      "all answering; CPU in us per GET, the element host's per answer as the floor\n\n",
      gets, kElements, kPorts);
  std::printf("%6s %9s %9s %9s %9s | %-26s %9s %9s | %s\n", "N", "seconds", "wall/GET", "user/GET",
              "sys/GET", "floor: the host per answer", "user", "sys", "unanswered");
  // The first pass warms the host's sockets and this process's allocator.
  (void)Measure(addresses, hostStat, 2048, addresses.size() * kPorts);
  for (const int n : {64, 2048}) {
    const Row r = Measure(addresses, hostStat, n, gets);
    const double per = 1e6 / static_cast<double>(gets);
    std::printf("%6d %9.2f %9.2f %9.2f %9.2f | %-26s %9.2f %9.2f | %zu\n", n, r.seconds,
                r.seconds * per, r.self.user * per, r.self.system * per, "", r.host.user * per,
                r.host.system * per, r.unanswered);
    std::fflush(stdout);
  }
  host.Stop();
  PrintRetries(folder);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
