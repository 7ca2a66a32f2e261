// Child processes on Windows: CreateProcessW with an edited environment
// block, Ctrl+Break to a process group of its own, and a bounded wait.
#include "platform/process.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/same_name.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument has to be quoted, or it would vanish from the command line and shift those
  // after it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote. There n of them become 2n+1: one backslash
    // and a quote turn into three backslashes and the quote. Before any other character they are
    // copied unchanged.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled; otherwise the last one would
  // escape it and the argument would run on into the next.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Starts from this process's environment and applies the changes in order. "-NAME" removes a
// variable; "NAME=value" removes the old entry and then adds the new one, so a name is not left
// there twice.
std::wstring EnvironmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::wstring> env;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; e && *e; e += wcslen(e) + 1) env.emplace_back(e);
  if (block) FreeEnvironmentStringsW(block);
  for (const std::string& change : changes) {
    const bool remove = !change.empty() && change[0] == '-';
    const std::string name = remove ? change.substr(1) : change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::wstring& entry) {
      // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose names
      // begin with an equals sign; from 0 the name would come out empty.
      const std::string text = Narrow(entry.substr(0, entry.find(L'=', 1)));
      return SameName(text, name);
    });
    if (!remove) env.push_back(Widen(change));
  }
  std::wstring out;
  // Each entry ends with its own null, and one more null after the last entry ends the block.
  for (const std::wstring& entry : env) out += entry + L'\0';
  return out + L'\0';
}

// An output file the child inherits; the caller names the file in the
// error when it cannot be opened.
OwnedHandle OpenOutput(const std::string& fileName, std::string& error) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle file(CreateFileW(Widen(fileName).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) error = "CreateFileW(" + fileName + "): " + LastErrorText();
  return file;
}

HANDLE AsHandle(std::intptr_t id) { return reinterpret_cast<HANDLE>(id); }

// Windows has no signal number to report: a killed child ends with a plain
// failure code.
constexpr UINT kKilledExitCode = 1;

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& outFile,
                         const std::string& errFile, std::string& error) {
  if (Running()) {
    error = "an earlier child is still running";
    return false;
  }
  std::wstring commandLine = QuoteArgument(Widen(program));
  for (const std::string& arg : args) commandLine += L" " + QuoteArgument(Widen(arg));
  std::wstring environment = EnvironmentBlock(env);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The child reads from NUL, so it meets end of file at once and does not compete for this
  // process's input.
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
  if (!input) {
    error = "CreateFileW(NUL): " + LastErrorText();
    return false;
  }
  OwnedHandle outOwned, errOwned;
  if (!outFile.empty() && !(outOwned = OpenOutput(outFile, error))) return false;
  if (!errFile.empty() && errFile != outFile && !(errOwned = OpenOutput(errFile, error)))
    return false;
  HANDLE output = outFile.empty() ? GetStdHandle(STD_OUTPUT_HANDLE) : outOwned.get();
  // When both names are equal, the two streams share one handle and so one file position. A second
  // open with its own position would let the streams write over each other.
  HANDLE errors = errFile.empty()      ? GetStdHandle(STD_ERROR_HANDLE)
                  : errFile == outFile ? output
                                       : errOwned.get();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence the modifiable buffer. Inheritance must
  // be on for the three standard handles to reach the child. The new process group takes the
  // child's process ID as its group ID, which RequestStop relies on.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                      nullptr, &startup, &info)) {
    error = "CreateProcessW(" + program + "): " + LastErrorText();
    return false;
  }
  OwnedHandle thread(info.hThread);
  // id_ holds the process handle, not the process ID; it stays open until Wait collects the child.
  id_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  return true;
}

void ChildProcess::RequestStop() {
  // Ctrl+Break and not Ctrl+C, since a process started in a new group has Ctrl+C disabled.
  if (Running()) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(AsHandle(id_)));
}

void ChildProcess::Interrupt() { RequestStop(); }

void ChildProcess::Kill() {
  // Only ends the process. The handle stays open and id_ stays set, so Wait is still needed
  // afterwards to collect the child.
  if (Running()) TerminateProcess(AsHandle(id_), kKilledExitCode);
}

long ChildProcess::ProcessId() const {
  return Running() ? static_cast<long>(GetProcessId(AsHandle(id_))) : -1;
}

bool ChildProcess::Wait(int timeoutMs, int& exitStatus) {
  if (!Running()) return false;
  // A negative timeout becomes 0, a mere poll; cast directly, -1 would be INFINITE. On a timeout
  // the child and exitStatus are left untouched, so the caller can wait again.
  if (WaitForSingleObject(AsHandle(id_), static_cast<DWORD>(std::max(timeoutMs, 0))) !=
      WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  exitStatus = GetExitCodeProcess(AsHandle(id_), &code) ? static_cast<int>(code) : -1;
  CloseHandle(AsHandle(id_));
  id_ = -1;
  return true;
}

}  // namespace platform
