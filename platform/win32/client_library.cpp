// The client library's DLL names on Windows, in the order the service has
// always tried them: the MySQL name first, then the MariaDB connector and the
// names older MySQL builds shipped under.
#include "platform/client_library.h"

namespace platform {

std::vector<std::string> MysqlClientLibraryFileNames() {
  return {"libmysql.dll", "libmariadb.dll", "libmysql50.dll", "libmysql51.dll", "libmysql55.dll"};
}

}  // namespace platform
