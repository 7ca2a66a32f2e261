// The metrics endpoint over civetweb: one handler for /metrics that writes the
// exposition text of the process's metrics; everything else is 404 or 405.
#include "service/metrics_endpoint.h"

#if TRESK_HAVE_CIVETWEB

#include <civetweb.h>

#include <cstring>
#include <vector>

#include "support/metrics.h"

namespace {

// Two scrapers at a time are plenty; the rest wait in a short queue, and a
// client that dawdles is cut off, so a stuck scraper cannot pile up threads.
const char* const kOptions[] = {
    "num_threads",
    "2",
    "connection_queue",
    "8",
    "max_request_size",
    "4096",
    "request_timeout_ms",
    "5000",
    "enable_keep_alive",
    "no",
    nullptr,
};

int ServeMetrics(mg_connection* connection, void*) {
  const mg_request_info* request = mg_get_request_info(connection);
  const bool head = std::strcmp(request->request_method, "HEAD") == 0;
  if (!head && std::strcmp(request->request_method, "GET") != 0) {
    mg_send_http_error(connection, 405, "%s", "Only GET and HEAD\n");
    return 405;
  }
  const std::string body = MetricsExposition(Metrics());
  mg_send_http_ok(connection, "text/plain; version=0.0.4; charset=utf-8",
                  static_cast<long long>(body.size()));
  if (!head) mg_write(connection, body.data(), body.size());
  return 200;
}

// The library's own messages would go to standard error, which the service
// manager does not read; a failed start is reported through Start instead.
int QuietLog(const mg_connection*, const char*) { return 1; }

}  // namespace

MetricsEndpoint::~MetricsEndpoint() { Stop(); }

bool MetricsEndpoint::Start(const std::string& address, std::string& error) {
  Stop();
  mg_init_library(0);
  std::vector<const char*> options = {"listening_ports", address.c_str()};
  for (const char* const* option = kOptions; *option; ++option) options.push_back(*option);
  options.push_back(nullptr);
  mg_callbacks callbacks{};
  callbacks.log_message = QuietLog;
  mg_init_data init{};
  init.callbacks = &callbacks;
  init.configuration_options = options.data();
  char text[256] = "";
  unsigned code = 0;
  mg_error_data failure{};
  failure.code = &code;
  failure.text = text;
  failure.text_buffer_size = sizeof text;
  context_ = mg_start2(&init, &failure);
  if (!context_) {
    error = std::string("mg_start2: ") + (text[0] ? text : "failed");
    return false;
  }
  mg_set_request_handler(context_, "/metrics$", ServeMetrics, nullptr);
  return true;
}

void MetricsEndpoint::Stop() {
  if (!context_) return;
  mg_stop(context_);
  context_ = nullptr;
}

#else  // a build without the HTTP library (the Windows cross build)

MetricsEndpoint::~MetricsEndpoint() = default;

bool MetricsEndpoint::Start(const std::string&, std::string& error) {
  error = "this build has no HTTP library for the metrics endpoint";
  return false;
}

void MetricsEndpoint::Stop() {}

#endif
