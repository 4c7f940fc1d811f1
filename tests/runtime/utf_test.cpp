#include "runtime/utf.h"

#include <gtest/gtest.h>

namespace {

struct TUtf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(UtfTest, Utf8ToUtf16) {
  const TUtf8Case cases[] = {
      {"empty", "", u""},
      {"ascii", "C:\\out/a.txt", u"C:\\out/a.txt"},
      {"chinese", "自解压程序", u"自解压程序"},
      {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "ab\xE8\xA7", u"ab\uFFFD"},
      {"truncated before ascii", "\xE8\xA7z", u"\uFFFDz"},
      {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime::Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(UtfTest, Utf8SequenceLengthAcceptsOnlyWellFormedSequences) {
  const struct {
    const char* bytes;
    size_t at;
    size_t length;
  } cases[] = {
      {"a", 0, 1},
      {"\x7F", 0, 1},
      {"\xC3\xA9", 0, 2},
      {"\xE8\xA7\xA3", 0, 3},
      {"\xF0\x9F\x98\x80", 0, 4},
      {"x\xE8\xA7\xA3", 1, 3},
      {"\x80", 0, 0},
      {"\xC0\xAF", 0, 0},
      {"\xED\xA0\x80", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xE8\xA7", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(runtime::Utf8SequenceLength(c.bytes, c.at), c.length);
  }
}

TEST(UtfTest, Utf16ToUtf8) {
  EXPECT_EQ(runtime::Utf16ToUtf8(u"解压完成！共 3 个文件。"), "解压完成！共 3 个文件。");
  EXPECT_EQ(runtime::Utf16ToUtf8(u"\U0001F600x"), "\xF0\x9F\x98\x80x");
  // Unpaired surrogates, high and low, become U+FFFD.
  EXPECT_EQ(runtime::Utf16ToUtf8(std::u16string(u"a\xD800"
                                                "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(runtime::Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  EXPECT_EQ(runtime::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(UtfTest, EveryCodePointRoundTrips) {
  std::u16string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(runtime::Utf8ToUtf16(runtime::Utf16ToUtf8(all)), all);
}

#ifdef _WIN32
TEST(UtfTest, WideConversions) {
  EXPECT_EQ(runtime::ToWide("目录\\a.txt"), L"目录\\a.txt");
  EXPECT_EQ(runtime::FromWide(L"目录\\a.txt"), "目录\\a.txt");
  EXPECT_EQ(runtime::ToWide(""), L"");
}
#endif

}  // namespace
