// Owner-only access lists on Windows: the list config.ini gets when the
// service creates it or finds it readable by others, and the test for others.
#include "platform/win32/owner_only.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/fs.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Turns SDDL text into security descriptors, judges whether an access list lets others read, and
// puts the owner-only list on files. The path runs from ProcessAccountSid through OwnerOnlySddl to
// MakeDescriptor, whose result frees itself. CreateOwnerOnlyFile hands that descriptor to the call
// that creates the file, while RestrictToOwner first tests the list in place and replaces it only
// when others can read. ACL pointers point into their descriptor, so the descriptor has to outlive
// their use.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalDescriptor = std::unique_ptr<void, LocalFreer>;

// The descriptor sddl describes, owned; null with the call's text in error.
LocalDescriptor MakeDescriptor(const std::string& sddl, std::string& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(sddl).c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    error = "ConvertStringSecurityDescriptorToSecurityDescriptorW: " + LastErrorText();
    return nullptr;
  }
  return LocalDescriptor(descriptor);
}

// Compares SIDs in their string form. A SID that cannot be converted matches nothing, so
// DaclReadableByOthers counts it as someone else.
bool SidIsText(PSID sid, const std::string& text) {
  wchar_t* own = nullptr;
  if (!ConvertSidToStringSidW(sid, &own)) return false;
  const bool same = Narrow(own) == text;
  LocalFree(own);
  return same;
}

// Looks for one entry that grants reading to a SID outside the three accepted ones. Deny entries
// are skipped and not set off against grants, so a list that denies and also grants a stranger
// reading still counts as readable.
bool DaclReadableByOthers(const ACL* dacl, const std::string& accountSid) {
  // A null list grants everyone full access. A list with zero entries is the opposite: it grants
  // nobody anything, and the loop then falls through to false.
  if (dacl == nullptr) return true;
  constexpr DWORD kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries for children of a folder say nothing about this object.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // Only rights that reveal content count: an entry granting just FILE_WRITE_DATA is passed
    // over, while GENERIC_ALL includes reading.
    if ((allowed->Mask & kReads) == 0) continue;
    // The SID is stored inside the entry and SidStart is its first DWORD, so the address of that
    // field is the SID itself.
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (!SidIsText(sid, "S-1-5-18") && !SidIsText(sid, "S-1-5-32-544") &&
        !SidIsText(sid, accountSid))
      return true;
  }
  return false;
}

// The owner-only descriptor for this process's account.
LocalDescriptor OwnerOnlyDescriptor(std::string& error) {
  const std::string account = ProcessAccountSid(error);
  return account.empty() ? nullptr : MakeDescriptor(OwnerOnlySddl(account), error);
}

}  // namespace

std::string ProcessAccountSid(std::string& error) {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    error = "OpenProcessToken: " + LastErrorText();
    return {};
  }
  OwnedHandle token(rawToken);
  DWORD size = 0;
  // This call is expected to fail: without a buffer it only fills in size. Should size stay 0, the
  // one-byte buffer makes the second call fail, and that one reports the error.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::unique_ptr<std::byte[]> buffer(new std::byte[size ? size : 1]);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) {
    error = "GetTokenInformation: " + LastErrorText();
    return {};
  }
  wchar_t* text = nullptr;
  // User.Sid points into buffer, so the buffer must live until the SID has been converted.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    error = "ConvertSidToStringSidW: " + LastErrorText();
    return {};
  }
  std::string sid = Narrow(text);
  LocalFree(text);
  return sid;
}

std::string OwnerOnlySddl(const std::string& accountSid) {
  // FA: every file right; SY: LocalSystem; BA: the Administrators group.
  return "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + accountSid + ")";
}

bool DescriptorFromSddl(const std::string& sddl, std::string& readBack, std::string& error) {
  LocalDescriptor descriptor = MakeDescriptor(sddl, error);
  if (!descriptor) return false;
  wchar_t* text = nullptr;
  // Only the access list is read back; an owner or group given in sddl does not appear in
  // readBack.
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    error = "ConvertSecurityDescriptorToStringSecurityDescriptorW: " + LastErrorText();
    return false;
  }
  readBack = Narrow(text);
  LocalFree(text);
  return true;
}

bool SddlReadableByOthers(const std::string& sddl, const std::string& accountSid) {
  std::string error;
  LocalDescriptor descriptor = MakeDescriptor(sddl, error);
  // Text that cannot be parsed counts as readable by others, so a failure never passes for a
  // restricted list.
  if (!descriptor) return true;
  BOOL present = FALSE, defaulted = FALSE;
  ACL* dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) return true;
  return DaclReadableByOthers(present ? dacl : nullptr, accountSid);
}

bool RestrictToOwner(const std::string& fileName, bool& restricted, std::string& error) {
  restricted = false;
  // A missing file is a success with restricted left false; there is nothing to protect yet.
  if (!FileExists(fileName)) return true;
  const std::wstring path = Widen(fileName);
  PSECURITY_DESCRIPTOR current = nullptr;
  ACL* dacl = nullptr;
  const DWORD got = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, &dacl, nullptr, &current);
  if (got != ERROR_SUCCESS) {
    error = "GetNamedSecurityInfoW(" + fileName + "): " + ErrorText(got);
    return false;
  }
  // dacl points into this descriptor, so it is held until the test below is done.
  LocalDescriptor owned(current);
  std::string account = ProcessAccountSid(error);
  if (account.empty()) return false;
  // A list that already keeps others from reading is left alone, even if it differs from the one
  // OwnerOnlySddl would give.
  if (!DaclReadableByOthers(dacl, account)) return true;
  LocalDescriptor wanted = MakeDescriptor(OwnerOnlySddl(account), error);
  if (!wanted) return false;
  BOOL present = FALSE, defaulted = FALSE;
  ACL* list = nullptr;
  if (!GetSecurityDescriptorDacl(wanted.get(), &present, &list, &defaulted)) {
    error = "GetSecurityDescriptorDacl: " + LastErrorText();
    return false;
  }
  // Protected: the folder's inherited entries are dropped with the rest.
  const DWORD set =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, list, nullptr);
  if (set != ERROR_SUCCESS) {
    error = "SetNamedSecurityInfoW(" + fileName + "): " + ErrorText(set);
    return false;
  }
  // Set only after the new list is in place, so a caller can tell a changed file from one that
  // needed no change.
  restricted = true;
  return true;
}

bool CreateOwnerOnlyFile(const std::string& fileName, std::string& error) {
  LocalDescriptor descriptor = OwnerOnlyDescriptor(error);
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  OwnedHandle file(CreateFileW(Widen(fileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  // CREATE_NEW refuses an existing file. That refusal counts as success, so a file that appears
  // between the check in WriteProfileString and this call is no error.
  if (!file && GetLastError() != ERROR_FILE_EXISTS) {
    error = "CreateFileW(" + fileName + "): " + LastErrorText();
    return false;
  }
  return true;
}

}  // namespace platform
