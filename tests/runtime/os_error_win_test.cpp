#include "runtime/os_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "runtime/utf.h"

namespace {

TEST(OsErrorTest, SystemTextWithoutTrailingLineBreak) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
    SCOPED_TRACE(code);
    std::string text = runtime::SystemErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    // The same text FormatMessageW gives, only without its CR LF.
    wchar_t buf[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, LANG_USER_DEFAULT, buf, 512, nullptr);
    ASSERT_GE(n, 2u);
    ASSERT_EQ(std::wstring(buf + n - 2, 2), L"\r\n");
    EXPECT_EQ(text, runtime::FromWide(std::wstring(buf, n - 2)));
  }
}

TEST(OsErrorTest, UnknownCodeHasNoText) { EXPECT_EQ(runtime::SystemErrorText(0x2FFFFFFFu), ""); }

}  // namespace
