// Message boxes on Windows: MessageBoxW with one OK button. Where no desktop
// can show one (a service, a headless run) the box returns at once, and the
// text goes to the standard streams instead so that it is not lost.
#include "platform/message_box.h"

#include <cstdio>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

void Show(const std::string& text, UINT icon, FILE* fallback) {
  const int answer =
      MessageBoxW(nullptr, Widen(text).c_str(), L"Tresk_SNMP_Services", MB_OK | icon);
  if (answer == IDOK) return;
  std::fprintf(fallback, "%s\n", text.c_str());
  std::fflush(fallback);
}

}  // namespace

void ShowInformation(const std::string& text) { Show(text, MB_ICONINFORMATION, stdout); }

void ShowError(const std::string& text) { Show(text, MB_ICONERROR, stderr); }

}  // namespace platform
