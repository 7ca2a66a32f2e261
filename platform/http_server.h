// A small HTTP server on one numeric address: every request is answered by
// one handler, on one thread that waits on all connections at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

// The request's method and path (without its query); runs on the server's
// thread. A HEAD request gets the reply's headers without its body.
using HttpHandler = std::function<HttpReply(const std::string& method, const std::string& path)>;

// Each connection answers one request and is closed. One that sends no whole
// request within kHttpIdleSeconds of quiet is closed unanswered; requests
// larger than about 8 KiB are refused; past kHttpConnections connections at
// once the rest wait in the system's backlog. A connection that trickles
// holds only its slot, never the thread, so the others are still served.
inline constexpr unsigned kHttpIdleSeconds = 3;
inline constexpr unsigned kHttpConnections = 256;

struct HttpServerState;

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on address, "A.B.C.D:PORT" or "[IPv6]:PORT" ("[::]" takes IPv4
  // too); false with the reason when it cannot (the port taken, a build
  // without the HTTP library).
  [[nodiscard]] bool Start(const std::string& address, HttpHandler handler, std::string& error);
  void Stop();

 private:
  std::unique_ptr<HttpServerState> state_;
};

}  // namespace platform
