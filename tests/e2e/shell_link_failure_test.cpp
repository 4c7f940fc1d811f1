// The shortcut step of the real stub when the shell's link object cannot be made: the class's
// registration names a DLL that does not exist, so CoCreateInstance fails and the run ends in the
// error dialog with the system's text for the HRESULT. The registration is the prefix's own
// (Wine reads it from HKLM only): this runs alone and puts it back.
#include <shlobj.h>

#include <string>

#include "tests/e2e/shell_support.h"

namespace e2e {
namespace {

constexpr const wchar_t* kShellLinkServer =
    L"Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}\\InprocServer32";
constexpr const wchar_t* kMissingServer = L"C:\\sfx-test-missing\\shelllink.dll";
constexpr const wchar_t* kUsualServer = L"C:\\windows\\system32\\shell32.dll";

std::wstring ReadServer() {
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kShellLinkServer, nullptr, RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return L"";
  }
  return value;
}

bool WriteServer(const std::wstring& path) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kShellLinkServer, nullptr, REG_SZ, path.c_str(),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Points the link class at a missing DLL for as long as it lives.
class TMissingShellLinkServer {
 public:
  TMissingShellLinkServer() {
    original_ = ReadServer();
    // A run that died before putting it back left the marker.
    if (original_.empty() || original_ == kMissingServer) original_ = kUsualServer;
    broken_ = WriteServer(kMissingServer);
  }
  ~TMissingShellLinkServer() { WriteServer(original_); }
  bool Broken() const { return broken_; }

 private:
  std::wstring original_;
  bool broken_ = false;
};

class ShellLinkFailureTest : public TShellStepsTest {};

TEST_F(ShellLinkFailureTest, ALinkObjectThatCannotBeMadeEndsTheRunInTheErrorDialog) {
  const std::string name = Tagged("Tool {tag}");
  std::wstring desktopLink = DesktopLink(name);
  TMissingShellLinkServer missing;
  ASSERT_TRUE(missing.Broken());
  // What the system now answers, and its text, as the stub will meet them.
  IUnknown* object = nullptr;
  HRESULT hr =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                       IID_IUnknown, reinterpret_cast<void**>(&object));
  if (object) object->Release();
  ASSERT_TRUE(FAILED(hr)) << "the link object can still be made";
  std::string message = SystemText(static_cast<DWORD>(hr));
  if (!message.empty() && message.back() != '.') message += '.';

  TLayoutBuilder payload;
  payload.Metadata("tool.exe", 1, name, OutUtf8()).Entry("tool.exe", RecorderBytes());
  Start(WriteSfx(payload.Build(StubBytes())));
  windriver::TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, ErrorDialogContent(message));
  EXPECT_TRUE(dialog.hasIcon);
  Lines log = RunHeader();
  log.insert(log.end(), {"已解压: tool.exe", CompletionLine(1)});
  EXPECT_EQ(Driver().LogLines(), log);
  EXPECT_FALSE(ExistsOnDisk(desktopLink));
  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(log);
  CloseAndExpectExitZero();
}

}  // namespace
}  // namespace e2e
