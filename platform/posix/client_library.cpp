// The client library's sonames on Linux: the MariaDB connector first, then
// the two MySQL client generations with the functions the service calls.
#include "platform/client_library.h"

namespace platform {

std::vector<std::string> MysqlClientLibraryFileNames() {
  return {"libmariadb.so.3", "libmysqlclient.so.21", "libmysqlclient.so.18"};
}

}  // namespace platform
