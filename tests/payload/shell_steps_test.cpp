// The shortcut and launch steps with their platform replaced: which links and launches they ask
// for, which they refuse, the lines they log and the outcomes they tell, in order.
#include "payload/shell_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/exceptions.h"

namespace {

using TEvents = std::vector<std::string>;

// Every platform call and log line lands in events, in order; the observer's outcomes in
// outcomes.
class TRecorder : public payload::TWindowServices,
                  public payload::TShellPlatform,
                  public payload::TRunObserver {
 public:
  void AppendLogLine(const std::string& line) override {
    events.push_back("log:" + line);
    lines.push_back(line);
  }
  void ShowMessageBox(const std::string& message) override { events.push_back("box:" + message); }
  void RaiseWindow() override { events.push_back("raise"); }
  void RedrawNow() override { events.push_back("redraw"); }
  void PumpPendingMessages() override { events.push_back("pump"); }

  std::string GetSpecialFolderPath(int csidl) override {
    events.push_back("folder:" + std::to_string(csidl));
    return csidl == payload::kCsidlDesktop ? desktop : programs;
  }
  bool CreateShellLink(const payload::TShellLink& link) override {
    events.push_back("link:" + link.linkFilePath + "|" + link.targetPath + "|" + link.description);
    if (throwOnLink == ++linkCalls) throw runtime::EOleSysError("no class", -1);
    return linkCalls == 1 ? firstWritten : secondWritten;
  }
  bool FileExists(const std::string& path) override {
    events.push_back("exists:" + path);
    return fileExists;
  }
  bool ShellOpen(const std::string& file, const std::string& directory) override {
    events.push_back("open:" + file + "|" + directory);
    return opened;
  }

  void ShortcutEnded(const payload::TShortcutOutcome& o) override {
    results.push_back(Name(o.result));
    outcomes.push_back("shortcut " + std::to_string(o.option) + " " + Name(o.result) + " " +
                       o.link.linkFilePath + "|" + o.link.targetPath + "|" + o.link.description +
                       "|" + o.link.workingDirectory);
  }
  void LaunchEnded(const payload::TLaunchOutcome& o) override {
    outcomes.push_back("launch " + Name(o.result) + " " + o.runTargetPath);
  }

  // The results by name, in the order of their enumerations.
  static std::string Name(payload::TShortcutResult r) {
    const char* const kNames[] = {"made", "not-written", "name-refused", "run-target-refused"};
    return kNames[static_cast<int>(r)];
  }
  static std::string Name(payload::TLaunchResult r) {
    const char* const kNames[] = {"started", "not-started", "missing", "refused"};
    return kNames[static_cast<int>(r)];
  }

  void Clear() {
    events.clear();
    lines.clear();
    outcomes.clear();
    results.clear();
    linkCalls = 0;
  }

  TEvents events;
  TEvents lines;
  TEvents outcomes;
  TEvents results;  // of the shortcuts
  std::string desktop = "C:\\Desk\\";
  std::string programs = "C:\\Progs\\";
  bool firstWritten = true;
  bool secondWritten = true;
  int throwOnLink = 0;  // the 1-based call that throws; 0 for none
  int linkCalls = 0;
  bool fileExists = true;
  bool opened = true;
};

class CreateShortcutsTest : public testing::Test {
 protected:
  void Run(const std::string& runTarget, const std::string& shortcutName, int32_t options) {
    payload::CreateShortcuts(r_, r_, r_, "D:\\Apps\\", runTarget, shortcutName, options);
  }

  TRecorder r_;
};

TEST_F(CreateShortcutsTest, OptionsChooseTheShortcutsDesktopFirst) {
  const std::string desktopLink = "link:C:\\Desk\\tool.exe.lnk|D:\\Apps\\bin\\tool.exe|tool.exe";
  const std::string programsLink = "link:C:\\Progs\\tool.exe.lnk|D:\\Apps\\bin\\tool.exe|tool.exe";
  const TEvents desktop = {"folder:0", desktopLink, "log:已创建桌面快捷方式"};
  const TEvents programs = {"folder:2", programsLink, "log:已创建开始菜单快捷方式"};
  TEvents both = desktop;
  both.insert(both.end(), programs.begin(), programs.end());
  struct TCase {
    int32_t options;
    TEvents expected;
    TEvents outcomes;
  };
  const std::string desktopMade =
      "shortcut 1 made C:\\Desk\\tool.exe.lnk|D:\\Apps\\bin\\tool.exe|tool.exe|D:\\Apps\\bin\\";
  const std::string programsMade =
      "shortcut 2 made C:\\Progs\\tool.exe.lnk|D:\\Apps\\bin\\tool.exe|tool.exe|D:\\Apps\\bin\\";
  const TCase cases[] = {
      {0, {}, {}},
      {1, desktop, {desktopMade}},
      {2, programs, {programsMade}},
      {3, both, {desktopMade, programsMade}},
      {5, desktop, {desktopMade}},
      {4, {}, {}},
      {6, programs, {programsMade}},
      {static_cast<int32_t>(0xFFFFFFF8), {}, {}},
      {-1, both, {desktopMade, programsMade}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("Options " + std::to_string(c.options));
    r_.Clear();
    Run("bin\\tool.exe", "", c.options);
    EXPECT_EQ(r_.events, c.expected);
    EXPECT_EQ(r_.outcomes, c.outcomes);
  }
}

TEST_F(CreateShortcutsTest, NamesAndPaths) {
  struct TCase {
    const char* shortcutName;
    const char* runTarget;
    const char* linkFile;
    const char* description;
    const char* target;
    const char* workingDirectory;
  };
  const TCase cases[] = {
      {"My Tool", "bin\\tool.exe", "My Tool.lnk", "My Tool", "D:\\Apps\\bin\\tool.exe",
       "D:\\Apps\\bin\\"},
      {"", "bin\\tool.exe", "tool.exe.lnk", "tool.exe", "D:\\Apps\\bin\\tool.exe",
       "D:\\Apps\\bin\\"},
      {"", "bin/tool.exe", "tool.exe.lnk", "tool.exe", "D:\\Apps\\bin/tool.exe", "D:\\Apps\\bin/"},
      {"", "setup.exe", "setup.exe.lnk", "setup.exe", "D:\\Apps\\setup.exe", "D:\\Apps\\"},
      {"", "bin\\", ".lnk", "", "D:\\Apps\\bin\\", "D:\\Apps\\bin\\"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.shortcutName) + " / " + c.runTarget);
    r_.Clear();
    Run(c.runTarget, c.shortcutName, 1);
    ASSERT_EQ(r_.events.size(), 3u);
    EXPECT_EQ(r_.events[1],
              std::string("link:C:\\Desk\\") + c.linkFile + "|" + c.target + "|" + c.description);
    EXPECT_EQ(r_.outcomes, TEvents{std::string("shortcut 1 made C:\\Desk\\") + c.linkFile + "|" +
                                   c.target + "|" + c.description + "|" + c.workingDirectory});
  }
}

// Nothing is linked outside the special folder, nor anything outside TargetDir, and no link file
// gets a name Windows would make something else of (a device, a name it cannot hold, a path too
// long): each shortcut asked for gets its warning line with the link path as it would have been,
// and no link is made. A refused name is told before a refused program.
TEST_F(CreateShortcutsTest, NamesThatAreNoPlainFileNameMakeNoLinkButAWarningEach) {
  // "C:\Desk\" and "C:\Progs\" have 8 and 9 characters: with ".lnk", a name of 247 fills
  // MAX_PATH on the desktop and 246 in the programs folder.
  const std::string fillsDesktop(247, 'n');
  const struct {
    std::string shortcutName;
    std::string runTarget;
    std::string linkFile;
    const char* why;
  } cases[] = {
      {"COM1", "tool.exe", "COM1.lnk", "name-refused"},
      {"COM1.txt", "tool.exe", "COM1.txt.lnk", "name-refused"},
      {"aux", "tool.exe", "aux.lnk", "name-refused"},
      {"NUL", "tool.exe", "NUL.lnk", "name-refused"},
      {"CONIN$", "tool.exe", "CONIN$.lnk", "name-refused"},
      {"<>|?*\"", "tool.exe", "<>|?*\".lnk", "name-refused"},
      {"a\x01b", "tool.exe", "a\x01b.lnk", "name-refused"},
      {"Tool.", "tool.exe", "Tool..lnk", "name-refused"},
      {std::string(300, 'n'), "tool.exe", std::string(300, 'n') + ".lnk", "name-refused"},
      {"", "bin/" + std::string(252, 'n'), std::string(252, 'n') + ".lnk", "name-refused"},
      {"Group\\My Tool", "tool.exe", "Group\\My Tool.lnk", "name-refused"},
      {"..\\Startup\\x", "tool.exe", "..\\Startup\\x.lnk", "name-refused"},
      {"a/b", "tool.exe", "a/b.lnk", "name-refused"},
      {"C:x", "tool.exe", "C:x.lnk", "name-refused"},
      {"..", "tool.exe", "...lnk", "name-refused"},
      {".", "tool.exe", "..lnk", "name-refused"},
      {"", "C:tool.exe", "tool.exe.lnk", "run-target-refused"},
      {"", "..\\tool.exe", "tool.exe.lnk", "run-target-refused"},
      {"T", "../bin/tool.exe", "T.lnk", "run-target-refused"},
      {"a\\b", "../bin/tool.exe", "a\\b.lnk", "name-refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcutName + " / " + c.runTarget);
    r_.Clear();
    Run(c.runTarget, c.shortcutName, 3);
    EXPECT_EQ(
        r_.events,
        (TEvents{"folder:0", std::string("log:警告：无法创建桌面快捷方式 C:\\Desk\\") + c.linkFile,
                 "folder:2",
                 std::string("log:警告：无法创建开始菜单快捷方式 C:\\Progs\\") + c.linkFile}));
    EXPECT_EQ(r_.results, (TEvents{c.why, c.why}));
  }
  // A path too long in one folder only: that folder's link alone is refused.
  r_.Clear();
  Run("tool.exe", fillsDesktop, 3);
  EXPECT_EQ(r_.results, (TEvents{"made", "name-refused"}));
}

TEST_F(CreateShortcutsTest, UnavailableSpecialFolderLeavesTheBareLinkName) {
  r_.desktop = "";
  Run("bin\\tool.exe", "", 1);
  EXPECT_EQ(r_.events, (TEvents{"folder:0", "link:tool.exe.lnk|D:\\Apps\\bin\\tool.exe|tool.exe",
                                "log:已创建桌面快捷方式"}));
}

TEST_F(CreateShortcutsTest, UnwrittenLinkGivesTheWarningLineAndTheStepGoesOn) {
  struct TCase {
    bool firstWritten;
    bool secondWritten;
    TEvents lines;
    TEvents outcomes;
  };
  const std::string desktop = "C:\\Desk\\T.lnk|D:\\Apps\\t.exe|T|D:\\Apps\\";
  const std::string programs = "C:\\Progs\\T.lnk|D:\\Apps\\t.exe|T|D:\\Apps\\";
  const TCase cases[] = {
      {false,
       true,
       {"警告：无法创建桌面快捷方式 C:\\Desk\\T.lnk", "已创建开始菜单快捷方式"},
       {"shortcut 1 not-written " + desktop, "shortcut 2 made " + programs}},
      {true,
       false,
       {"已创建桌面快捷方式", "警告：无法创建开始菜单快捷方式 C:\\Progs\\T.lnk"},
       {"shortcut 1 made " + desktop, "shortcut 2 not-written " + programs}},
      {false,
       false,
       {"警告：无法创建桌面快捷方式 C:\\Desk\\T.lnk",
        "警告：无法创建开始菜单快捷方式 C:\\Progs\\T.lnk"},
       {"shortcut 1 not-written " + desktop, "shortcut 2 not-written " + programs}},
  };
  for (const TCase& c : cases) {
    r_.Clear();
    r_.firstWritten = c.firstWritten;
    r_.secondWritten = c.secondWritten;
    Run("t.exe", "T", 3);
    EXPECT_EQ(r_.lines, c.lines);
    EXPECT_EQ(r_.outcomes, c.outcomes);
  }
}

TEST_F(CreateShortcutsTest, ExceptionPassesThroughAndEndsTheStep) {
  r_.throwOnLink = 1;
  EXPECT_THROW(Run("t.exe", "", 3), runtime::EOleSysError);
  EXPECT_EQ(r_.events, (TEvents{"folder:0", "link:C:\\Desk\\t.exe.lnk|D:\\Apps\\t.exe|t.exe"}));
  EXPECT_TRUE(r_.outcomes.empty());

  r_.Clear();
  r_.throwOnLink = 2;
  EXPECT_THROW(Run("t.exe", "", 3), runtime::EOleSysError);
  EXPECT_EQ(r_.lines, TEvents{"已创建桌面快捷方式"});
  EXPECT_EQ(r_.outcomes.size(), 1u);
}

TEST(LaunchRunTargetTest, WhatIsStartedAndWhatIsLogged) {
  const std::string dir = "D:\\Apps\\";
  struct TCase {
    const char* runTarget;
    bool exists;
    bool opened;
    TEvents events;
    const char* result;
  };
  const TCase cases[] = {
      {"bin\\tool.exe",
       true,
       true,
       {"exists:D:\\Apps\\bin\\tool.exe", "log:正在运行: D:\\Apps\\bin\\tool.exe",
        "open:D:\\Apps\\bin\\tool.exe|D:\\Apps\\"},
       "started"},
      // The running line comes before the shell is asked; its failure adds the warning after.
      {"bin/tool.exe",
       true,
       false,
       {"exists:D:\\Apps\\bin/tool.exe", "log:正在运行: D:\\Apps\\bin/tool.exe",
        "open:D:\\Apps\\bin/tool.exe|D:\\Apps\\", "log:警告：无法运行程序 D:\\Apps\\bin/tool.exe"},
       "not-started"},
      {"bin\\missing.exe",
       false,
       true,
       {"exists:D:\\Apps\\bin\\missing.exe",
        "log:警告：找不到要运行的程序 D:\\Apps\\bin\\missing.exe"},
       "missing"},
      // A program outside TargetDir, or behind a name the entry rule refuses, is neither looked
      // at nor started, even when it exists.
      {"sub\\..\\outside.exe",
       true,
       true,
       {"log:警告：无法运行程序 D:\\Apps\\sub\\..\\outside.exe"},
       "refused"},
      {"sub/../outside.exe",
       true,
       true,
       {"log:警告：无法运行程序 D:\\Apps\\sub/../outside.exe"},
       "refused"},
      {"bin\\tool.exe.",
       true,
       true,
       {"log:警告：无法运行程序 D:\\Apps\\bin\\tool.exe."},
       "refused"},
      {"C:\\Windows\\x.exe",
       true,
       true,
       {"log:警告：无法运行程序 D:\\Apps\\C:\\Windows\\x.exe"},
       "refused"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.runTarget);
    TRecorder r;
    r.fileExists = c.exists;
    r.opened = c.opened;
    payload::LaunchRunTarget(r, r, r, dir, c.runTarget);
    EXPECT_EQ(r.events, c.events);
    EXPECT_EQ(r.outcomes, TEvents{std::string("launch ") + c.result + " " + dir + c.runTarget});
  }
}

TEST(ShellStepsTest, EmptyRunTargetDoesNothing) {
  TRecorder r;
  payload::CreateShortcuts(r, r, r, "D:\\Apps\\", "", "My Tool", 3);
  payload::LaunchRunTarget(r, r, r, "D:\\Apps\\", "");
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(r.outcomes.empty());
}

}  // namespace
