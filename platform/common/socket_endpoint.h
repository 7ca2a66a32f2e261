// Socket addresses shared by both UDP backends: name resolution, the text
// and port of an address, and the same-sender test that filters replies.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <string>

namespace platform {

struct Endpoint {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  int Family() const { return Length == 0 ? AF_UNSPEC : Storage.ss_family; }
};

// Literals pick their own family; a host name is tried for IPv4 first and
// for IPv6 only when that finds nothing. 0 or the resolver's error code.
int Resolve(const std::string& Host, const std::string& Port, Endpoint& Out);

std::string AddressText(const Endpoint& Address);

uint16_t AddressPort(const Endpoint& Address);

// "IPv4", "IPv6" or empty.
std::string FamilyText(const Endpoint& Address);

// Same family, address and port; an IPv6 scope does not tell senders apart.
bool SameEndpoint(const Endpoint& A, const Endpoint& B);

// The wildcard address with no port: what a socket gets anyway.
bool IsAnyAddress(const std::string& Host, const std::string& Port);

}  // namespace platform
