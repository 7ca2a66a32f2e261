// The metrics endpoint: the one handler that writes the exposition text of the
// process's metrics, served by the platform's HTTP server; and METRICS_LISTEN.
#include "service/metrics_endpoint.h"

#include <cctype>

#include "support/metrics.h"

namespace {

// Checks a listen address strictly and answers HTTP requests for the metrics text.
// ReadMetricsListen fetches the setting and hands it to ParseMetricsListen, which trims it, splits
// it and tests host and port apart; a refusal becomes a warning with an empty address.
// MetricsEndpoint::Start registers AnswerMetricsRequest with the server, and that handler decides
// from method and path alone.
std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// 1 to 5 decimal digits, nothing else.
std::optional<unsigned> Decimal(const std::string& text) {
  // Five digits give at most 99999, so the sum below cannot overflow; callers apply their own
  // upper limit.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool IsIpv4(const std::string& text) {
  size_t from = 0;
  for (int part = 0; part < 4; ++part) {
    // The fourth part runs to the end of the text, so "1.2.3.4.5" leaves "4.5" there and Decimal
    // refuses its dot.
    const size_t dot = part < 3 ? text.find('.', from) : text.size();
    if (dot == std::string::npos || dot - from > 3) return false;
    const auto value = Decimal(text.substr(from, dot - from));
    if (!value || *value > 255) return false;
    from = dot + 1;
  }
  return true;
}

bool IsIpv6(const std::string& text) {
  return !text.empty() && text.find(':') != std::string::npos &&
         text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
}

}  // namespace

std::optional<std::string> ParseMetricsListen(const std::string& text) {
  const std::string value = Trimmed(text);
  // An engaged but empty result means no endpoint, which callers must keep apart from nullopt, a
  // value not understood.
  if (value.empty()) return value;
  // The last colon is the one before the port: "[::1]:9100" splits into "[::1]" and "9100".
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string host = value.substr(0, colon);
  const auto port = Decimal(value.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  // An IPv6 address without brackets goes to the IPv4 test and fails there.
  if (bracketed ? !IsIpv6(host.substr(1, host.size() - 2)) : !IsIpv4(host)) return std::nullopt;
  return value;
}

MetricsListen ReadMetricsListen(const SettingReader& read) {
  const std::string listen = read("METRICS_LISTEN");
  if (const auto value = ParseMetricsListen(listen)) return {*value, ""};
  return {"", "setup.ini [SERVICE] METRICS_LISTEN=" + listen +
                  " is not ADDRESS:PORT with a numeric address; no metrics are served"};
}

platform::HttpReply AnswerMetricsRequest(const std::string& method, const std::string& path) {
  // The path is tested first, so a POST to another path gets 404, not 405.
  if (path != "/metrics") return {404, "text/plain; charset=utf-8", "Not found\n"};
  if (method != "GET" && method != "HEAD")
    return {405, "text/plain; charset=utf-8", "Only GET and HEAD\n"};
  return {200, "text/plain; version=0.0.4; charset=utf-8", MetricsExposition(Metrics())};
}

bool MetricsEndpoint::Start(const std::string& address, std::string& error) {
  return server_.Start(address, &AnswerMetricsRequest, error);
}

void MetricsEndpoint::Stop() { server_.Stop(); }
