// The process environment: read, set and remove variables.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnvironment(const std::string& name);
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

}  // namespace platform
