// The process environment: read, set and remove variables, for settings
// that the service takes from its environment and for the tests.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnvironment(const std::string& name);
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
// This computer's name as the system knows it; "" when it cannot tell.
std::string HostName();

}  // namespace platform
