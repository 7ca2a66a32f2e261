// Fixture of the port monitor's database tests: one scratch database and one
// data module per test, files kept in a temporary folder.
#include "tests/monitor/db_monitor_fixture.h"

#include <random>

#include "monitor/loaded_devices.h"
#include "monitor/lost_events.h"
#include "monitor/unwritten_states.h"
#include "platform/fs.h"
#include "tests/common/service_files.h"

namespace fs = std::filesystem;

// Gives each test its own temporary folder, scratch database and TDM, reached through the global
// DM. SetUp writes the settings file into the folder before Init_DM_CS runs. TearDown takes this
// down again, the module before its database, and the device list and unwritten states are cleared
// on both sides of a test.
void MonitorDbTest::SetUp() {
  TRESK_REQUIRE_DB();
  folder_ = fs::temp_directory_path() / ("tresk_monitor_" + std::to_string(std::random_device{}()));
  fs::create_directories(folder_);
  platform::OverrideExeFolder(folder_.string() + "/");
  db_ = std::make_unique<tresk_test::ScratchDatabase>("monitor");
  db_->WriteConfigIni(folder_.string());
  dm_ = std::make_unique<TDM>();
  DM = dm_.get();
  ASSERT_TRUE(DM->Init_DM_CS());
  _SNMPPortInfo.clear();
  _iSnmp_Time_Out = 0;
  _UnwrittenStates.clear();
  _EventTableFailing = false;
}

void MonitorDbTest::TearDown() {
  // Cleared before the module is destroyed, so that DM never points to a dead object.
  DM = nullptr;
  dm_.reset();
  db_.reset();
  _SNMPPortInfo.clear();
  _UnwrittenStates.clear();
  // An empty folder_ means SetUp ended before choosing one, so there is nothing to remove.
  if (!folder_.empty()) {
    platform::OverrideExeFolder("");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

std::vector<std::string> MonitorDbTest::LogLines() const { return tresk_test::LogLines(folder_); }

std::string MonitorDbTest::LogText() const {
  std::string all;
  for (const auto& line : LogLines()) all += line + "\n";
  return all;
}

void MonitorDbTest::AddElement(const std::string& id, const std::string& address,
                               const std::string& ports, const std::string& extra) {
  db_->Exec("INSERT INTO TB_MGOBJ_INFO VALUES ('" + id + "', 'name of " + id +
            "', 'ROOT', 'Y', '0008')");
  db_->Exec("INSERT INTO TB_MGMACHINE_INFO VALUES ('" + id + "', '" + address + "', NULL)");
  // A given extra must supply both last column values, as in "NULL, 'N'".
  db_->Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES ('" + id + "', 'public', '" + ports + "', " +
            (extra.empty() ? "NULL, NULL" : extra) + ")");
}
