// The window driver in the folder chooser. The shell fills and expands the folder tree slowly
// when many programs run at once, so CTest runs this program alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/driver/window_driver.h"

namespace windriver {
namespace {

constexpr int kTimeoutMs = 20000;

std::wstring TargetExe() { return FromHostPath(SFX_DRIVER_TARGET); }

TEST(WindowDriverTest, ChoosesAndCancelsFolder) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::filesystem::path folder =
      std::filesystem::path(temp) / (L"driver " + std::to_wstring(GetCurrentProcessId())) / L"选择";
  std::filesystem::create_directories(folder);

  TWindowDriver choosing;
  choosing.Start(TargetExe(), L"--lines 1 --folder");
  HWND chooser = choosing.WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser);
  std::string seen;
  ASSERT_TRUE(choosing.SelectFolder(chooser, folder.wstring(), &seen)) << "last selected: " << seen;
  choosing.PressButton(chooser, IDOK);
  ASSERT_TRUE(choosing.WaitForLogLines(2, kTimeoutMs));
  EXPECT_EQ(choosing.LogLines()[1], "folder: " + runtime::FromWide(folder.wstring()));

  TWindowDriver cancelling;
  cancelling.Start(TargetExe(), L"--lines 1 --folder");
  chooser = cancelling.WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser);
  cancelling.PressButton(chooser, IDCANCEL);
  ASSERT_TRUE(cancelling.WaitForLogLines(2, kTimeoutMs));
  EXPECT_EQ(cancelling.LogLines()[1], "folder: cancelled");
  std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace windriver
