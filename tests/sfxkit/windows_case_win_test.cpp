// The case table the builder folds names by (sfxkit/file_systems/windows_upcase_table.inc) against
// the system it was read from: the system's own function for every unit, and the file system
// itself for a few hundred pairs of names, by creating one and opening the other.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "runtime/utf.h"
#include "sfxkit/file_systems/windows_case.h"
#include "tests/runtime/temp_folder.h"

namespace {

TEST(WindowsCaseTest, TheTableIsTheSystemsForEveryUnit) {
  using TUpcase = WCHAR(NTAPI*)(WCHAR);
  auto upcase = reinterpret_cast<TUpcase>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  int differing = 0;
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char16_t unit = static_cast<char16_t>(u);
    if (sfxkit::UpcaseUnit(unit) != static_cast<char16_t>(upcase(static_cast<WCHAR>(u)))) {
      if (++differing <= 10) ADD_FAILURE() << std::hex << "U+" << u;
    }
  }
  EXPECT_EQ(differing, 0);
}

// Two names are one file when the table folds them alike, and two files when it does not: every
// fourth pair the table maps, the pairs that other tables fold and this one keeps apart, and
// letters it leaves alone.
TEST(WindowsCaseTest, TheFileSystemFoldsNamesAsTheTableSays) {
  std::vector<std::pair<char16_t, char16_t>> pairs;
  int mapped = 0;
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char16_t unit = static_cast<char16_t>(u);
    if (sfxkit::UpcaseUnit(unit) != unit && mapped++ % 4 == 0) {
      pairs.emplace_back(unit, sfxkit::UpcaseUnit(unit));
    }
  }
  // glibc's towupper folds these, the file system does not (nor the table): µ Μ, ı I, ſ S, ς Σ...
  const std::pair<char16_t, char16_t> kKeptApart[] = {
      {0x00B5, 0x039C}, {0x0131, 0x0049}, {0x017F, 0x0053}, {0x01C5, 0x01C4}, {0x01C8, 0x01C7},
      {0x01CB, 0x01CA}, {0x01F2, 0x01F1}, {0x0345, 0x0399}, {0x03C2, 0x03A3}, {0x03D0, 0x0392},
      {0x03D1, 0x0398}, {0x03D5, 0x03A6}, {0x03D6, 0x03A0}, {0x03F0, 0x039A}, {0x03F1, 0x03A1},
      {0x03F5, 0x0395}, {0x1C80, 0x0412}, {0x1C81, 0x0414}, {0x1C82, 0x041E}, {0x1C83, 0x0421},
      {0x1C84, 0x0422}, {0x1C85, 0x0422}, {0x1C86, 0x042A}, {0x1C87, 0x0462}, {0x1C88, 0xA64A},
      {0x1E9B, 0x1E60}, {0x1FBE, 0x0399}};
  pairs.insert(pairs.end(), std::begin(kKeptApart), std::end(kKeptApart));
  pairs.insert(pairs.end(), {{u'ß', u'S'}, {0x00DF, 0x1E9E}, {u'a', u'b'}, {0x4E00, 0x4E01}});
  ASSERT_GT(pairs.size(), 300u);
  testsupport::TTempFolder dir("case");
  const std::wstring folder = runtime::ToWide(dir.Path());
  for (const auto& [a, b] : pairs) {
    const std::wstring first = folder + L"\\x" + static_cast<wchar_t>(a);
    const std::wstring second = folder + L"\\x" + static_cast<wchar_t>(b);
    HANDLE made = CreateFileW(first.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << std::hex << "U+" << static_cast<unsigned>(a);
    CloseHandle(made);
    const bool same = GetFileAttributesW(second.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(same, sfxkit::UpcaseUnit(a) == sfxkit::UpcaseUnit(b))
        << std::hex << "U+" << static_cast<unsigned>(a) << " and U+" << static_cast<unsigned>(b);
    DeleteFileW(first.c_str());
  }
}

}  // namespace
