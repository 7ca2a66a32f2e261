// The service's counters and gauges for the metrics endpoint: atomics that any
// thread bumps without a lock, and their text in Prometheus' exposition format.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// Database failures by kind: a connect that failed, a statement that found the
// link gone, a value the server refused, any other statement the server refused.
enum class DbErrorKind { Connect, ConnectionLost, Data, Statement };
inline constexpr int kDbErrorKinds = 4;

// Port states as the poll reads them: ifOperStatus 1 and 2, no usable reply,
// any other value.
enum class PortStateKind { Up, Down, Failed, Other };
inline constexpr int kPortStateKinds = 4;

struct ServiceMetrics {
  // Of the last complete poll; the end in seconds since 1970, 0 before the first.
  std::atomic<double> pollDurationSeconds{0};
  std::atomic<double> lastCompletePollEnd{0};
  std::atomic<int64_t> cycleSeconds{0};
  std::array<std::atomic<int64_t>, kPortStateKinds> portsByState{};
  std::atomic<uint64_t> getsFailed{0};
  std::atomic<int64_t> getsInFlight{0};
  std::array<std::atomic<uint64_t>, kDbErrorKinds> dbErrors{};
  // 1 from the first connect that succeeded until one fails.
  std::atomic<int> databaseUp{0};
  std::atomic<uint64_t> eventsWritten{0};
  std::atomic<uint64_t> eventsNotStored{0};
  // Status and watchdog messages the service manager's full queue refused.
  std::atomic<uint64_t> managerMessagesDropped{0};
  // Polls the service ran, complete or not.
  std::atomic<uint64_t> polls{0};
  // When this process started, in seconds since 1970 (0: not yet known).
  std::atomic<double> processStartSeconds{0};
  // A POLL_GROUP member sets these after each poll; below 0 (outside a
  // group) they are left out of the text.
  std::atomic<int> groupMember{-1};
  std::atomic<int64_t> groupOwnedElements{-1};
  std::atomic<int64_t> groupLiveMembers{-1};
};

// The process's one set; lives for the whole process.
ServiceMetrics& Metrics();

void CountDbError(DbErrorKind kind);

// Every series with its HELP and TYPE lines, version 0.0.4 of the text format.
std::string MetricsExposition(const ServiceMetrics& metrics);
