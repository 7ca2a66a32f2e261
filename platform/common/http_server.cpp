// The HTTP server over libmicrohttpd: its own thread waits on the listening
// socket and every connection through one poll set, so slow clients cost a
// slot each and never a thread; a build without the library serves nothing.
#include "platform/http_server.h"

#if TRESK_HAVE_MICROHTTPD

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {

struct HttpServerState {
  HttpHandler handler;
  MHD_Daemon* daemon = nullptr;
  // The library's messages say why a start failed; afterwards they are about
  // single clients and go nowhere.
  std::mutex mutex;
  bool starting = true;
  std::string startError;
};

namespace {

// The request, headers included, must fit this pool with the reply's headers.
constexpr size_t kConnectionMemory = 8192;

void Log(void* cls, const char* format, va_list arguments) {
  auto* state = static_cast<HttpServerState*>(cls);
  std::lock_guard lock(state->mutex);
  if (!state->starting) return;
  char text[256];
  vsnprintf(text, sizeof text, format, arguments);
  state->startError = text;
  while (!state->startError.empty() &&
         (state->startError.back() == '\n' || state->startError.back() == '\r'))
    state->startError.pop_back();
}

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t*, void**) {
  auto* state = static_cast<HttpServerState*>(cls);
  HttpReply reply;
  try {
    reply = state->handler(method, url);
  } catch (...) {
    return MHD_NO;  // the connection is closed unanswered
  }
  // Answered at the first call, before any body: a request is never read
  // further than its headers, and the connection ends with the reply.
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_Result queued = MHD_NO;
  if (MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str()) ==
          MHD_YES &&
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close") == MHD_YES)
    queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return queued;
}

// "A.B.C.D:PORT" or "[IPv6]:PORT", numeric only.
bool ParseAddress(const std::string& text, sockaddr_in& v4, sockaddr_in6& v6, bool& isV6) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon > 6)
    return false;
  unsigned long port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    port = port * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  if (port < 1 || port > 65535) return false;
  std::string host = text.substr(0, colon);
  isV6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (isV6) {
    v6 = {};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) == 1;
  }
  v4 = {};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1;
}

}  // namespace

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& address, HttpHandler handler, std::string& error) {
  Stop();
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  bool isV6 = false;
  if (!ParseAddress(address, v4, v6, isV6)) {
    error = "not a numeric ADDRESS:PORT";
    return false;
  }
  auto state = std::make_unique<HttpServerState>();
  state->handler = std::move(handler);
  // The unspecified IPv6 address is every address, IPv4's too; any other
  // IPv6 address takes only its own connections either way.
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (isV6) flags |= MHD_USE_DUAL_STACK;
  const sockaddr* bound =
      isV6 ? reinterpret_cast<const sockaddr*>(&v6) : reinterpret_cast<const sockaddr*>(&v4);
  state->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, state.get(),
                                   MHD_OPTION_SOCK_ADDR, bound, MHD_OPTION_CONNECTION_TIMEOUT,
                                   kHttpIdleSeconds, MHD_OPTION_CONNECTION_LIMIT, kHttpConnections,
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
                                   MHD_OPTION_EXTERNAL_LOGGER, &Log, state.get(), MHD_OPTION_END);
  {
    std::lock_guard lock(state->mutex);
    state->starting = false;
    if (!state->daemon) {
      error = "MHD_start_daemon: " +
              (state->startError.empty() ? std::string("failed") : state->startError);
      return false;
    }
  }
  state_ = std::move(state);
  return true;
}

void HttpServer::Stop() {
  if (!state_) return;
  MHD_stop_daemon(state_->daemon);
  state_.reset();
}

}  // namespace platform

#else  // a build without the HTTP library (the Windows cross build)

namespace platform {

struct HttpServerState {};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() = default;

bool HttpServer::Start(const std::string&, HttpHandler, std::string& error) {
  error = "this build has no HTTP library for the metrics endpoint";
  return false;
}

void HttpServer::Stop() {}

}  // namespace platform

#endif
