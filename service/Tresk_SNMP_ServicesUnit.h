// The service object: its creation step (data module, start banner, database
// check, settings) and the cycle loop that runs one poll per cycle.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "monitor/poll_options.h"
#include "monitor/poller_membership.h"
#include "platform/service.h"
#include "service/metrics_endpoint.h"
#include "service/poll_health.h"

inline constexpr char kServiceName[] = "Tresk_SNMP_Service";
inline constexpr char kServiceDisplayName[] = "Tresk_SNMP_Services";
inline constexpr char kDbCheckFailed[] =
    "> DB connection status check, DB connection failed(MYSQL)";
inline constexpr char kSelectCycleLengthSql[] =
    " SELECT NO_SNMP_CYCLE                       FROM tb_alarm_configuration_info          ";
// The cycle length when the database cannot be reached to read it.
inline constexpr int kCycleWithoutDatabase = 60;

// The check type of setup.ini; starts as "HOUR", replaced at every creation
// of the service object.
extern std::string GLOBAL_Check_Type;
// How the poll runs, from setup.ini's optional poll keys (ReadPollSettings);
// read at every creation of the service object, never written.
extern PollOptions GLOBAL_Poll_Options;

class TTresk_SNMP_Service : public platform::ServiceBase {
 public:
  TTresk_SNMP_Service();

  // The creation step: creates DM, runs the start-up routine, then the
  // check-type entry of setup.ini. An error that escapes it skips the rest and
  // is reported to the system log; the service still runs.
  void ServiceCreate();
  // The cycle loop; returns when the service has been told to stop.
  void ServiceExecute();
  // The cycle length in seconds: the database's, or kCycleWithoutDatabase
  // (with the log's connection-failed line) while it cannot be read.
  int GetTimeOut();
  // The check-type entry of setup.ini.
  void Load_IniFiles();
  // The poll options of setup.ini into GLOBAL_Poll_Options, and the metrics
  // endpoint's address. Reads only, so a file without them stays as it is;
  // each warning of the readers (a value not understood, which keeps its
  // default) goes to the system log. Never throws.
  void Load_PollOptions();
  platform::ServiceControlHandler GetServiceController() const override;

 protected:
  void Execute() override;
  std::string LiveHealthText() const override { return progress_.Text(); }
  // One poll of every monitored port.
  virtual void Poll();
  // One of the loop's one-second waits.
  virtual void WaitOneSecond();
  // The cycle length from the database; none without a connection. connect:
  // make one when there is none (the start), else only use a connection the
  // poll has made again, so that a database that stays away costs no extra
  // connects. A failed statement throws only when connect is set.
  virtual std::optional<int> ReadCycle(bool connect);

 private:
  // One poll with its health report: the status line for the manager, and
  // one system-log line when the poller falls behind and when it catches up.
  void PollAndReport(int cycle);

  // The pollers table row: created by the creation step when the data
  // module exists, renewed every second and between ports.
  void StartMembership();
  void MemberBeat();
  // Why this POLL_GROUP member runs without its group ("" when it does not):
  // leads the status line of every poll and is told once to the system log.
  std::string GroupRefusal() const;
  PollerDbSettings MemberDbSettings() const;
  std::unique_ptr<PollerMembership> membership_;
  bool groupRefusalReported_ = false, idReported_ = false;
  std::string lastConflicts_;

  int pollNumber_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastPollStart_;
  std::optional<WallClock::time_point> lastCompletePoll_;
  bool fallingBehind_ = false;
  PollProgress progress_;
  // METRICS_LISTEN; "" none.
  std::string metricsListen_;
  MetricsEndpoint metrics_;
};

// The one service object of the process.
extern TTresk_SNMP_Service* Tresk_SNMP_Service;

// The control handler: hands the code to the service object's queue.
void ServiceController(int code);

// The start-up routine of the creation step: the two-blank line, the banner,
// the database check and the operation-type entry of setup.ini.
void myUnit_Create();

// Reads config.ini again and connects both connections: "" on success, else
// the failure text.
std::string Get_Check_DB_Connect();
