// Octet strings written as spaced hex in tests ("30 03 02 01 05") and back.
#pragma once

#include <cstdio>
#include <string>

// Turns hex digits into octets two at a time, ignoring blanks, and octets into upper-case pairs. A
// last digit without a partner is dropped, and std::stoi throws where a pair starts with no hex
// digit.
inline std::string Hex(const std::string& Text) {
  std::string out;
  std::string digits;
  for (char c : Text) {
    if (c == ' ') continue;
    digits.push_back(c);
    if (digits.size() == 2) {
      out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

inline std::string ToHex(const std::string& Octets) {
  std::string out;
  char two[4];
  for (char c : Octets) {
    // Without the cast a negative char would be widened with its sign and print as FFFFFF80
    // instead of 80.
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    if (!out.empty()) out.push_back(' ');
    out += two;
  }
  return out;
}
