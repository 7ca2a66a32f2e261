// POSIX system calls of the UDP endpoint: BSD sockets with IP_RECVERR so
// that an ICMP port-unreachable surfaces as ECONNREFUSED on the next receive.
#include <poll.h>
#include <unistd.h>

#include "platform/common/udp_calls.h"

namespace platform::udp {

namespace {

// With IP_RECVERR every ICMP report also waits in the error queue; a
// socket that is used again must not carry old reports along.
void DrainErrorQueue(int Socket) {
  char data[512];
  char control[512];
  for (int i = 0; i < 64; ++i) {
    iovec part{data, sizeof data};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(Socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
  }
}

}  // namespace

int ResolveAddress(const std::string& Host, const std::string& Port, Endpoint& Out) {
  return Resolve(Host, Port, Out);
}

int Open(int Family, Handle& Out) {
  Out = socket(Family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (Out < 0) {
    Out = kNoHandle;
    return errno;
  }
  int on = 1;
  if (Family == AF_INET)
    setsockopt(Out, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  else
    setsockopt(Out, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  return 0;
}

int BindTo(Handle Socket, const Endpoint& Local) {
  return bind(Socket, reinterpret_cast<const sockaddr*>(&Local.Storage), Local.Length) == 0 ? 0
                                                                                            : errno;
}

int SendTo(Handle Socket, const std::string& Data, const Endpoint& To, size_t& Sent) {
  ssize_t sent;
  do {
    sent = sendto(Socket, Data.data(), Data.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&To.Storage), To.Length);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;
  Sent = static_cast<size_t>(sent);
  return 0;
}

void Close(Handle Socket) { close(Socket); }

bool IsConnectionReset(int Error) { return Error == ECONNREFUSED; }

Take TakeWaiting(Handle Socket, char* Buffer, size_t Capacity, Endpoint& From, size_t& Got,
                 int& Error) {
  for (;;) {
    From.Length = sizeof From.Storage;
    const ssize_t got = recvfrom(Socket, Buffer, Capacity, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&From.Storage), &From.Length);
    if (got >= 0) {
      Got = static_cast<size_t>(got);
      return Take::Datagram;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Take::Nothing;
    Error = errno;
    DrainErrorQueue(Socket);
    return Take::Failed;
  }
}

int WaitReadable(Handle Socket, int Ms, int& Error) {
  pollfd waiting{Socket, POLLIN, 0};
  const int ready = poll(&waiting, 1, Ms);
  if (ready < 0 && errno != EINTR) {
    Error = errno;
    return -1;
  }
  // Interrupted: the caller looks again and waits for what is left.
  return ready < 0 ? 1 : ready;
}

}  // namespace platform::udp
