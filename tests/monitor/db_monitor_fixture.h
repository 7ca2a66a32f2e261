// Fixture of the port monitor's database tests: a scratch database, the data
// module connected to it, and the log and settings files in a folder of the
// test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/myDM.h"
#include "tests/common/scratch_database.h"

class MonitorDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every log line written so far, CR LF removed.
  std::vector<std::string> LogLines() const;
  std::string LogText() const;

  // Inventory row set of one element (the address of its machine row, its
  // SNMP row with community and port list).
  void AddElement(const std::string& id, const std::string& address, const std::string& ports,
                  const std::string& extra = "");

  std::unique_ptr<tresk_test::ScratchDatabase> db_;
  std::filesystem::path folder_;
  std::unique_ptr<TDM> dm_;
};
