// The access list that keeps a file holding a password to SYSTEM,
// Administrators and the account the service runs under, as SDDL text.
#pragma once

#include <string>

namespace platform {

// The string SID of the account this process runs under; empty with the
// failed call's text in error.
std::string ProcessAccountSid(std::string& error);

// A protected list (nothing inherited from the folder) that grants full
// access to SYSTEM, Administrators and accountSid, and nothing to others.
// SIDs and not names, so the text means the same on a system of any language.
std::string OwnerOnlySddl(const std::string& accountSid);

// The security descriptor that sddl describes, built and read back from the
// descriptor object as SDDL text; false with the failed call's text.
bool DescriptorFromSddl(const std::string& sddl, std::string& readBack, std::string& error);

// Whether the access list in sddl lets anyone but SYSTEM, Administrators and
// accountSid read the file's content (a missing list lets everyone).
bool SddlReadableByOthers(const std::string& sddl, const std::string& accountSid);

// Creates fileName, empty and with the owner-only list for this process's
// account; an existing file is left as it is. False with the call's text.
bool CreateOwnerOnlyFile(const std::string& fileName, std::string& error);

}  // namespace platform
