// Why the database connection failed, told to the system log once per
// reason: the server's text, or the client libraries tried and why each
// did not load. The hourly log keeps its own line as it always was.
#pragma once

#include <chrono>
#include <optional>
#include <string>

// text with every occurrence of secret replaced by "****" (none when empty).
std::string MaskSecret(std::string text, const std::string& secret);

// target: "<database> on <host>:<port> as <login>". The password, when it
// shows in the reason, is masked.
void ReportConnectFailure(const std::string& target, const std::string& reason,
                          const std::string& password);
// A connect succeeded: after a failure, the system log hears it once.
void ReportConnected(const std::string& target);

// From the first failed connect until one succeeds: when it began, and the
// target and reason of the latest failure as the system log tells them
// (password masked). Safe on any thread.
struct ConnectOutage {
  std::chrono::system_clock::time_point since;
  std::string reason;  // "<target>: <reason>"
};
std::optional<ConnectOutage> CurrentConnectOutage();
