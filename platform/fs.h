// File-system operations of the service: its own executable's path, folder
// creation, and the exclusive append that the hourly log relies on.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "/" on POSIX, "\" on Windows.
char PathSeparator();

// Full path of the running executable.
std::string ExeFullPath();

// Folder of the running executable, ending with the path separator. The
// service keeps its settings and log files here.
std::string ExeFolder();

// Points ExeFolder elsewhere (tests that run the service in-process keep
// their files apart); empty text restores the real folder. Call it before
// other threads use ExeFolder.
void OverrideExeFolder(const std::string& folder);

// Creates the folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder);

bool FileExists(const std::string& fileName);

// Takes every right of group and others off an existing file (on POSIX the
// mode keeps only its owner's bits; on Windows a list that lets others read
// is replaced by one of SYSTEM, Administrators and this process's account).
// restricted tells whether it had any. A missing file is no failure. On
// failure returns false with the system's text.
bool RestrictToOwner(const std::string& fileName, bool& restricted, std::string& error);

// The system's text for the last failed call on this thread.
std::string LastErrorText();

// One file opened for exclusive use: a second opener that asks for
// exclusive use fails until this one is closed. On POSIX the exclusion is an
// advisory lock, so it holds only against writers that ask for it too.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // Opens the file read-write without truncating it, creating it when
  // missing. On failure returns false with the system's text in error.
  bool Open(const std::string& fileName, std::string& error);
  // Writes all bytes at the end of the file. On failure the file is cut
  // back to its size before the call (as far as the system allows).
  bool Append(const std::string& bytes, std::string& error);
  void Close();
  bool IsOpen() const { return handle_ >= 0; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
};

}  // namespace platform
