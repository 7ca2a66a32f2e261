// The datagram loop's sockets on epoll: per exchange the fewest system calls
// a connected socket allows (socket, connect, send, register, receive, close).
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/common/datagram_wire.h"

namespace platform::wire {

namespace {

// Large enough for any UDP datagram, so no answer is cut short.
constexpr size_t kLargestDatagram = 65536;
// Events taken from the system in one call.
constexpr int kBatch = 256;

Outcome FailureOf(int error) {
  return error == ECONNREFUSED || error == ECONNRESET ? Outcome::Refused : Outcome::Failed;
}

}  // namespace

struct Socket {
  int fd = -1;
  void* tag = nullptr;
  uint32_t index = 0;  // in the wire's records
  uint32_t use = 0;    // counts the closes, so that an event of an earlier use is known
};

struct Wire::State {
  explicit State(Sink& s) : sink(s), epoll(epoll_create1(EPOLL_CLOEXEC)) {}
  ~State() {
    for (const auto& s : sockets)
      if (s->fd >= 0) close(s->fd);
    if (epoll >= 0) close(epoll);
  }

  Sink& sink;
  const int epoll;
  // Records live as long as the wire and are used again.
  std::vector<std::unique_ptr<Socket>> sockets;
  std::vector<Socket*> spare;
  // One buffer for every socket: a socket is read only once it is readable,
  // on this one thread.
  std::unique_ptr<char[]> buffer{new char[kLargestDatagram]};
  epoll_event events[kBatch];

  Socket* Take() {
    if (!spare.empty()) {
      Socket* s = spare.back();
      spare.pop_back();
      return s;
    }
    sockets.push_back(std::make_unique<Socket>());
    sockets.back()->index = static_cast<uint32_t>(sockets.size() - 1);
    return sockets.back().get();
  }

  void Release(Socket* s) {
    close(s->fd);
    s->fd = -1;
    ++s->use;
    spare.push_back(s);
  }

  // One datagram or the socket's error; the registration is level-triggered,
  // so whatever else waits is reported by the next wait.
  void Read(Socket* s) {
    Endpoint from;
    from.Length = sizeof from.Storage;
    const ssize_t got = recvfrom(s->fd, buffer.get(), kLargestDatagram, 0,
                                 reinterpret_cast<sockaddr*>(&from.Storage), &from.Length);
    if (got >= 0) {
      (void)sink.Datagram(s->tag, buffer.get(), static_cast<size_t>(got), from);
      return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    sink.Failure(s->tag, FailureOf(errno));
  }
};

Wire::Wire(Sink& sink) : state_(std::make_unique<State>(sink)) {}

Wire::~Wire() = default;

Socket* Wire::Open(void* tag, const Endpoint& to, const std::string& data, Outcome& outcome) {
  State& w = *state_;
  // Non-blocking from the start, so that no further call switches it.
  const int fd = socket(to.Family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (w.epoll < 0 || fd < 0) {
    if (fd >= 0) close(fd);
    outcome = Outcome::Failed;
    return nullptr;
  }
  Socket* s = w.Take();
  s->fd = fd;
  s->tag = tag;
  epoll_event registration{};
  registration.events = EPOLLIN;
  registration.data.u64 = static_cast<uint64_t>(s->index) << 32 | s->use;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to.Storage), to.Length) != 0 ||
      send(fd, data.data(), data.size(), 0) < 0 ||
      epoll_ctl(w.epoll, EPOLL_CTL_ADD, fd, &registration) != 0) {
    // A refusal here is one that an earlier datagram to the same place left.
    outcome = FailureOf(errno);
    w.Release(s);
    return nullptr;
  }
  outcome = Outcome::Ok;
  return s;
}

void Wire::Close(Socket* socket) { state_->Release(socket); }

bool Wire::Wait(std::chrono::milliseconds maxWait) {
  State& w = *state_;
  const int ms = maxWait.count() < 0         ? 0
                 : maxWait.count() > INT_MAX ? INT_MAX
                                             : static_cast<int>(maxWait.count());
  const int n = epoll_wait(w.epoll, w.events, kBatch, ms);
  for (int i = 0; i < n; ++i) {
    const uint64_t key = w.events[i].data.u64;
    Socket* s = w.sockets[key >> 32].get();
    // An event of a socket that an earlier report of this batch closed.
    if (s->use != static_cast<uint32_t>(key) || s->fd < 0) continue;
    w.Read(s);
  }
  return n == kBatch;
}

}  // namespace platform::wire
