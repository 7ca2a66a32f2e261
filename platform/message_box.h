// Message boxes of a service without a desktop: information goes to
// standard output, errors to standard error.
#pragma once

#include <string>

namespace platform {

void ShowInformation(const std::string& text);
void ShowError(const std::string& text);

}  // namespace platform
