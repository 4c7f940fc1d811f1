#include "runtime/os_error.h"

#include <windows.h>

#include "runtime/unique_handle.h"
#include "runtime/utf.h"

namespace runtime {

std::string SystemErrorText(uint32_t code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  TUniqueLocalMemory owner(text);
  if (length == 0 || text == nullptr) return {};
  std::wstring_view view(text, length);
  if (view.size() >= 2 && view.substr(view.size() - 2) == L"\r\n") view.remove_suffix(2);
  return FromWide(view);
}

std::string FailureMessage(const char* action, const std::string& name, uint32_t code) {
  std::string message = "Unable to ";
  message += action;
  message += " \"";
  message += name;
  message += '"';
  if (code != 0) {
    message += ": ";
    message += SystemErrorText(code);
  }
  return message;
}

}  // namespace runtime
