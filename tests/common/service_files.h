// Files that the service leaves in its folder (log lines, settings), as the
// tests read them back.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tresk_test {

inline std::string ReadFile(const std::filesystem::path& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

// Every line of every hourly log file under folder, oldest file first,
// without the CR LF line ends.
inline std::vector<std::string> LogLines(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder / "log", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".log") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const auto& file : files) {
    std::string text = ReadFile(file);
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The lines with the 23-character timestamp cut off (lines without one stay).
inline std::vector<std::string> WithoutTimestamps(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    bool stamped = line.size() >= 23 && line[4] == '-' && line[10] == ' ' && line[19] == '.';
    out.push_back(stamped ? line.substr(23) : line);
  }
  return out;
}

}  // namespace tresk_test
