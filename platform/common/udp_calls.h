// The system calls behind UdpSocket, defined by each backend; the rules around
// them (buffer, waits, which datagrams count) are in udp_socket.cpp beside it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/common/socket_endpoint.h"

#ifndef _WIN32
#include <cerrno>
#endif

namespace platform::udp {

#ifdef _WIN32
using Handle = SOCKET;
inline const Handle kNoHandle = INVALID_SOCKET;
inline constexpr int kTimedOut = WSAETIMEDOUT;
inline constexpr int kNotConnected = WSAENOTCONN;
inline constexpr int kMessageSize = WSAEMSGSIZE;
#else
using Handle = int;
inline constexpr Handle kNoHandle = -1;
inline constexpr int kTimedOut = ETIMEDOUT;
inline constexpr int kNotConnected = ENOTCONN;
inline constexpr int kMessageSize = EMSGSIZE;
#endif

// Each returns 0 or the system's error code.
int ResolveAddress(const std::string& Host, const std::string& Port, Endpoint& Out);
int Open(int Family, Handle& Out);
int BindTo(Handle Socket, const Endpoint& Local);
int SendTo(Handle Socket, const std::string& Data, const Endpoint& To, size_t& Sent);
void Close(Handle Socket);

// The system's report that an earlier datagram found no listener.
bool IsConnectionReset(int Error);

enum class Take { Datagram, Nothing, Failed };
// One datagram that is waiting already, without waiting for one.
Take TakeWaiting(Handle Socket, char* Buffer, size_t Capacity, Endpoint& From, size_t& Got,
                 int& Error);
// Waits up to Ms for the socket to become readable: 1 readable (or woken
// early: try again), 0 the time ran out, -1 failed with Error.
int WaitReadable(Handle Socket, int Ms, int& Error);

}  // namespace platform::udp
