// The text Event Viewer shows for a report of ours: the message table of the
// module registered as the source's EventMessageFile, filled with the report.
#pragma once

#include <string>

namespace platform {

// Formats message eventId of moduleFile's message table with reportText as
// its one insert, as the event viewer does; false with the failed call's text.
bool FormatEventMessage(const std::string& moduleFile, unsigned long eventId,
                        const std::string& reportText, std::string& text, std::string& error);

}  // namespace platform
