// A fast element host for the poll benchmarks: one process, one thread and one
// epoll set answering SNMP GETs for many elements on loopback addresses, so
// that a benchmark measures the service rather than its responder.
//
//   tresk_bench_elements --range 127.0.3.1-127.0.60.254 --count N
//       [--silent-every K] --state FILE --ready FILE [--max-seconds S]
//
// Element i binds UDP port 161 on the next free address of the range (a busy
// address is skipped). Every K-th element (i % K == K - 1) never answers. The
// others answer every GET as an element does (its request-id and objects
// echoed), each object with the INTEGER held in the state file, read again
// whenever the file changes, so states switch while the host runs. Once every
// element is bound, the ready file receives their addresses, one per line, in
// element order. The host ends on SIGTERM, when its parent goes away, or after
// --max-seconds (default 3600).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/get_answer.h"

namespace {

volatile sig_atomic_t gStop = 0;

bool ParseRange(const std::string& text, uint32_t& first, uint32_t& last) {
  const size_t dash = text.find('-');
  in_addr a{}, b{};
  if (dash == std::string::npos || inet_pton(AF_INET, text.substr(0, dash).c_str(), &a) != 1 ||
      inet_pton(AF_INET, text.substr(dash + 1).c_str(), &b) != 1)
    return false;
  first = ntohl(a.s_addr);
  last = ntohl(b.s_addr);
  return first <= last;
}

int32_t ReadState(const std::string& path, int32_t fallback) {
  std::ifstream in(path);
  int32_t value = fallback;
  return in >> value ? value : fallback;
}

long long ChangeStamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec +
         static_cast<long long>(st.st_size);
}

}  // namespace

int main(int argc, char** argv) {
  std::string range, statePath, readyPath;
  int count = 0, silentEvery = 0;
  double maxSeconds = 3600;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--range")
      range = value;
    else if (key == "--count")
      count = std::atoi(value.c_str());
    else if (key == "--silent-every")
      silentEvery = std::atoi(value.c_str());
    else if (key == "--state")
      statePath = value;
    else if (key == "--ready")
      readyPath = value;
    else if (key == "--max-seconds")
      maxSeconds = std::atof(value.c_str());
  }
  uint32_t first = 0, last = 0;
  if (count <= 0 || statePath.empty() || readyPath.empty() || !ParseRange(range, first, last)) {
    std::fprintf(stderr, "usage: %s --range A-B --count N [--silent-every K] --state F --ready F\n",
                 argv[0]);
    return 2;
  }
  signal(SIGTERM, [](int) { gStop = 1; });
  signal(SIGINT, [](int) { gStop = 1; });
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const pid_t parent = getppid();
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) {
    std::perror("epoll_create1");
    return 1;
  }
  std::vector<std::string> addresses;
  uint32_t next = first;
  for (int i = 0; i < count; ++i) {
    int fd = -1;
    while (fd < 0 && next <= last) {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(161);
      sa.sin_addr.s_addr = htonl(next++);
      fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        std::perror("socket");
        return 1;
      }
      if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        fd = -1;
        continue;
      }
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
      addresses.push_back(text);
    }
    if (fd < 0) {
      std::fprintf(stderr, "no free address left in %s for element %d\n", range.c_str(), i);
      return 1;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = (static_cast<uint64_t>(i) << 32) | static_cast<uint32_t>(fd);
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
      std::perror("epoll_ctl");
      return 1;
    }
  }
  {
    const std::string tmp = readyPath + ".tmp";
    std::ofstream out(tmp);
    for (const std::string& a : addresses) out << a << "\n";
    out.close();
    std::rename(tmp.c_str(), readyPath.c_str());
  }

  int32_t state = ReadState(statePath, 1);
  long long stamp = ChangeStamp(statePath);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(maxSeconds * 1000));
  Clock::time_point nextLook = Clock::now();
  std::vector<epoll_event> events(1024);
  uint8_t buffer[65536];
  while (!gStop && Clock::now() < end && getppid() == parent) {
    const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
    if (Clock::now() >= nextLook) {
      nextLook = Clock::now() + std::chrono::milliseconds(50);
      const long long now = ChangeStamp(statePath);
      if (now != stamp) {
        stamp = now;
        state = ReadState(statePath, state);
      }
    }
    for (int e = 0; e < n; ++e) {
      const int fd = static_cast<int>(events[e].data.u64 & 0xFFFFFFFF);
      const int element = static_cast<int>(events[e].data.u64 >> 32);
      const bool silent = silentEvery > 0 && element % silentEvery == silentEvery - 1;
      for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) break;
        if (silent) continue;
        const std::string answer = AnswerGet(buffer, static_cast<size_t>(got), state);
        if (!answer.empty())
          sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLength);
      }
    }
  }
  return 0;
}
