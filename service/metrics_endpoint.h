// The metrics endpoint: GET /metrics over HTTP on the one address that
// setup.ini's METRICS_LISTEN names, and the reading of that key.
#pragma once

#include <optional>
#include <string>

#include "platform/http_server.h"
#include "support/settings.h"

// "" (absent or empty): no endpoint; "A.B.C.D:PORT" or "[IPv6]:PORT" with a
// port from 1 to 65535, blanks around allowed: that address without the
// blanks. Host names and anything else give no value, so the text never
// carries more than one address to the HTTP library.
std::optional<std::string> ParseMetricsListen(const std::string& text);

// METRICS_LISTEN of the [SERVICE] keys through read: the address ("" none),
// and the warning for the system log when the value is not understood (then
// no endpoint).
struct MetricsListen {
  std::string address;
  std::string warning;
};
[[nodiscard]] MetricsListen ReadMetricsListen(const SettingReader& read);

// GET or HEAD of /metrics: the exposition text; every other path is 404 and
// every other method 405.
platform::HttpReply AnswerMetricsRequest(const std::string& method, const std::string& path);

class MetricsEndpoint {
 public:
  // Listens on address ("A.B.C.D:PORT" or "[IPv6]:PORT"); false with the
  // library's text when it cannot (the port taken, say).
  [[nodiscard]] bool Start(const std::string& address, std::string& error);
  void Stop();

 private:
  platform::HttpServer server_;
};
