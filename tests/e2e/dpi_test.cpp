// The window at 144 DPI. This test changes the prefix's DPI setting; CTest runs it alone.
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Sets HKCU\Control Panel\Desktop LogPixels for the programs started meanwhile, and puts back
// what was there before.
class TLogPixelsOverride {
 public:
  explicit TLogPixelsOverride(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = sizeof(old_);
    had_ = RegQueryValueExW(key_, kValue, nullptr, &oldType_, reinterpret_cast<BYTE*>(&old_),
                            &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
  }
  ~TLogPixelsOverride() {
    if (had_) {
      RegSetValueExW(key_, kValue, 0, oldType_, reinterpret_cast<const BYTE*>(&old_), sizeof(old_));
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kValue = L"LogPixels";
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD oldType_ = REG_DWORD;
  DWORD old_ = 0;
};

class StubDpiTest : public TE2ETest {};

TEST_F(StubDpiTest, ClientAreaScalesTo600By450At144Dpi) {
  TLogPixelsOverride dpi(144);
  Start(WriteSfx(StubBytes()));
  windriver::TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  windriver::TWindowInfo window = Driver().ReadWindow(Driver().MainWindow());
  EXPECT_EQ(window.clientWidth, 600);
  EXPECT_EQ(window.clientHeight, 450);
  Driver().PressButton(box.hwnd, 1);
  EXPECT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

}  // namespace
}  // namespace e2e
