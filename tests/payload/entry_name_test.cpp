// The one name rule that the stub, verify, extract and pack share.
#include "payload/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using payload::TNameRefusal;

TEST(EntryNameTest, MapsSlashesAndRefusesWhatWouldNotLandAsThatFile) {
  struct {
    std::string stored;
    std::string mapped;
    TNameRefusal why;
  } cases[] = {
      {"a.txt", "a.txt", TNameRefusal::kNone},
      {"d/e\\f.txt", "d\\e\\f.txt", TNameRefusal::kNone},
      {"a..b\\x.txt", "a..b\\x.txt", TNameRefusal::kNone},
      {".hidden/..x", ".hidden\\..x", TNameRefusal::kNone},
      {"a//b", "a\\\\b", TNameRefusal::kNone},  // Windows takes the empty part as one separator
      {"dir/", "dir\\", TNameRefusal::kNone},   // creating the file fails later
      {"CONSOLE.txt", "CONSOLE.txt", TNameRefusal::kNone},
      {"COM10", "COM10", TNameRefusal::kNone},
      {"xnul", "xnul", TNameRefusal::kNone},
      {"数据/说明.txt", "数据\\说明.txt", TNameRefusal::kNone},
      // Out of the target folder.
      {"../x.txt", "..\\x.txt", TNameRefusal::kParentPart},
      {"a/../x", "a\\..\\x", TNameRefusal::kParentPart},
      {"a\\..", "a\\..", TNameRefusal::kParentPart},
      {"\\x.txt", "\\x.txt", TNameRefusal::kLeadingSeparator},
      {"/x.txt", "\\x.txt", TNameRefusal::kLeadingSeparator},
      {"C:\\x.txt", "C:\\x.txt", TNameRefusal::kColon},
      {"a:b", "a:b", TNameRefusal::kColon},
      // Cut short, or written somewhere else than a file of that name.
      {std::string("x.txt\0y", 7), std::string("x.txt\0y", 7), TNameRefusal::kControlCharacter},
      {"tab\there", "tab\there", TNameRefusal::kControlCharacter},
      {"line\nbreak", "line\nbreak", TNameRefusal::kControlCharacter},
      {"nul.txt", "nul.txt", TNameRefusal::kDeviceName},
      {"AUX", "AUX", TNameRefusal::kDeviceName},
      {"COM1.txt", "COM1.txt", TNameRefusal::kDeviceName},
      {"sub/Com0", "sub\\Com0", TNameRefusal::kDeviceName},
      {"lpt9.log", "lpt9.log", TNameRefusal::kDeviceName},
      {"con .txt", "con .txt", TNameRefusal::kDeviceName},
      {"PRN.tar.gz", "PRN.tar.gz", TNameRefusal::kDeviceName},
      {"lpt\xC2\xB9", "lpt\xC2\xB9", TNameRefusal::kDeviceName},
      {"COM\xC2\xB3.txt", "COM\xC2\xB3.txt", TNameRefusal::kDeviceName},
      {"conin$", "conin$", TNameRefusal::kDeviceName},
      {"nul/x.txt", "nul\\x.txt", TNameRefusal::kDeviceName},
      {"x.txt.", "x.txt.", TNameRefusal::kTrailingDotOrSpace},
      {"x.txt ", "x.txt ", TNameRefusal::kTrailingDotOrSpace},
      {"dir./f", "dir.\\f", TNameRefusal::kTrailingDotOrSpace},
      {"./x", ".\\x", TNameRefusal::kTrailingDotOrSpace},
      {"...", "...", TNameRefusal::kTrailingDotOrSpace},
      // The first reason that holds, in the rule's order.
      {"../nul.txt", "..\\nul.txt", TNameRefusal::kParentPart},
      {"x./..", "x.\\..", TNameRefusal::kParentPart},
      {"a\tb/con", "a\tb\\con", TNameRefusal::kControlCharacter},
      {"x./nul", "x.\\nul", TNameRefusal::kTrailingDotOrSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string mapped = payload::MapEntryName(c.stored);
    EXPECT_EQ(mapped, c.mapped);
    EXPECT_EQ(payload::WhyEntryNameRefused(mapped), c.why);
    EXPECT_EQ(payload::IsEntryNameRefused(mapped), c.why != TNameRefusal::kNone);
  }
}

// The names a shortcut's link file may not have: everything the last part of an entry may not
// be, and what only the entry's creation would have refused later (the characters Windows allows
// in no name, a name too long for ".lnk" to follow).
TEST(EntryNameTest, ShortcutNamesGoByTheRuleOfAnEntrysLastPart) {
  const std::string longest(251, 'n');  // 255 units with ".lnk"
  const struct {
    std::string name;
    TNameRefusal why;
  } cases[] = {
      {"My Tool", TNameRefusal::kNone},
      {"tool.exe", TNameRefusal::kNone},
      {"..x", TNameRefusal::kNone},
      {"x..y", TNameRefusal::kNone},
      {"工具", TNameRefusal::kNone},
      {longest, TNameRefusal::kNone},
      {longest + "n", TNameRefusal::kTooLong},
      {std::string(126, 'n') + "😀", TNameRefusal::kNone},     // 128 units
      {std::string(250, 'n') + "😀", TNameRefusal::kTooLong},  // 252 units
      {"..\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x",
       TNameRefusal::kSeparator},
      {"group\\name", TNameRefusal::kSeparator},
      {"a/b", TNameRefusal::kSeparator},
      {"C:x", TNameRefusal::kColon},
      {".", TNameRefusal::kTrailingDotOrSpace},
      {"..", TNameRefusal::kParentPart},
      {"COM1", TNameRefusal::kDeviceName},
      {"COM1.txt", TNameRefusal::kDeviceName},
      {"aux", TNameRefusal::kDeviceName},
      {"NUL", TNameRefusal::kDeviceName},
      {"con", TNameRefusal::kDeviceName},
      {"CONIN$", TNameRefusal::kDeviceName},
      {"Tool.", TNameRefusal::kTrailingDotOrSpace},
      {"Tool ", TNameRefusal::kTrailingDotOrSpace},
      {"tab\there", TNameRefusal::kControlCharacter},
      {"<>|?*\"", TNameRefusal::kInvalidCharacter},
      {"why?", TNameRefusal::kInvalidCharacter},
      {"", TNameRefusal::kEmptyName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(payload::WhyShortcutNameRefused(c.name), c.why);
  }
}

TEST(EntryNameTest, RunTargetsStayInTheirFolder) {
  EXPECT_FALSE(payload::IsRunTargetRefused("bin/tool.exe"));
  EXPECT_TRUE(payload::IsRunTargetRefused("..\\elsewhere\\rec.exe"));
  EXPECT_TRUE(payload::IsRunTargetRefused("../elsewhere/rec.exe"));
  EXPECT_TRUE(payload::IsRunTargetRefused("C:\\Windows\\System32\\calc.exe"));
  EXPECT_TRUE(payload::IsRunTargetRefused("nul.exe"));
}

}  // namespace
