// The datagram loop's sockets on epoll: per destination the fewest system
// calls a connected socket allows, and an eventfd in the set that other
// threads wake.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/common/datagram_wire.h"

namespace platform::wire {

namespace {

// Large enough for any UDP datagram, so no answer is cut short.
constexpr size_t kLargestDatagram = 65536;
// Events taken from the system in one call.
constexpr int kBatch = 256;
// Datagrams read from one socket per event: the answers to an element's
// GETs come together, and each further read saves a wait.
constexpr int kReadsPerEvent = 16;
// The registration key of the wake's eventfd; a socket's key holds its
// record's index, which never grows this large.
constexpr uint64_t kWakeKey = UINT64_MAX;
// A loop whose eventfd could not be made (no descriptor to spare) cannot be
// woken, so its waits look again this often until the eventfd is there.
constexpr int kWaitWithoutWakeMs = 10;

Outcome FailureOf(int error) {
  switch (error) {
    case ECONNREFUSED:
    case ECONNRESET:
      return Outcome::Refused;
    // The process's or the system's shortage, not the destination's fault.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ENOSPC:  // epoll's watches of this user
      return Outcome::NotSent;
    default:
      return Outcome::Failed;
  }
}

}  // namespace

struct Socket {
  int fd = -1;
  void* tag = nullptr;
  uint32_t index = 0;  // in the wire's records
  uint32_t use = 0;    // counts the closes, so that an event of an earlier use is known
};

struct Wire::State {
  explicit State(Sink& s) : sink(s) { (void)Prepare(); }
  ~State() {
    for (const auto& s : sockets)
      if (s->fd >= 0) close(s->fd);
    if (wake >= 0) close(wake);
    if (epoll >= 0) close(epoll);
  }

  Sink& sink;
  // Both made at the start, or at the first use after a start that had no
  // descriptor for them; on the loop's thread only, but Wake reads `wake`.
  int epoll = -1;
  std::atomic<int> wake{-1};
  // Records live as long as the wire and are used again.
  std::vector<std::unique_ptr<Socket>> sockets;
  std::vector<Socket*> spare;
  // One buffer for every socket: a socket is read only once it is readable,
  // on this one thread.
  std::unique_ptr<char[]> buffer{new char[kLargestDatagram]};
  epoll_event events[kBatch];

  // The epoll set with the wake's eventfd in it: 0, or the errno of the call
  // that failed.
  int Prepare() {
    if (epoll < 0) epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return errno;
    if (wake >= 0) return 0;
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return errno;
    epoll_event registration{};
    registration.events = EPOLLIN;
    registration.data.u64 = kWakeKey;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &registration) != 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    wake = fd;
    return 0;
  }

  // The counter is read before the sink hears of the wake: a Wake that
  // came in between found the loop's flag still set and wrote nothing, and
  // this Wait returns for it; told first, the read could swallow the write
  // of a Wake that found the flag cleared, and the flag would stay set.
  void TakeWake() {
    uint64_t count = 0;
    (void)!read(wake, &count, sizeof count);
    sink.Woken();
  }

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

  // A few datagrams or the socket's error; the registration is
  // level-triggered, so whatever else waits is reported by the next wait.
  // True when the socket may hold more than was read.
  bool Read(Socket* s) {
    const uint32_t use = s->use;
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
      if (s->use != use) return false;
      Endpoint from;
      from.Length = sizeof from.Storage;
      const ssize_t got = recvfrom(s->fd, buffer.get(), kLargestDatagram, 0,
                                   reinterpret_cast<sockaddr*>(&from.Storage), &from.Length);
      if (got >= 0) {
        sink.Datagram(s->tag, buffer.get(), static_cast<size_t>(got), from);
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
      // The datagram went out: a shortage now is no reason to send it again.
      const Outcome why = FailureOf(errno);
      sink.Failure(s->tag, why == Outcome::NotSent ? Outcome::Failed : why);
      return false;
    }
    return s->use == use;
  }
};

Wire::Wire(Sink& sink) : state_(std::make_unique<State>(sink)) {}

Wire::~Wire() = default;

Socket* Wire::Open(void* tag, const Endpoint& to, Outcome& outcome) {
  State& w = *state_;
  // Non-blocking from the start, so that no further call switches it.
  if (const int error = w.Prepare(); error != 0 && w.epoll < 0) {
    outcome = FailureOf(error);
    return nullptr;
  }
  const int fd = socket(to.Family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    outcome = FailureOf(errno);
    return nullptr;
  }
  Socket* s = w.Take();
  s->fd = fd;
  s->tag = tag;
  epoll_event registration{};
  registration.events = EPOLLIN;
  registration.data.u64 = static_cast<uint64_t>(s->index) << 32 | s->use;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to.Storage), to.Length) != 0 ||
      epoll_ctl(w.epoll, EPOLL_CTL_ADD, fd, &registration) != 0) {
    outcome = FailureOf(errno);
    w.Release(s);
    return nullptr;
  }
  outcome = Outcome::Ok;
  return s;
}

Outcome Wire::Send(Socket* socket, const std::string& data) {
  // A refusal that an earlier datagram left is told by this call.
  if (send(socket->fd, data.data(), data.size(), 0) < 0) return FailureOf(errno);
  return Outcome::Ok;
}

void Wire::Close(Socket* socket) { state_->Release(socket); }

bool Wire::Wait(std::chrono::milliseconds maxWait) {
  State& w = *state_;
  int ms = maxWait.count() < 0         ? 0
           : maxWait.count() > INT_MAX ? INT_MAX
                                       : static_cast<int>(maxWait.count());
  if (w.Prepare() != 0) {
    ms = std::min(ms, kWaitWithoutWakeMs);
    if (w.epoll < 0) {
      // Nothing can be open: the wait is all there is to do.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return false;
    }
  }
  const int n = epoll_wait(w.epoll, w.events, kBatch, ms);
  bool more = n == kBatch;
  for (int i = 0; i < n; ++i) {
    const uint64_t key = w.events[i].data.u64;
    if (key == kWakeKey) {
      w.TakeWake();
      continue;
    }
    Socket* s = w.sockets[key >> 32].get();
    // An event of a socket that an earlier report of this batch closed.
    if (s->use != static_cast<uint32_t>(key) || s->fd < 0) continue;
    more = w.Read(s) || more;
  }
  return more;
}

void Wire::Wake() {
  const int fd = state_->wake.load();
  const uint64_t one = 1;
  // A full counter has a wake in it already.
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

}  // namespace platform::wire
