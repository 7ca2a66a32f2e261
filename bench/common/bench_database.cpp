// The poll benchmarks' scratch folder, database and data module.
#include "bench/common/bench_database.h"

#include <random>
#include <system_error>

#include "platform/fs.h"

namespace fs = std::filesystem;

// Start writes the scratch folder and its config file before it creates the data module and points
// the global DM at it; the destructor takes these down in reverse order.
bool BenchDatabase::Start(const std::string& name, std::string& why) {
  folder_ = fs::temp_directory_path() /
            ("tresk_" + name + "_bench_" + std::to_string(std::random_device{}()));
  fs::create_directories(folder_);
  platform::OverrideExeFolder(folder_.string() + "/");
  db_ = std::make_unique<tresk_test::ScratchDatabase>(name);
  db_->WriteConfigIni(folder_.string());
  dm_ = std::make_unique<TDM>();
  DM = dm_.get();
  if (DM->Init_DM_CS()) return true;
  why = "the data module does not connect";
  return false;
}

BenchDatabase::~BenchDatabase() {
  // The global goes null before its object dies, and the module goes before the scratch database
  // it is connected to.
  DM = nullptr;
  dm_.reset();
  db_.reset();
  platform::OverrideExeFolder("");
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}
