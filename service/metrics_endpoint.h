// The metrics endpoint: GET /metrics over HTTP on one address, served by an
// embedded HTTP library with few threads, short requests and a time limit.
#pragma once

#include <string>

struct mg_context;

class MetricsEndpoint {
 public:
  MetricsEndpoint() = default;
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Listens on address ("A.B.C.D:PORT" or "[IPv6]:PORT"); false with the
  // library's text when it cannot (the port taken, say).
  [[nodiscard]] bool Start(const std::string& address, std::string& error);
  void Stop();

 private:
  mg_context* context_ = nullptr;
};
