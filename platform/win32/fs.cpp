// Windows file-system operations: the module's path, folders, and the
// exclusive append through a CreateFileW without sharing.
#include "platform/fs.h"

#include <filesystem>
#include <system_error>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Finds the program's own folder, creates and tests paths, and appends to a file no one else can
// open meanwhile. ExeFolder prefers the override, which is one string for the whole process, and
// otherwise cuts the folder from ExeFullPath. An ExclusiveFile must be opened before Append; each
// append lands at the current end, and Close or the destructor releases the handle.
std::string& ExeFolderOverride() {
  static std::string folder;
  return folder;
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

char PathSeparator() { return '\\'; }

std::string ExeFullPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A path that does not fit comes back cut, with n equal to the buffer size, so only a smaller
    // n is complete. The buffer doubles from 260 to 33280 characters by the eighth try, beyond the
    // longest path Windows allows.
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
  return {};
}

std::string ExeFolder() {
  std::string folder = ExeFolderOverride();
  if (folder.empty()) {
    folder = ExeFullPath();
    folder.erase(folder.find_last_of("\\/") + 1);
  }
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

void OverrideExeFolder(const std::string& folder) { ExeFolderOverride() = folder; }

bool MakeFolders(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path path(Widen(folder));
  std::filesystem::create_directories(path, ec);
  // create_directories returns false for a folder that already exists, so the result comes from
  // asking whether the folder is there now.
  return std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& fileName) {
  return GetFileAttributesW(Widen(fileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// RestrictToOwner: owner_only.cpp, beside the access list it sets.

std::string LastErrorText() { return ErrorText(GetLastError()); }

ExclusiveFile::~ExclusiveFile() { Close(); }

bool ExclusiveFile::Open(const std::string& fileName, std::string& error) {
  Close();
  // Share mode 0 makes any other open fail while this handle lives; OPEN_ALWAYS keeps the content
  // of an existing file.
  HANDLE file = CreateFileW(Widen(fileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "CreateFileW: " + LastErrorText();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool ExclusiveFile::Append(const std::string& bytes, std::string& error) {
  HANDLE file = AsHandle(handle_);
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
    error = "SetFilePointerEx: " + LastErrorText();
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0) {
      // The text is taken first, because the calls that cut the file back can overwrite the last
      // error.
      error = "WriteFile: " + LastErrorText();
      // A disk that filled up in the middle leaves part of the bytes; cut
      // them off so that the next append does not continue a broken line.
      if (done > 0 && !(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file)))
        error += " (the part written stays)";
      return false;
    }
    done += written;
  }
  return true;
}

void ExclusiveFile::Close() {
  if (handle_ >= 0) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace platform
