// TCP keepalive on a connected socket that a library opened (the database
// client's), so that a peer gone without a word is noticed on an idle link.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// First probe after idleSeconds of silence, then one every intervalSeconds;
// the system's own probe count ends the link. "" on success, otherwise the
// call that failed and why.
[[nodiscard]] std::string SetTcpKeepAlive(std::uintptr_t socket, unsigned idleSeconds,
                                          unsigned intervalSeconds);

}  // namespace platform
