// The service manager's notify protocol (systemd): datagrams of
// "NAME=value" lines sent to the socket named by NOTIFY_SOCKET.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The socket path that the service manager gave this process, if any.
std::optional<std::string> NotifySocketPath();

enum class NotifyOutcome { Sent, QueueFull, Failed };

// Sends one message to the socket without waiting: a manager that does not
// read leaves its queue full, and then the message is dropped (QueueFull)
// rather than the caller held. Failed comes with the system's text.
[[nodiscard]] NotifyOutcome SendNotify(const std::string& socketPath, const std::string& message,
                                       std::string& error);

// The manager's side of the protocol: a datagram socket that collects the
// messages (tests stand in for the service manager with it).
class NotifyListener {
 public:
  NotifyListener() = default;
  ~NotifyListener();
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  // Binds a socket at path (removed first if present).
  bool Open(const std::string& path, std::string& error);
  // The next message, or nothing when none arrives within timeoutMs.
  std::optional<std::string> Receive(int timeoutMs);

 private:
  int handle_ = -1;
  std::string path_;
};

}  // namespace platform
