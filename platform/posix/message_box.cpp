// Message boxes on a system without a desktop for services: information on
// standard output, errors on standard error.
#include "platform/message_box.h"

#include <cstdio>

namespace platform {

void ShowInformation(const std::string& text) {
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

void ShowError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace platform
