// Windows has no notify socket: its service control manager hears status
// reports through SetServiceStatus, so here every call finds no manager.
#include "platform/service_notify.h"

namespace platform {

std::optional<std::string> NotifySocketPath() { return std::nullopt; }

NotifyOutcome SendNotify(const std::string& /*socketPath*/, const std::string& /*message*/,
                         std::string& error) {
  error = "no notify socket on this system";
  return NotifyOutcome::Failed;
}

NotifyListener::~NotifyListener() = default;

bool NotifyListener::Open(const std::string& /*path*/, std::string& error) {
  error = "no notify socket on this system";
  return false;
}

std::optional<std::string> NotifyListener::Receive(int /*timeoutMs*/) { return std::nullopt; }

}  // namespace platform
