// Open-file limit on POSIX: RLIMIT_NOFILE, the soft value raised as far as
// the hard one; a refusal leaves it where it was. Open descriptors are counted
// in /proc/self/fd.
#include "platform/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>

namespace platform {

int RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return INT_MAX;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

namespace {

// Where /proc is missing, descriptors are probed one by one up to this many.
constexpr int kLargestProbe = 65536;

// The descriptors open now, or -1 when they cannot be counted.
int OpenDescriptors(int limit) {
  if (DIR* folder = opendir("/proc/self/fd")) {
    int count = 0;
    while (const dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    // The folder's own descriptor was among them.
    return count - 1;
  }
  // Without /proc the folder could not be opened, perhaps for want of a
  // descriptor: each one is asked for instead.
  if (limit > kLargestProbe) return -1;
  int count = 0;
  for (int fd = 0; fd < limit; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

}  // namespace

int FreeOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
    return INT_MAX;
  const int soft = static_cast<int>(limit.rlim_cur);
  const int open = OpenDescriptors(soft);
  return open < 0 ? soft : std::max(soft - open, 0);
}

}  // namespace platform
