// Loads the MySQL/MariaDB C client by file name on first use and resolves its
// functions, so the service starts (and reports) even where none is installed.
#include "db/mysql_client.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "db/database.h"
#include "platform/client_library.h"
#include "platform/dynlib.h"

namespace db {

namespace {

template <typename Fn>
bool Resolve(const platform::DynamicLibrary& library, const char* name, Fn& target,
             std::string& missing) {
  target = reinterpret_cast<Fn>(library.Symbol(name));
  if (target == nullptr && missing.empty()) missing = name;
  return target != nullptr;
}

// Fills every function of client; returns the name of the first one missing.
std::string ResolveAll(const platform::DynamicLibrary& library, MysqlClient& c) {
  std::string missing;
  Resolve(library, "mysql_init", c.init, missing);
  Resolve(library, "mysql_options", c.options, missing);
  Resolve(library, "mysql_real_connect", c.real_connect, missing);
  Resolve(library, "mysql_close", c.close, missing);
  Resolve(library, "mysql_error", c.error, missing);
  Resolve(library, "mysql_errno", c.errno_, missing);
  Resolve(library, "mysql_real_query", c.real_query, missing);
  Resolve(library, "mysql_store_result", c.store_result, missing);
  Resolve(library, "mysql_field_count", c.field_count, missing);
  Resolve(library, "mysql_num_fields", c.num_fields, missing);
  Resolve(library, "mysql_fetch_field_direct", c.fetch_field_direct, missing);
  Resolve(library, "mysql_fetch_row", c.fetch_row, missing);
  Resolve(library, "mysql_fetch_lengths", c.fetch_lengths, missing);
  Resolve(library, "mysql_free_result", c.free_result, missing);
  Resolve(library, "mysql_real_escape_string", c.real_escape_string, missing);
  Resolve(library, "mysql_set_character_set", c.set_character_set, missing);
  Resolve(library, "mysql_character_set_name", c.character_set_name, missing);
  Resolve(library, "mysql_autocommit", c.autocommit, missing);
  std::string optional;
  Resolve(library, "mysql_thread_init", c.thread_init, optional);
  Resolve(library, "mysql_get_socket", c.get_socket, optional);
  return missing;
}

}  // namespace

std::vector<std::string> MysqlClientLibraryNames() {
  const char* chosen = std::getenv("TRESK_MYSQL_CLIENT_LIB");
  if (chosen != nullptr && *chosen != '\0') return {chosen};
  return platform::MysqlClientLibraryFileNames();
}

const MysqlClient& LoadMysqlClient() {
  // One table per library file, kept for the life of the process; the
  // environment is read on every call so that a test can choose another file.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<MysqlClient>> loaded;
  std::lock_guard<std::mutex> lock(mutex);

  const std::vector<std::string> names = MysqlClientLibraryNames();
  std::string tried;
  for (const std::string& name : names) {
    auto found = loaded.find(name);
    if (found != loaded.end()) return *found->second;

    std::string error;
    platform::DynamicLibrary* library = platform::DynamicLibrary::Open(name, error);
    if (library != nullptr) {
      auto client = std::make_unique<MysqlClient>();
      client->fileName = name;
      std::string missing = ResolveAll(*library, *client);
      if (missing.empty()) {
        const MysqlClient& result = *client;
        loaded.emplace(name, std::move(client));
        return result;
      }
      error = name + " lacks " + missing;
    }
    if (!tried.empty()) tried += "; ";
    tried += error;
  }
  throw DbError("MySQL client library not found (" + tried + ")");
}

void AttachThreadToMysqlClient(const MysqlClient& client) {
  thread_local const MysqlClient* attached = nullptr;
  if (attached == &client || client.thread_init == nullptr) return;
  client.thread_init();
  attached = &client;
}

}  // namespace db
