// A poll benchmark's surroundings: a scratch folder standing in for the
// executable's folder, a scratch database and the data module connected to it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/myDM.h"
#include "tests/common/scratch_database.h"

class BenchDatabase {
 public:
  // The folder is named after `name`; false with why when the data module
  // does not connect.
  bool Start(const std::string& name, std::string& why);
  // The data module, the database and the folder go.
  ~BenchDatabase();

  tresk_test::ScratchDatabase& Db() { return *db_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<tresk_test::ScratchDatabase> db_;
  std::unique_ptr<TDM> dm_;
};
