// A fast element host for the poll benchmarks: one process, one thread and one
// epoll set answering SNMP GETs for many elements on loopback addresses, so
// that a benchmark measures the service rather than its responder.
//
//   tresk_bench_elements --range 127.0.3.1-127.0.60.254 --count N
//       [--silent-every K] --state FILE --ready FILE [--max-seconds S]
//
// Element i binds UDP port 161 on the next free address of the range (a busy
// address is skipped). Every K-th element (i % K == K - 1) never answers. The
// others answer any GET of one object identifier with the INTEGER held in the
// state file, read again whenever the file changes, so states switch while
// the host runs. Once every element is bound, the ready file receives their
// addresses, one per line, in element order. The host ends on SIGTERM, when
// its parent goes away, or after --max-seconds (default 3600).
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

namespace {

volatile sig_atomic_t gStop = 0;

// One BER item: its tag and where its contents lie.
struct Tlv {
  uint8_t tag = 0;
  size_t start = 0, end = 0;
};

bool ReadTlv(const uint8_t* data, size_t size, size_t at, Tlv& out) {
  if (at + 2 > size) return false;
  out.tag = data[at];
  size_t length = data[at + 1];
  size_t pos = at + 2;
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 3 || pos + octets > size) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | data[pos++];
  }
  if (pos + length > size) return false;
  out.start = pos;
  out.end = pos + length;
  return true;
}

void PutLength(std::string& out, size_t length) {
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length < 0x100) {
    out += '\x81';
    out += static_cast<char>(length);
  } else {
    out += '\x82';
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  }
}

void PutTlv(std::string& out, uint8_t tag, const std::string& contents) {
  out += static_cast<char>(tag);
  PutLength(out, contents.size());
  out += contents;
}

std::string Raw(const uint8_t* data, const Tlv& t) {
  return std::string(reinterpret_cast<const char*>(data + t.start), t.end - t.start);
}

// The response to a GET of one identifier, or empty when the datagram is none.
std::string Answer(const uint8_t* data, size_t size, int32_t value) {
  Tlv message, version, community, pdu, id, status, index, list, bind, oid;
  if (!ReadTlv(data, size, 0, message) || message.tag != 0x30) return {};
  if (!ReadTlv(data, size, message.start, version) || version.tag != 0x02) return {};
  if (!ReadTlv(data, size, version.end, community) || community.tag != 0x04) return {};
  if (!ReadTlv(data, size, community.end, pdu) || pdu.tag != 0xA0) return {};
  if (!ReadTlv(data, size, pdu.start, id) || !ReadTlv(data, size, id.end, status) ||
      !ReadTlv(data, size, status.end, index) || !ReadTlv(data, size, index.end, list) ||
      !ReadTlv(data, size, list.start, bind) || !ReadTlv(data, size, bind.start, oid) ||
      oid.tag != 0x06)
    return {};
  std::string integer;
  for (int shift = 24; shift >= 0; shift -= 8)
    integer += static_cast<char>((value >> shift) & 0xFF);
  // The shortest form: leading octets that only repeat the sign go.
  while (integer.size() > 1 && ((integer[0] == '\0' && !(integer[1] & 0x80)) ||
                                (integer[0] == '\xFF' && (integer[1] & 0x80))))
    integer.erase(0, 1);
  std::string varbind, binds, body, whole;
  PutTlv(varbind, 0x06, Raw(data, oid));
  PutTlv(varbind, 0x02, integer);
  PutTlv(binds, 0x30, varbind);
  std::string listItem;
  PutTlv(listItem, 0x30, binds);
  PutTlv(body, 0x02, Raw(data, id));
  body += std::string("\x02\x01\x00\x02\x01\x00", 6);
  body += listItem;
  PutTlv(whole, 0x02, Raw(data, version));
  PutTlv(whole, 0x04, Raw(data, community));
  PutTlv(whole, 0xA2, body);
  std::string out;
  PutTlv(out, 0x30, whole);
  return out;
}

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
        const std::string answer = Answer(buffer, static_cast<size_t>(got), state);
        if (!answer.empty())
          sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLength);
      }
    }
  }
  return 0;
}
