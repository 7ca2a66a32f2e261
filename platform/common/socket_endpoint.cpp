// Socket addresses shared by both UDP backends; only the headers differ, and
// Winsock must be started by the caller before Resolve.
#include "platform/common/socket_endpoint.h"

#include <cstring>

namespace platform {

namespace {

// A port of digits only, as the resolver would read it; false for anything
// else (a service name, a number out of range), which the resolver gets.
bool NumericPort(const std::string& Port, uint16_t& Out) {
  // Five digits suffice for any port and keep value at 99999 or less, so the sum cannot overflow.
  // "00080" gives 80, while the six characters of "000080" are left to the resolver.
  if (Port.empty() || Port.size() > 5) return false;
  unsigned long value = 0;
  for (const char c : Port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 65535) return false;
  Out = static_cast<uint16_t>(value);
  return true;
}

// A literal address's endpoint, written as the resolver would write it.
void LiteralEndpoint(int family, const unsigned char* address, uint16_t port, Endpoint& Out) {
  // Clearing the whole endpoint first leaves the fields not set below, such as an IPv6 scope and
  // flow label, at zero.
  Out = Endpoint{};
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&Out.Storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address, sizeof in->sin_addr);
    Out.Length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&Out.Storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address, sizeof in6->sin6_addr);
    Out.Length = sizeof(sockaddr_in6);
  }
}

}  // namespace

int Resolve(const std::string& Host, const std::string& Port, Endpoint& Out) {
  unsigned char probe[sizeof(in6_addr)];
  int families[2] = {AF_INET, AF_INET6};
  int count = 2;
  int flags = 0;
  // The inet_pton call that matches leaves the address in probe in network byte order: 4 bytes for
  // IPv4, all 16 for IPv6. An empty host matches neither and goes to the resolver.
  const int literal = inet_pton(AF_INET, Host.c_str(), probe) == 1    ? AF_INET
                      : inet_pton(AF_INET6, Host.c_str(), probe) == 1 ? AF_INET6
                                                                      : AF_UNSPEC;
  if (literal != AF_UNSPEC) {
    // A literal address and port need no resolver, nor its allocation and
    // parsing for every exchange of a poll.
    uint16_t port = 0;
    if (NumericPort(Port, port)) {
      LiteralEndpoint(literal, probe, port, Out);
      return 0;
    }
    // The port was not plain digits in range, for example a service name, so the resolver must
    // read it. The family is already known, and AI_NUMERICHOST rules out a name lookup for the
    // host.
    families[0] = literal;
    count = 1;
    flags = AI_NUMERICHOST;
  }
  int result = EAI_NONAME;
  for (int i = 0; i < count; ++i) {
    addrinfo hints{};
    hints.ai_family = families[i];
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    result = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), Port.empty() ? "0" : Port.c_str(),
                         &hints, &list);
    if (result == 0 && list != nullptr) {
      // Only the first result is used, and it is copied out before freeaddrinfo releases the
      // memory it lies in.
      std::memcpy(&Out.Storage, list->ai_addr, list->ai_addrlen);
      Out.Length = static_cast<socklen_t>(list->ai_addrlen);
      freeaddrinfo(list);
      return 0;
    }
    if (list != nullptr) freeaddrinfo(list);
  }
  // The code is that of the last family tried. A success without addresses becomes EAI_NONAME, so
  // 0 always means that Out was filled.
  return result == 0 ? EAI_NONAME : result;
}

// An endpoint with Length 0 reports AF_UNSPEC and gives empty text.
std::string AddressText(const Endpoint& Address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (Address.Family() == AF_INET) {
    auto in = reinterpret_cast<const sockaddr_in*>(&Address.Storage)->sin_addr;
    inet_ntop(AF_INET, &in, text, sizeof text);
  } else if (Address.Family() == AF_INET6) {
    auto in6 = reinterpret_cast<const sockaddr_in6*>(&Address.Storage)->sin6_addr;
    inet_ntop(AF_INET6, &in6, text, sizeof text);
  }
  return text;
}

// The port comes back in host byte order, or 0 when the endpoint holds no address.
uint16_t AddressPort(const Endpoint& Address) {
  if (Address.Family() == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&Address.Storage)->sin_port);
  if (Address.Family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&Address.Storage)->sin6_port);
  return 0;
}

std::string FamilyText(const Endpoint& Address) {
  switch (Address.Family()) {
    case AF_INET:
      return "IPv4";
    case AF_INET6:
      return "IPv6";
    default:
      return {};
  }
}

bool SameEndpoint(const Endpoint& A, const Endpoint& B) {
  if (A.Family() != B.Family()) return false;
  if (A.Family() == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&A.Storage);
    const auto* b = reinterpret_cast<const sockaddr_in*>(&B.Storage);
    // Both sides are in network byte order, so they compare without conversion.
    return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
  }
  if (A.Family() == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&A.Storage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&B.Storage);
    // Comparing the fields, not the whole storage, keeps a differing scope or flow label from
    // making one sender look like two.
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0 &&
           a->sin6_port == b->sin6_port;
  }
  // Two unset endpoints share AF_UNSPEC, yet end here and do not count as the same.
  return false;
}

bool IsAnyAddress(const std::string& Host, const std::string& Port) {
  return (Host == "0.0.0.0" || Host.empty()) && (Port == "0" || Port.empty());
}

}  // namespace platform
