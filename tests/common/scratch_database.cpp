// Scratch databases "tresk_t_<run>_<n>" on the private server; the login
// "tresk" may create and drop databases of that prefix only.
#include "tests/common/scratch_database.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace tresk_test {

namespace {

// Gives a test its own database for the lifetime of one object: the constructor picks a fresh
// name, creates the database and runs the schema, and the destructor drops it. The fixture's
// statements run over one connection that has the new database selected, while Connect points a
// test's own connection at the same place. The availability probe logs in the same way, with host
// and password taken from the environment or from defaults.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The properties are set first because SetConnected opens the connection with them. An empty
// database name serves callers that log in before their database exists.
void ConnectAs(DbConnection& connection, const TestDbLogin& login, const std::string& database) {
  connection.HostName = login.host;
  connection.Port = 3306;
  connection.User = login.user;
  connection.Password = login.password;
  connection.Database = database;
  connection.ClientCharset = "utf8";
  connection.SetConnected(true);
}

// The schema file split into its statements (no ";" inside them).
std::vector<std::string> SchemaStatements() {
  std::ifstream in(TRESK_SCHEMA_FILE);
  if (!in) throw DbError(std::string("cannot read ") + TRESK_SCHEMA_FILE);
  std::string line, statement;
  std::vector<std::string> statements;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    statement += line + "\n";
    // A statement ends with the line that holds its ";", so two statements on one line would be
    // sent as one.
    if (line.find(';') != std::string::npos) {
      statements.push_back(statement);
      statement.clear();
    }
  }
  return statements;
}

}  // namespace

TestDbLogin TestDbLoginFromEnvironment() {
  return {EnvOr("TRESK_DB_HOST", "127.0.47.1"), "tresk",
          EnvOr("TRESK_DB_PASSWORD", "tresk-test-pw")};
}

bool TestDbRequired() {
  const char* value = std::getenv("TRESK_TEST_DB_REQUIRED");
  return value != nullptr && std::string(value) == "1";
}

bool TestDbAvailable(std::string& why) {
  static std::once_flag once;
  static bool available = false;
  static std::string reason;
  // The outcome, failure included, is kept for the whole process, so a server started later is not
  // noticed. The catch inside matters: an exception leaving the lambda would make call_once run it
  // again at the next call.
  std::call_once(once, [] {
    const TestDbLogin login = TestDbLoginFromEnvironment();
    try {
      DbConnection probe;
      ConnectAs(probe, login, "");
      available = true;
    } catch (const std::exception& e) {
      reason = "private MariaDB on " + login.host +
               ":3306 not reachable (bash scripts/mariadb.sh start): " + e.what();
    }
  });
  why = reason;
  return available;
}

ScratchDatabase::ScratchDatabase(const std::string& nameSuffix)
    : login_(TestDbLoginFromEnvironment()) {
  static std::atomic<int> counter{0};
  std::ostringstream name;
  // Drawn once per process to keep parallel test runs apart, while counter separates databases
  // within a run. With run 0xab12 the second database is "tresk_t_ab12_2".
  static const unsigned run = std::random_device{}();
  name << "tresk_t_" << std::hex << run << std::dec << "_" << ++counter;
  if (!nameSuffix.empty()) name << "_" << nameSuffix;
  name_ = name.str();

  ConnectAs(admin_, login_, "");
  // The backticks are needed because the suffix may bring blanks into the name.
  Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  Exec("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
  // The connection was opened without a database, so this makes the schema's unqualified names
  // land in the new one.
  Exec("USE `" + name_ + "`");
  for (const std::string& statement : SchemaStatements()) Exec(statement);
}

ScratchDatabase::~ScratchDatabase() {
  // An exception must not leave a destructor, as that would end the whole test process.
  try {
    if (!admin_.Connected()) ConnectAs(admin_, login_, "");
    Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (...) {
    // A database left behind costs only disk space on the private server.
  }
}

void ScratchDatabase::Connect(DbConnection& connection) const {
  ConnectAs(connection, login_, name_);
}

void ScratchDatabase::Exec(const std::string& sql) {
  query_.SetSQL(sql);
  query_.ExecSQL();
}

std::string ScratchDatabase::Scalar(const std::string& sql) {
  query_.SetSQL(sql);
  query_.Open();
  const std::vector<std::string> names = query_.FieldNames();
  return names.empty() ? std::string() : query_.FieldAsString(names[0]);
}

void ScratchDatabase::WriteConfigIni(const std::string& folder) const {
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = std::filesystem::path(folder) / "config.ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Rights are narrowed while the file is still empty, before the password is written.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    out << "[DBCONF]\r\nDBSERVERIP=" << login_.host << "\r\nDBSERVERNAME=" << name_
        << "\r\nDBSERVERLOGINID=" << login_.user << "\r\nDBSERVERLOGINPW=" << login_.password
        << "\r\n[PORT]\r\nEAST=13\r\nWEST=14\r\n";
  }
}

}  // namespace tresk_test
