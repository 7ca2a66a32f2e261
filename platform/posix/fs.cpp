// POSIX file-system operations: /proc/self/exe, folders, and the exclusive
// append through flock(LOCK_EX | LOCK_NB).
#include "platform/fs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/posix/errno_text.h"

namespace platform {
namespace {

std::string& ExeFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

char PathSeparator() { return '/'; }

std::string ExeFullPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string ExeFolder() {
  std::string folder = ExeFolderOverride();
  if (folder.empty()) {
    folder = ExeFullPath();
    folder.erase(folder.find_last_of('/') + 1);
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void OverrideExeFolder(const std::string& folder) { ExeFolderOverride() = folder; }

bool MakeFolders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

bool FileExists(const std::string& fileName) {
  struct stat info {};
  return stat(fileName.c_str(), &info) == 0;
}

bool RestrictToOwner(const std::string& fileName, bool& restricted, std::string& error) {
  restricted = false;
  // Through one open, so that the mode changed is that of the file looked at.
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = ErrnoText(errno);
    return false;
  }
  struct stat info {};
  bool done = fstat(fd, &info) == 0;
  if (done && (info.st_mode & 077) != 0) {
    done = fchmod(fd, info.st_mode & 0700) == 0;
    restricted = done;
  }
  if (!done) error = ErrnoText(errno);
  close(fd);
  return done;
}

std::string LastErrorText() { return ErrnoText(errno); }

ExclusiveFile::~ExclusiveFile() { Close(); }

bool ExclusiveFile::Open(const std::string& fileName, std::string& error) {
  Close();
  int fd = open(fileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = ErrnoText(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = ErrnoText(errno);
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

bool ExclusiveFile::Append(const std::string& bytes, std::string& error) {
  int fd = static_cast<int>(handle_);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    error = ErrnoText(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText(errno);
      // A disk that filled up in the middle leaves part of the bytes; cut
      // them off so that the next append does not continue a broken line.
      if (done > 0 && ftruncate(fd, end) != 0) error += " (the part written stays)";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ExclusiveFile::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));  // also drops the lock
  handle_ = -1;
}

}  // namespace platform
