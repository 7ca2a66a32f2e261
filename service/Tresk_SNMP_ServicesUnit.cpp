// The service object: the start-up sequence of its creation step and the
// cycle loop that runs one poll per cycle on the service thread.
#include "service/Tresk_SNMP_ServicesUnit.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

#include "db/myDM.h"
#include "monitor/device_list.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"
#include "monitor/poll_tally.h"
#include "monitor/port_state.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/open_files.h"
#include "platform/system_log.h"
#include "service/poll_health.h"
#include "service/settings_check.h"
#include "support/log_file.h"
#include "support/metrics.h"
#include "support/settings.h"
#include "support/version.h"

std::string GLOBAL_Check_Type = "HOUR";
PollOptions GLOBAL_Poll_Options;

TTresk_SNMP_Service* Tresk_SNMP_Service = nullptr;

namespace {

constexpr const char* kMemberIdFile = "poller_member.id";

}  // namespace

TTresk_SNMP_Service::TTresk_SNMP_Service() : ServiceBase(kServiceName, kServiceDisplayName) {
  // The one service object is made at the process's start.
  Metrics().processStartSeconds =
      std::chrono::duration<double>(WallClock::now().time_since_epoch()).count();
}

void ServiceController(int code) { Tresk_SNMP_Service->Controller(code); }

platform::ServiceControlHandler TTresk_SNMP_Service::GetServiceController() const {
  return &ServiceController;
}

std::string Get_Check_DB_Connect() {
  DM->Load_IniFiles();
  return DM->Init_DM_CS() ? std::string() : std::string(kDbCheckFailed);
}

void myUnit_Create() {
  WriteLogLine("  ");
  WriteLogLine(getNowTimeBar1000() + "  " + "Service Start  (" + platform::ExeFullPath() + ", " +
               GET_Version_String() + ") " + std::string(54, '-'));
  const std::string check = Get_Check_DB_Connect();
  if (!check.empty()) {
    WriteLogLine(check);
    return;
  }
  SettingsFile ini(SettingsFileName("setup.ini"));
  ini.WriteString("SERVICE", "OPERATION_TYPE_hint", "DEV or RUN");
  const std::string operationType = ini.ReadString("SERVICE", "OPERATION_TYPE", "DEV");
  ini.WriteString("SERVICE", "OPERATION_TYPE", operationType);
}

void TTresk_SNMP_Service::ServiceCreate() {
  try {
    if (!DM) DM = new TDM();
    myUnit_Create();
    Load_IniFiles();
  } catch (const std::exception& e) {
    // Nothing of the start-up may stop the service from being created. The
    // report goes to the system log, which is read when the log folder is
    // broken too.
    platform::ReportSystemError(Name(), std::string("Service failed on create: ") + e.what());
  }
  // Apart from the steps above: a setup.ini that cannot be written must not
  // cost the options that it holds.
  Load_PollOptions();
  StartMembership();
}

PollerDbSettings TTresk_SNMP_Service::MemberDbSettings() const {
  PollerDbSettings settings;
  settings.host = DM->F_MS_ComName;
  settings.database = DM->F_MS_DBName;
  settings.user = DM->F_MS_UserID;
  settings.password = DM->F_MS_UserPW;
  settings.timeoutSeconds = DM->F_TimeoutSeconds;
  return settings;
}

void TTresk_SNMP_Service::StartMembership() {
  if (!DM) return;
  const PollOptions& options = GLOBAL_Poll_Options;
  if (!options.group.empty()) {
    // A statement stuck on a frozen database node must fail before the
    // others take this member for dead, so that it stops polling with a
    // view of the group that is no longer true.
    DM->F_TimeoutSeconds = static_cast<unsigned>(options.groupFailover - 2);
    DM->F_FailoverSeconds = static_cast<unsigned>(options.groupFailover);
    // The connections of the start-up check were made with the default
    // timeouts; the first poll makes them again with the group's.
    try {
      DM->ZConnection1.SetConnected(false);
      DM->ZConnection2.SetConnected(false);
    } catch (...) {
    }
  }
  PollerIdentity identity;
  identity.idFile = StateFileName(kMemberIdFile);
  identity.host = platform::HostName();
  identity.version = GET_Version_String();
  identity.group = options.group;
  identity.partition = options.partition;
  identity.failoverSeconds = options.groupFailover;
  membership_ = std::make_unique<PollerMembership>(std::move(identity));
}

void TTresk_SNMP_Service::MemberBeat() {
  if (!membership_) return;
  membership_->Beat(MemberDbSettings());
  if (const std::string twin = membership_->TakeReplacedId(); !twin.empty()) {
    const std::string text = "Another running instance beats under the poller member id " + twin +
                             " (a copied " + SettingsFileName("poller_member.id") +
                             "?); this instance takes the new id " + membership_->Id();
    WriteLogLine(getNowTimeBar1000() + "  > " + text);
    platform::ReportSystemEvent(platform::SystemLogLevel::Warning, Name(), text);
  }
  if (const std::string aside = membership_->TakeAsideReport(); !aside.empty()) {
    WriteLogLine(getNowTimeBar1000() + "  > " + aside);
    platform::ReportSystemEvent(membership_->Aside().empty() ? platform::SystemLogLevel::Notice
                                                             : platform::SystemLogLevel::Warning,
                                Name(), aside);
  }
  if (!membership_->IdKept() && !idReported_) {
    idReported_ = true;
    platform::ReportSystemEvent(platform::SystemLogLevel::Warning, Name(),
                                "Cannot keep the poller member id in " +
                                    StateFileName(kMemberIdFile) + "; this run uses the id " +
                                    membership_->Id());
  }
  if (groupRefusalReported_) return;
  const std::string refusal = GroupRefusal();
  if (refusal.empty()) return;
  groupRefusalReported_ = true;
  const std::string fix =
      membership_->PortKeyMissing()
          ? std::string("Run once, then restart the service: ") + kAddPortRowKeySql
          : "Create the table (" + SchemaFileName() + ") and restart the service.";
  platform::ReportSystemEvent(platform::SystemLogLevel::Error, Name(),
                              "setup.ini [SERVICE] " + refusal + ". " + fix);
}

std::string TTresk_SNMP_Service::GroupRefusal() const {
  if (!membership_ || GLOBAL_Poll_Options.group.empty()) return "";
  const std::string head = "POLL_GROUP=" + GLOBAL_Poll_Options.group + " refused: ";
  if (membership_->PortKeyMissing())
    return head +
           "TB_SNMP_PORT_INFO has no unique key on (ID_MGOBJ, NO_PORT), so two members could each "
           "add a row for the same port; this instance polls every element as if it had no group";
  if (membership_->TableMissing())
    return head + "the database has no table TB_SNMP_POLLER (" + SchemaFileName() +
           " has it); this instance polls every element as if it had no group";
  return "";
}

void TTresk_SNMP_Service::Load_IniFiles() {
  SettingsFile ini(SettingsFileName("setup.ini"));
  ini.WriteString("SERVICE", "CHECK_TYPE_hint", "MIN or HOUR or DAY");
  GLOBAL_Check_Type = ini.ReadString("SERVICE", "CHECK_TYPE", GLOBAL_Check_Type);
  ini.WriteString("SERVICE", "CHECK_TYPE", GLOBAL_Check_Type);
}

void TTresk_SNMP_Service::Load_PollOptions() {
  // Once per start: a misspelt key or a second section would otherwise be
  // passed over without a word.
  const SetupIni setup = ReadSetupIni(SettingsFileName("setup.ini"));
  for (const std::string& problem : setup.problems)
    platform::ReportSystemEvent(platform::SystemLogLevel::Warning, Name(), problem);
  GLOBAL_Poll_Options = setup.poll;
  metricsListen_ = setup.metricsListen;
}

void TTresk_SNMP_Service::Execute() {
  // Listening from the service thread's start to its end: a console run and
  // the managed service alike, and never for an install or uninstall.
  if (!metricsListen_.empty()) {
    std::string error;
    if (!metrics_.Start(metricsListen_, error))
      platform::ReportSystemError(
          Name(), "The metrics endpoint cannot listen on " + metricsListen_ + ": " + error);
  }
  ServiceExecute();
  // The loop ends only on a stop request: the others take this member's
  // elements at their next poll.
  if (membership_) membership_->Leave(MemberDbSettings());
  metrics_.Stop();
}

std::optional<int> TTresk_SNMP_Service::ReadCycle(bool connect) {
  // Without a data module (its creation failed) there is no database either.
  if (!DM || !(connect ? DM->SecondConnectionReady() : DM->ZConnection2.Connected()))
    return std::nullopt;
  try {
    DM->ZQuery2.Close();
    DM->ZQuery2.SetSQL(kSelectCycleLengthSql);
    DM->ZQuery2.Open();
    return DM->ZQuery2.FieldAsInteger("NO_SNMP_CYCLE");
  } catch (const std::exception&) {
    if (connect) throw;
    return std::nullopt;
  }
}

int TTresk_SNMP_Service::GetTimeOut() {
  if (const std::optional<int> cycle = ReadCycle(true)) return *cycle;
  LogReflashDbConnectionFailed();
  return kCycleWithoutDatabase;
}

void TTresk_SNMP_Service::Poll() {
  // A creation step that failed before the data module existed was reported
  // then; without the module there is nothing to poll with. A stop request
  // ends the poll after the port under way; the loop ends at its next tick.
  // Each port is progress too: a long poll keeps the watchdog fed, a hung
  // one starves it.
  if (DM)
    getSnmplist(
        [this] {
          Heartbeat();
          const int elements = static_cast<int>(_SNMPPortInfo.size());
          progress_.At(std::clamp(_PollTally.elements, 1, std::max(elements, 1)), elements,
                       _PollTally.ports);
          MemberBeat();
          // A member whose poll runs past what the others wait for ends it
          // here: they take its elements now.
          return StopRequested() || (membership_ && membership_->FallenBehind());
        },
        GLOBAL_Poll_Options);
}

void TTresk_SNMP_Service::WaitOneSecond() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

void TTresk_SNMP_Service::PollAndReport(int cycle) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  _PollTally = {};
  GLOBAL_Poll_Options.share = {};
  if (membership_) {
    MemberBeat();
    if (const auto share = membership_->PollStarting(MemberDbSettings(), cycle))
      GLOBAL_Poll_Options.share = *share;
  }
  PollOutcome outcome;
  outcome.cycleNumber = ++pollNumber_;
  progress_.Started(outcome.cycleNumber, lastCompletePoll_);
  Poll();
  progress_.Ended();
  outcome.tally = _PollTally;
  outcome.pollSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (lastPollStart_)
    outcome.periodSeconds = std::chrono::duration<double>(start - *lastPollStart_).count();
  outcome.cycle = cycle;
  outcome.partition = GLOBAL_Poll_Options.partition;
  outcome.outage = CurrentConnectOutage();
  lastPollStart_ = start;
  ServiceMetrics& metrics = Metrics();
  metrics.polls.fetch_add(1, std::memory_order_relaxed);
  metrics.cycleSeconds = cycle;
  if (!GLOBAL_Poll_Options.group.empty()) {
    // A member counts itself in when the group it read holds it live; one
    // refused the group (no pollers table, no port key) polls as if alone.
    const GroupShare& share = GLOBAL_Poll_Options.share;
    const bool member =
        std::find(share.members.begin(), share.members.end(), share.self) != share.members.end();
    metrics.groupMember = member ? 1 : 0;
    metrics.groupLiveMembers = static_cast<int64_t>(share.members.size());
    metrics.groupOwnedElements = outcome.tally.ownElements;
  }
  metrics.managerMessagesDropped = DroppedReports();
  if (PollComplete(outcome, StopRequested())) {
    lastCompletePoll_ = WallClock::now();
    metrics.pollDurationSeconds = outcome.pollSeconds;
    metrics.lastCompletePollEnd =
        std::chrono::duration<double>(lastCompletePoll_->time_since_epoch()).count();
    const PollTally& t = outcome.tally;
    metrics.portsByState[static_cast<size_t>(PortStateKind::Up)] = t.upPorts;
    metrics.portsByState[static_cast<size_t>(PortStateKind::Down)] = t.downPorts;
    metrics.portsByState[static_cast<size_t>(PortStateKind::Failed)] = t.failedPorts;
    metrics.portsByState[static_cast<size_t>(PortStateKind::Other)] =
        t.ports - t.upPorts - t.downPorts - t.failedPorts;
  }
  outcome.lastComplete = lastCompletePoll_;
  std::string status = PollStatusText(outcome);
  if (outcome.tally.shortOfDescriptors)
    platform::ReportSystemEvent(platform::SystemLogLevel::Warning, Name(),
                                "The poll ended early: " + status);
  // At every poll, not only once in the system log: a group whose members
  // all lack the table polls everything on each member, and stores each
  // event once per member.
  if (const std::string refusal = GroupRefusal(); !refusal.empty())
    status = refusal + "; " + status;
  if (membership_) {
    const std::string& conflicts = membership_->Conflicts();
    if (!conflicts.empty()) status += "; " + conflicts;
    if (!membership_->Aside().empty()) status += "; " + membership_->Aside();
    if (conflicts != lastConflicts_) {
      lastConflicts_ = conflicts;
      if (!conflicts.empty())
        platform::ReportSystemEvent(platform::SystemLogLevel::Warning, Name(),
                                    "Pollers disagree on POLL_PARTITION: " + conflicts);
    }
    membership_->PollEnded(MemberDbSettings(), outcome.tally, status);
  }
  ReportHealth(status);
  // Only the turns are reported: an operator reads the journal, and a line
  // per cycle would bury everything else in it.
  const bool behind = FallsBehind(outcome);
  if (behind == fallingBehind_) return;
  fallingBehind_ = behind;
  if (behind)
    platform::ReportSystemEvent(platform::SystemLogLevel::Warning, Name(),
                                "The poller falls behind its cycle: " + status);
  else
    platform::ReportSystemEvent(platform::SystemLogLevel::Notice, Name(),
                                "The poller keeps its cycle again: " + status);
}

void TTresk_SNMP_Service::ServiceExecute() {
  std::optional<int> read = ReadCycle(true);
  if (!read) LogReflashDbConnectionFailed();
  int32_t cycle = read.value_or(kCycleWithoutDatabase);
  int32_t counter = cycle;
  while (!Terminated()) {
    if (counter == cycle) {
      WriteLogLine(getNowTimeBar1000() + " ServiceExecute  " + std::to_string(counter) + "sec");
      PollAndReport(cycle);
      counter = 0;
      // Started while the database was away: the cycle is read as soon as
      // a poll reaches the database again, so a poller that booted before
      // its database does not keep the stand-in cycle until a restart.
      if (!read && (read = ReadCycle(false))) {
        cycle = *read;
        const std::string text = "The cycle is read from the database: " + std::to_string(cycle) +
                                 " s (" + std::to_string(kCycleWithoutDatabase) +
                                 " s while it could not be read)";
        WriteLogLine(getNowTimeBar1000() + " " + text);
        platform::ReportSystemEvent(platform::SystemLogLevel::Notice, Name(), text);
      }
    }
    // With a cycle of 0 or less the counter only grows; stopping it short of
    // the top keeps it from wrapping round to the cycle length years later.
    if (counter < INT32_MAX) ++counter;
    // A stop that ended the poll is handled at once: the service manager
    // counts the stop from the request, and a second more is a second late.
    if (!StopRequested()) WaitOneSecond();
    Heartbeat();
    MemberBeat();
    ProcessRequests(false);
  }
}
