// A database of its own for one test on the private MariaDB server
// (scripts/mariadb.sh), created from db/schema.sql and dropped afterwards.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "db/database.h"

namespace tresk_test {

// Where the private server listens and how the tests log in:
// TRESK_DB_HOST (127.0.47.1), TRESK_DB_PASSWORD (tresk-test-pw), login "tresk".
struct TestDbLogin {
  std::string host;
  std::string user;
  std::string password;
};
TestDbLogin TestDbLoginFromEnvironment();

// Whether the private server accepts our login; asked once per process.
// When not, why holds a line for the skip message.
bool TestDbAvailable(std::string& why);
// TRESK_TEST_DB_REQUIRED=1 in the environment.
bool TestDbRequired();

class ScratchDatabase {
 public:
  // nameSuffix goes into the database name (blanks allowed).
  explicit ScratchDatabase(const std::string& nameSuffix = "");
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Name() const { return name_; }
  const TestDbLogin& Login() const { return login_; }

  // Sets host, port, login, database and character set and connects.
  void Connect(DbConnection& connection) const;

  // Statements of the test's own, on a connection of the fixture.
  void Exec(const std::string& sql);
  // The first column of the first row as text ("" for NULL or no row).
  std::string Scalar(const std::string& sql);

  // config.ini for the service in folder, pointing at this database
  // (readable by its owner only: it holds the password).
  void WriteConfigIni(const std::string& folder) const;

 private:
  TestDbLogin login_;
  std::string name_;
  DbConnection admin_;
  DbQuery query_{admin_};
};

}  // namespace tresk_test

// Skips the running test when the private server is not reachable; fails it
// instead when TRESK_TEST_DB_REQUIRED=1 (the full test run starts the server,
// so a missing one there is a fault, not a reason to skip).
#define TRESK_REQUIRE_DB()                                               \
  do {                                                                   \
    std::string tresk_db_why_;                                           \
    if (!::tresk_test::TestDbAvailable(tresk_db_why_)) {                 \
      if (::tresk_test::TestDbRequired()) GTEST_FAIL() << tresk_db_why_; \
      GTEST_SKIP() << tresk_db_why_;                                     \
    }                                                                    \
  } while (0)
