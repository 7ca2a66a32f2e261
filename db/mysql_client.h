// The MySQL/MariaDB C client library, loaded at run time by name: the few
// functions of its version 5 interface that the database layer calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace db {

// Opaque handles of the client library.
struct MYSQL;
struct MYSQL_RES;

// Option codes and values of mysql_options; the same in every client
// generation that we load.
enum MysqlOption : int {
  kOptConnectTimeout = 0,
  kOptProtocol = 9,
  kOptReadTimeout = 11,
  kOptWriteTimeout = 12,
};
inline constexpr unsigned kProtocolTcp = 1;

// The client's socket type: a SOCKET handle on Windows, a descriptor elsewhere.
#ifdef _WIN32
using MysqlSocket = std::uintptr_t;
#else
using MysqlSocket = int;
#endif

struct MysqlClient {
  std::string fileName;  // the library that was loaded

  MYSQL* (*init)(MYSQL*);
  int (*options)(MYSQL*, int, const void*);
  MYSQL* (*real_connect)(MYSQL*, const char*, const char*, const char*, const char*, unsigned int,
                         const char*, unsigned long);
  void (*close)(MYSQL*);
  const char* (*error)(MYSQL*);
  unsigned int (*errno_)(MYSQL*);
  int (*real_query)(MYSQL*, const char*, unsigned long);
  MYSQL_RES* (*store_result)(MYSQL*);
  unsigned int (*field_count)(MYSQL*);
  unsigned int (*num_fields)(MYSQL_RES*);
  void* (*fetch_field_direct)(MYSQL_RES*, unsigned int);
  char** (*fetch_row)(MYSQL_RES*);
  unsigned long* (*fetch_lengths)(MYSQL_RES*);
  void (*free_result)(MYSQL_RES*);
  unsigned long (*real_escape_string)(MYSQL*, char*, const char*, unsigned long);
  int (*set_character_set)(MYSQL*, const char*);
  const char* (*character_set_name)(MYSQL*);
  char (*autocommit)(MYSQL*, char);
  char (*thread_init)();              // absent in some builds: may be null
  MysqlSocket (*get_socket)(MYSQL*);  // absent in some generations: may be null
};

// File names tried in order: TRESK_MYSQL_CLIENT_LIB alone when it is set,
// otherwise the system's usual names of the client library.
std::vector<std::string> MysqlClientLibraryNames();

// The first library of MysqlClientLibraryNames that loads with every needed
// function. Throws DbError naming the tried files when none does.
const MysqlClient& LoadMysqlClient();

// Makes the calling thread known to the client library once; a thread that
// did not open the connection still runs statements on it.
void AttachThreadToMysqlClient(const MysqlClient& client);

}  // namespace db
