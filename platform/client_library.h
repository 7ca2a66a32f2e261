// File names of the MySQL/MariaDB C client library as this system's library
// search finds them, in the order in which they are tried.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> MysqlClientLibraryFileNames();

}  // namespace platform
