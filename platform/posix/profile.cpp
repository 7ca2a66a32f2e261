// Private-profile settings files on POSIX, where the system has none: the
// same reading and writing rules over plain text files.
#include "platform/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/common/profile_lines.h"
#include "platform/posix/errno_text.h"
#include "platform/same_name.h"

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct ProfileText {
  std::string bom;
  std::vector<std::string> lines;  // without line ends
  bool crlf = true;                // what the file uses; CR LF for new files
};

// error: the system's text when the file is there but cannot be read.
std::optional<std::string> ReadFile(const std::string& fileName, std::string* error = nullptr) {
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error && errno != ENOENT) *error = ErrnoText(errno);
    return std::nullopt;
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int readError = errno;
      close(fd);
      if (n < 0) {  // a folder of that name reads as no file
        if (error) *error = ErrnoText(readError);
        return std::nullopt;
      }
      return data;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

ProfileText Parse(std::string data) {
  ProfileText text;
  if (data.compare(0, kBom.size(), kBom) == 0) {
    text.bom.append(kBom);
    data.erase(0, kBom.size());
  }
  std::size_t firstLf = data.find('\n');
  if (firstLf != std::string::npos && (firstLf == 0 || data[firstLf - 1] != '\r'))
    text.crlf = false;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    std::string line =
        data.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text;
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// At most max characters of UTF-8 text, never cutting a character apart.
std::string Clip(const std::string& value, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) {
      if (chars == max) return value.substr(0, i);
      ++chars;
    }
  }
  return value;
}

struct Position {
  std::optional<std::size_t> section;  // line of the section header
  std::size_t sectionEnd = 0;          // one past the section's last line
  std::optional<std::size_t> key;      // line of the key
};

Position Find(const ProfileText& text, const std::string& section, const std::string& key) {
  Position pos;
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    auto name = SectionOf(text.lines[i]);
    if (name) {
      if (pos.section) break;  // the first section of that name is the one
      if (SameName(*name, section)) pos.section = i;
      continue;
    }
    if (!pos.section) continue;
    pos.sectionEnd = i + 1;
    auto k = KeyOf(text.lines[i]);
    if (!pos.key && k && SameName(*k, key)) pos.key = i;
  }
  return pos;
}

}  // namespace

std::string ReadProfileString(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& def,
                              std::string* readError) {
  auto data = ReadFile(fileName, readError);
  if (!data) return Clip(def, kProfileValueMax);
  ProfileText text = Parse(std::move(*data));
  Position pos = Find(text, section, key);
  if (!pos.key) return Clip(def, kProfileValueMax);
  const std::string& line = text.lines[*pos.key];
  return Clip(Unquote(Trim(line.substr(line.find('=') + 1))), kProfileValueMax);
}

bool WriteProfileString(const std::string& fileName, const std::string& section,
                        const std::string& key, const std::string& value, bool ownerOnly,
                        std::string& error) {
  auto data = ReadFile(fileName);
  ProfileText text = data ? Parse(std::move(*data)) : ProfileText{};
  Position pos = Find(text, section, key);
  std::string entry = key + "=" + value;
  if (pos.key) {
    std::string& line = text.lines[*pos.key];
    line = Trim(line.substr(0, line.find('='))) + "=" + value;
  } else if (pos.section) {
    std::size_t at = std::max(pos.sectionEnd, *pos.section + 1);
    // Blank lines that close the section stay between it and the next one.
    while (at > *pos.section + 1 && Trim(text.lines[at - 1]).empty()) --at;
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
  } else {
    text.lines.push_back("[" + section + "]");
    text.lines.push_back(entry);
  }

  std::string out = text.bom;
  for (const std::string& line : text.lines) out += line + (text.crlf ? "\r\n" : "\n");

  int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, ownerOnly ? 0600 : 0644);
  if (fd < 0) {
    error = ErrnoText(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoText(errno);
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (ftruncate(fd, static_cast<off_t>(out.size())) != 0 || close(fd) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace platform
