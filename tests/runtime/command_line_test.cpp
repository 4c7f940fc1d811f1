#include "runtime/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first
#include <shellapi.h>
#endif

namespace {

const struct {
  const wchar_t* arg;
  const wchar_t* quoted;
} kCases[] = {
    {L"plain", L"plain"},
    {L"C:\\dir\\file.exe", L"C:\\dir\\file.exe"},  // backslashes without a quote stay
    {L"", L"\"\""},
    {L"two words", L"\"two words\""},
    {L"tab\there", L"\"tab\there\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"C:\\out dir\\", L"\"C:\\out dir\\\\\""},  // a trailing backslash must not eat the quote
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"目录 名", L"\"目录 名\""},
};

TEST(CommandLineTest, QuotesExactlyWhereTheParserNeedsIt) {
  for (const auto& c : kCases) {
    EXPECT_EQ(runtime::QuoteArgument(c.arg), c.quoted) << "argument [" << c.arg << "]";
  }
}

#ifdef _WIN32
TEST(CommandLineTest, TheSystemsParserGivesEveryArgumentBack) {
  std::wstring line = L"program.exe";
  for (const auto& c : kCases) line += L" " + runtime::QuoteArgument(c.arg);
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(argv, nullptr);
  std::vector<std::wstring> args(argv + 1, argv + count);
  LocalFree(argv);
  ASSERT_EQ(args.size(), std::size(kCases));
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i], kCases[i].arg) << "argument " << i;
}
#endif

}  // namespace
