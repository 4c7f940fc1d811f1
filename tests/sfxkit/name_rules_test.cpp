#include "sfxkit/pack/name_rules.h"

#include <gtest/gtest.h>

namespace sfxkit {
namespace {

TEST(NameRules, WhatWindowsCannotHoldIsRefused) {
  const std::string kNotAllowed = ", which Windows does not allow in a file name";
  const std::string kDropped = "has a part ending in a dot or a space, which Windows drops";
  const std::string kDevice = "\" that Windows takes as a device name";
  const std::string kNotUtf8 = "is not valid UTF-8";
  const std::string kEmptyPart = "has an empty part";
  struct {
    std::string name;
    std::string why;  // empty: accepted
  } cases[] = {
      {"readme.txt", ""},
      {"bin/app.exe", ""},
      {"a..b/x.txt", ""},
      {"数据/说明.txt", ""},
      {".hidden", ""},
      {"CONSOLE.txt", ""},
      {"COM10", ""},
      {"", "is empty"},
      {"a:b.txt", "holds \":\"" + kNotAllowed},
      {"a\\b.txt", "holds \"\\\", which Windows takes as a folder separator"},
      {"...", kDropped},
      {"x/../y", "has a part \"..\", which would climb out of the target folder"},
      {"dir./f", kDropped},
      {"name ", kDropped},
      {"a<b", "holds \"<\"" + kNotAllowed},
      {"a>b", "holds \">\"" + kNotAllowed},
      {"a\"b", "holds \"\"\"" + kNotAllowed},
      {"a|b", "holds \"|\"" + kNotAllowed},
      {"a?b", "holds \"?\"" + kNotAllowed},
      {"a*b", "holds \"*\"" + kNotAllowed},
      {std::string("a\x01"
                   "b"),
       "holds a control character"},
      {"tab\there", "holds a control character"},
      {"CON", "has a part \"CON" + kDevice},
      {"con.txt", "has a part \"con.txt" + kDevice},
      {"sub/Nul.tar.gz", "has a part \"Nul.tar.gz" + kDevice},
      {"COM1", "has a part \"COM1" + kDevice},
      {"lpt9.log", "has a part \"lpt9.log" + kDevice},
      {"AUX .txt", "has a part \"AUX .txt" + kDevice},
      {"\xff\xfe", kNotUtf8},
      {"\xc0\xaf", kNotUtf8},          // overlong "/"
      {"\xed\xa0\x80.txt", kNotUtf8},  // a surrogate
      {"a//b", kEmptyPart},
      {"/abs", kEmptyPart},
      {std::string(255, 'n'), ""},
      // One part over Windows' limit of 255 characters.
      {std::string(256, 'n'),
       "has a part of 256 characters, more than the 255 that Windows allows"},
      {std::string(4097, 'n'), "is 4097 bytes long in UTF-8, over the limit of 4096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(WhyNameRefused(c.name), c.why);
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
