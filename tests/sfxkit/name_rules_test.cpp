#include "sfxkit/pack/name_rules.h"

#include <gtest/gtest.h>

namespace sfxkit {
namespace {

TEST(NameRules, WhatWindowsCannotHoldIsRefused) {
  struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"readme.txt", false},
      {"bin/app.exe", false},
      {"a..b/x.txt", false},
      {"数据/说明.txt", false},
      {".hidden", false},
      {"CONSOLE.txt", false},
      {"COM10", false},
      {"a:b.txt", true},
      {"a\\b.txt", true},
      {"...", true},
      {"x/../y", true},
      {"dir./f", true},
      {"name ", true},
      {"a<b", true},
      {"a>b", true},
      {"a\"b", true},
      {"a|b", true},
      {"a?b", true},
      {"a*b", true},
      {std::string("a\x01"
                   "b"),
       true},
      {"tab\there", true},
      {"CON", true},
      {"con.txt", true},
      {"sub/Nul.tar.gz", true},
      {"COM1", true},
      {"lpt9.log", true},
      {"AUX .txt", true},
      {"\xff\xfe", true},
      {"\xc0\xaf", true},          // overlong "/"
      {"\xed\xa0\x80.txt", true},  // a surrogate
      {"a//b", true},
      {"/abs", true},
      {std::string(255, 'n'), false},
      {std::string(256, 'n'), true},  // one part over Windows' limit of 255 characters
      {std::string(4097, 'n'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(!WhyNameRefused(c.name).empty(), c.refused) << WhyNameRefused(c.name);
  }
}

TEST(NameRules, LongNamesUpToTheRecordLimitPass) {
  std::string name;
  while (name.size() + 100 <= 4096) name += std::string(99, 'd') + "/";
  name += std::string(4096 - name.size(), 'f');
  ASSERT_EQ(name.size(), 4096u);
  EXPECT_EQ(WhyNameRefused(name), "");
}

TEST(NameRules, CollisionKeyIgnoresCaseAndSeparator) {
  EXPECT_EQ(CollisionKey("Bin/App.EXE"), CollisionKey("bin\\app.exe"));
  EXPECT_EQ(CollisionKey("Ärger/Ω.txt"), CollisionKey("ärger/ω.TXT"));
  EXPECT_NE(CollisionKey("a.txt"), CollisionKey("b.txt"));
}

TEST(NameRules, EditDistance) {
  EXPECT_EQ(EditDistance("app.exe", "app.exe"), 0u);
  EXPECT_EQ(EditDistance("app.ex", "app.exe"), 1u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace sfxkit
