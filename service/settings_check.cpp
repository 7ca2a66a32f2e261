// The settings and database check: the same readers as the start-up, and one
// harmless statement per table, on a connection of its own.
#include "service/settings_check.h"

#include <exception>

#include "db/connect_failure.h"
#include "db/database.h"
#include "monitor/poller_membership.h"
#include "monitor/port_state.h"
#include "platform/fs.h"
#include "platform/open_files.h"
#include "service/Tresk_SNMP_ServicesUnit.h"
#include "support/settings.h"

namespace {

// Tests the settings files and the database and turns the findings into lines of output and an
// exit code. ReadSetupIni runs the poll's and the endpoint's own readers, and the keys they ask
// for become the known names for the layout check. CheckSettingsAndDatabase prints those problems,
// connects with the login from config.ini, then tries the tables, the cycle, the unique key and
// the pollers table on one shared query. Exceptions are caught block by block, so a failure in one
// is reported and the next still runs.
constexpr char kInstalledSchema[] = "/usr/share/tresk-snmp/schema.sql";

// The keys of setup.ini that the service itself reads and writes back, for
// the management application; the poll's and the endpoint's keys are the
// ones their readers ask for.
const std::vector<std::string> kOwnSetupKeys = {"OPERATION_TYPE_hint", "OPERATION_TYPE",
                                                "CHECK_TYPE_hint", "CHECK_TYPE"};

// What TDM::Load_IniFiles reads from config.ini.
const std::vector<KnownSection> kConfigIniSections = {
    {"DBCONF", {"DBSERVERIP", "DBSERVERNAME", "DBSERVERLOGINID", "DBSERVERLOGINPW"}},
    {"PORT", {"EAST", "WEST"}},
};

// Every table the poll reads or writes; the pollers table is looked at apart.
const char* const kTables[] = {"TB_MGOBJ_INFO",       "TB_MGMACHINE_INFO",
                               "TB_SNMPMACHINE_INFO", "tb_alarm_configuration_info",
                               "TB_SNMP_PORT_INFO",   "TB_LOG"};

}  // namespace

SetupIni ReadSetupIni(const std::string& fileName) {
  const SettingsFile ini(fileName);
  // Starts with the service's own keys and grows as the readers ask for theirs. Both readers
  // therefore have to run before the layout check, or their keys would be reported as unknown.
  std::vector<std::string> asked = kOwnSetupKeys;
  const SettingReader read = RecordingReader(SectionReader(ini, "SERVICE"), asked);
  const PollSettings poll = ReadPollSettings(read, &platform::RaiseOpenFileLimit);
  const MetricsListen metrics = ReadMetricsListen(read);
  SetupIni setup{poll.options, metrics.address, poll.warnings};
  if (!metrics.warning.empty()) setup.problems.push_back(metrics.warning);
  // The temporary list lives until the loop ends, so its strings can be moved out.
  for (std::string& problem : SettingsLayoutProblems(fileName, {{"SERVICE", asked}}))
    setup.problems.push_back(std::move(problem));
  return setup;
}

std::string SchemaFileName() {
  // The second text is wording for a message, not a path to open.
  return platform::FileExists(kInstalledSchema) ? kInstalledSchema : "db/schema.sql of the sources";
}

int CheckSettingsAndDatabase(std::ostream& out) {
  int problems = 0;
  // Problems are counted only here; lines written straight to out, the notes and the ok lines,
  // leave the exit code at 0.
  const auto problem = [&](const std::string& text) {
    ++problems;
    out << "problem: " << text << "\n";
  };
  const std::string configName = SettingsFileName("config.ini");
  const std::string setupName = SettingsFileName("setup.ini");
  // A missing file is no problem of its own: the service creates it with
  // the defaults, which the lines below show.
  for (const std::string& name : {configName, setupName})
    if (!platform::FileExists(name))
      out << "note: " << name << " is missing; the service creates it with the defaults\n";
  for (const std::string& text : SettingsLayoutProblems(configName, kConfigIniSections))
    problem(text);
  const SetupIni setup = ReadSetupIni(setupName);
  for (const std::string& text : setup.problems) problem(text);

  // The same values and defaults as the data module's, read without writing.
  const SettingsFile config(configName, /*ownerOnly=*/true);
  DbConnection connection;
  connection.HostName = config.ReadString("DBCONF", "DBSERVERIP", "127.0.0.1");
  connection.Database = config.ReadString("DBCONF", "DBSERVERNAME", "cwdmtresk");
  connection.User = config.ReadString("DBCONF", "DBSERVERLOGINID", "root");
  // An empty login after the read also becomes root, so the target text below names the login that
  // is really used.
  if (connection.User.empty()) connection.User = "root";
  connection.Password = config.ReadString("DBCONF", "DBSERVERLOGINPW", "");
  connection.ClientCharset = "utf8";
  connection.Port = 3306;
  const std::string target =
      connection.Database + " on " + connection.HostName + ":3306 as " + connection.User;
  try {
    connection.SetConnected(true);
    out << "ok: connected to the database " << target << "\n";
  } catch (const std::exception& e) {
    // The mask covers the whole text, target and error message together, since the password could
    // turn up in either.
    problem("cannot connect to the database " +
            MaskSecret(target + ": " + e.what(), connection.Password));
  }
  if (connection.Connected()) {
    DbQuery query(connection);
    bool portTable = false;
    for (const char* table : kTables) {
      try {
        // The query may still be open from a table whose statement threw, so it is closed before
        // the next one. The blocks below do the same before setting their SQL.
        query.Close();
        // LIMIT 0 fetches no rows, yet the statement still fails when the table is missing or may
        // not be read.
        query.SetSQL(std::string("SELECT * FROM ") + table + " LIMIT 0");
        query.Open();
        query.Close();
        // Set only after the port table was read without an exception. The unique key test below
        // is skipped otherwise, so an unreadable table is not reported a second time through its
        // key.
        portTable = portTable || std::string(table) == "TB_SNMP_PORT_INFO";
      } catch (const std::exception& e) {
        problem(std::string("table ") + table + " cannot be read: " + e.what() +
                " (the tables are in " + SchemaFileName() + ")");
      }
    }
    try {
      query.Close();
      query.SetSQL(kSelectCycleLengthSql);
      query.Open();
      // No row is a problem here, although the service would still run, with a single poll.
      if (query.Eof())
        problem("tb_alarm_configuration_info has no row: the cycle is 0, one poll only");
      else
        out << "ok: cycle " << query.FieldAsInteger("NO_SNMP_CYCLE")
            << " s, SNMP timeout from the same row\n";
      query.Close();
    } catch (const std::exception& e) {
      problem(std::string("the cycle cannot be read: ") + e.what());
    }
    try {
      // This test and the pollers table share one try block: if the key lookup throws, the pollers
      // table is not looked at and the one message names both.
      if (portTable && !PortRowKeyExists(query))
        problem(std::string(
                    "TB_SNMP_PORT_INFO has no unique key on (ID_MGOBJ, NO_PORT); add it with: ") +
                kAddPortRowKeySql);
      query.Close();
      query.SetSQL(kPollerTableExistsSql);
      query.Open();
      const bool pollers = query.FieldAsInteger("N") != 0;
      query.Close();
      // The missing table is a problem only when a poll group is set. Without a group it is a
      // note, and the check can still return 0.
      if (!pollers && !setup.poll.group.empty())
        problem("POLL_GROUP=" + setup.poll.group +
                " needs the table TB_SNMP_POLLER, which the database lacks; create it from " +
                SchemaFileName());
      else if (!pollers)
        out << "note: no table TB_SNMP_POLLER, so this instance keeps no pollers row ("
            << SchemaFileName() << " has it)\n";
      else
        out << "ok: TB_SNMP_POLLER is there\n";
    } catch (const std::exception& e) {
      problem(std::string("the unique key and the pollers table cannot be looked at: ") + e.what());
    }
    // All findings are printed by now, so a failing disconnect is swallowed and changes neither
    // the count nor the result.
    try {
      connection.SetConnected(false);
    } catch (...) {
    }
  }
  if (problems == 0)
    out << "no problems found\n";
  else
    out << problems << (problems == 1 ? " problem" : " problems") << " found\n";
  // The number of problems is not passed on: three problems return 1, just as one does.
  return problems == 0 ? 0 : 1;
}
