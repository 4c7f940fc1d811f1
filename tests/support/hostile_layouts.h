// Hostile names, layouts and target folders, with what the stub does with each on Windows. The
// stub's end-to-end test, `sfxkit verify` and `sfxkit extract` are all checked against this one
// table, so that the three agree.
//
// A layout may prepare the target folder (files, file links and hard links planted in it), swap
// a folder of it for something else while the run goes on, put it on a volume of 1 MiB, and ask
// for shortcuts. Beside the target there is always a folder "outside" holding victim.txt ("old"),
// which no run may change: links lead there. Each test builds these its own way (the host's ln
// and mv under Wine, POSIX calls, the model's set-up) and checks the same things afterwards.
//
// Header-only; needs zlib (through layout_builder.h).
#ifndef SFX_TESTS_SUPPORT_HOSTILE_LAYOUTS_H_
#define SFX_TESTS_SUPPORT_HOSTILE_LAYOUTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payload/payload_format.h"
#include "tests/support/layout_builder.h"

namespace testsupport {

// How a run over the layout ends.
enum class THostileEnd {
  kCompleted,    // the completion line, with `files` files
  kCreateError,  // EFCreateError at the entry after the `files` written ones
  kDataError,    // Edecompressionerror "data error" at that entry
  kWriteError,   // EWriteError "Stream write error" at that entry (a full disk)
};

struct THostileEntry {
  std::string name;  // as stored
  std::string content;
  int64_t declared = -1;  // the UnpackedSize its record gives, when not the content's size
  size_t zeros = 0;       // when not 0: the content is that many zero bytes instead
  size_t noise = 0;       // when not 0: that many bytes that do not compress instead
  int shortNameOf = -1;   // when not -1: the name is the short (8.3) name of that entry's

  TBytes Bytes() const {
    if (zeros > 0) return TBytes(zeros, 0);
    if (noise == 0) return ToBytes(content);
    TBytes bytes(noise);
    uint32_t state = static_cast<uint32_t>(noise) * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
  }
};

// What is in the target folder before the run. Paths are relative, with "/" between parts.
enum class TPlantedKind {
  kFile,        // a file holding text
  kFileLink,    // a symbolic link to text, a path from the target's parent ("outside/victim.txt")
  kHardLink,    // a second name of the file at text, a path from the target's parent
  kFolderLink,  // a symbolic link (a junction on Windows) to the folder at text, from the parent
};
struct TPlanted {
  TPlantedKind kind;
  std::string name;  // below the target
  std::string text = {};
};

// What happens to the folder of the first entry once that entry's file has appeared: it is
// renamed to "<folder>.old", and in its place comes a link to "outside", or "outside" itself.
enum class TSwap { kNone, kFolderLink, kOutsideMovedIn };

// A file the target holds afterwards: the content of an entry, or text.
struct TAfterFile {
  std::string path;  // below the target, "/" between parts
  int entry = -1;    // the entry whose content it holds; -1: it holds text
  std::string text = {};
};

struct THostileLayout {
  const char* name;
  std::vector<THostileEntry> entries;
  int files;  // files the stub writes and counts before it stops
  THostileEnd end;
  uint32_t windowsError;  // for kCreateError: the Windows error code of the failure
  // verify reports a problem although the run completes (an entry replaced, entries ignored, a
  // shortcut not made).
  bool problem;
  std::vector<TPlanted> planted = {};
  TSwap swap = TSwap::kNone;
  bool smallVolume = false;  // the target lies on a volume of 1 MiB
  // The shortcut steps asked for (with runTarget and shortcutName) and whether the stub refuses
  // to make them: each gets its warning line then.
  int32_t options = 0;
  std::string runTarget = {};
  std::string shortcutName = {};
  bool shortcutsRefused = false;
  // When not empty: every file below the target afterwards (links and what "outside" holds not
  // counted), and nothing else, no temporary file either.
  std::vector<TAfterFile> after = {};
};

// The entries of the swapped-folder layouts, and where they end up: in the folder that was
// opened, renamed to sub.old.
inline std::vector<THostileEntry> SwappedFolderEntries() {
  return {{"sub/a0.bin", "0"},
          {"sub/big.bin", "", -1, size_t{64} << 20},
          {"sub/a1.bin", "1"},
          {"sub/deeper/a2.bin", "2"},
          {"sub/a3.bin", "3"}};
}
inline std::vector<TAfterFile> SwappedFolderAfter() {
  return {{"sub.old/a0.bin", 0},
          {"sub.old/a1.bin", 2},
          {"sub.old/a3.bin", 4},
          {"sub.old/big.bin", 1},
          {"sub.old/deeper/a2.bin", 3}};
}

inline const std::vector<THostileLayout>& HostileLayouts() {
  static const std::vector<THostileLayout> layouts = {
      {"DeviceNameEndsTheEntries",
       {{"ok.txt", "1"}, {"nul.txt", "2"}, {"after.txt", "3"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"BareDeviceName", {{"ok.txt", "1"}, {"AUX", "2"}}, 1, THostileEnd::kCompleted, 0, true},
      {"SerialPortName",
       {{"ok.txt", "1"}, {"sub/COM1.txt", "2"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"TrailingDotWouldOverwrite",
       {{"x.txt", "first"}, {"x.txt.", "second"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"TrailingSpaceInAFolder",
       {{"ok.txt", "1"}, {"dir /x.txt", "2"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"NulInAName",
       {{"x.txt", "first"}, {std::string("x.txt\0y", 7), "second"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"ControlCharacter",
       {{"ok.txt", "1"}, {"line\nbreak", "2"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"ClimbingOut",
       {{"ok.txt", "1"}, {"sub/../../x.txt", "2"}},
       1,
       THostileEnd::kCompleted,
       0,
       true},
      {"CharacterWindowsAllowsInNoName",
       {{"ok.txt", "1"}, {"a|b.txt", "2"}},
       1,
       THostileEnd::kCreateError,
       123,
       true},
      {"FileWhereAFolderMustGo",
       {{"a", "file"}, {"a/b", "below"}},
       1,
       THostileEnd::kCreateError,
       3,
       true},
      {"FileWhereAFolderMustGoIgnoringCase",
       {{"A", "file"}, {"a/b", "below"}},
       1,
       THostileEnd::kCreateError,
       3,
       true},
      {"FolderWhereAFileMustGo",
       {{"a/b", "below"}, {"a", "file"}},
       1,
       THostileEnd::kCreateError,
       5,
       true},
      // The run makes the folder first; creating a file of the folder's own path is then denied.
      {"NameEndingInASeparator",
       {{"ok.txt", "1"}, {"dir/", "2"}},
       1,
       THostileEnd::kCreateError,
       5,
       true},
      {"SameFileInAnotherCase",
       {{"Read.me", "first"}, {"READ.ME", "second"}},
       2,
       THostileEnd::kCompleted,
       0,
       true},
      {"MoreDataThanItsRecordSays",
       {{"ok.txt", "1"}, {"cut.txt", "abcdef", 3}, {"z", "z"}},
       1,
       THostileEnd::kDataError,
       0,
       true},
      // The stub's UTF-16 has U+FFFD in place of the bytes; verify says the name changes.
      {.name = "BytesThatAreNoUtf8InAName",
       .entries = {{"a\xFF.txt", "1"}},
       .files = 1,
       .end = THostileEnd::kCompleted,
       .windowsError = 0,
       .problem = true,
       .after = {{"a\xEF\xBF\xBD.txt", 0}}},
      {"OrdinaryOddNames",
       {{"..x/a..b", "1"}, {".hidden", "2"}, {"CONSOLE.txt", "3"}},
       3,
       THostileEnd::kCompleted,
       0,
       false},
      // The second name is the first's short name on the platform at hand: it would write into
      // the first file.
      {.name = "ShortNameOfAnEarlierEntry",
       .entries = {{"ABCDEFGHIJ.txt", "first"}, {"", "second", -1, 0, 0, 0}},
       .files = 1,
       .end = THostileEnd::kCreateError,
       .windowsError = 123,
       .problem = true,
       .after = {{"ABCDEFGHIJ.txt", 0}}},
      // A link to a folder elsewhere is never entered, whatever its letter case.
      {.name = "FolderLinkBelowTheTarget",
       .entries = {{"ok.txt", "1"}, {"DirLink/x.txt", "2"}},
       .files = 1,
       .end = THostileEnd::kCreateError,
       .windowsError = 1920,
       .problem = true,
       .planted = {{TPlantedKind::kFolderLink, "dirlink", "outside"}},
       .after = {{"ok.txt", 0}}},
      // Nor is a dangling one made real: nothing comes into being where it leads.
      {.name = "DanglingFolderLinkBelowTheTarget",
       .entries = {{"ok.txt", "1"}, {"dangling/x.txt", "2"}},
       .files = 1,
       .end = THostileEnd::kCreateError,
       .windowsError = 1920,
       .problem = true,
       .planted = {{TPlantedKind::kFolderLink, "dangling", "outside/none"}},
       .after = {{"ok.txt", 0}}},
      // Links in the entries' places are replaced themselves; what they lead to stays.
      {.name = "FileLinksInTheEntriesPlaces",
       .entries = {{"f.txt", "new f"}, {"dangling.txt", "new d"}},
       .files = 2,
       .end = THostileEnd::kCompleted,
       .windowsError = 0,
       .problem = false,
       .planted = {{TPlantedKind::kFileLink, "f.txt", "outside/victim.txt"},
                   {TPlantedKind::kFileLink, "dangling.txt", "outside/none.txt"}},
       .after = {{"dangling.txt", 1}, {"f.txt", 0}}},
      {.name = "HardLinkInAnEntrysPlace",
       .entries = {{"hard.txt", "new"}},
       .files = 1,
       .end = THostileEnd::kCompleted,
       .windowsError = 0,
       .problem = false,
       .planted = {{TPlantedKind::kHardLink, "hard.txt", "outside/victim.txt"}},
       .after = {{"hard.txt", 0}}},
      // Only bytes whose check value held replace a file.
      {.name = "CorruptEntryOverAnExistingFile",
       .entries = {{"ok.txt", "1"}, {"keep.bin", "abcdef", 3}},
       .files = 1,
       .end = THostileEnd::kDataError,
       .windowsError = 0,
       .problem = true,
       .planted = {{TPlantedKind::kFile, "keep.bin", "the version before"}},
       .after = {{"keep.bin", -1, "the version before"}, {"ok.txt", 0}}},
      // The new version of c.bin does not fit on the volume beside the old one, nor in its place.
      {.name = "FullDiskWhileReplacingAFile",
       .entries = {{"a.txt", "1"}, {"c.bin", "", -1, 0, 1000000}, {"d.txt", "never"}},
       .files = 1,
       .end = THostileEnd::kWriteError,
       .windowsError = 0,
       .problem = true,
       .planted = {{TPlantedKind::kFile, "c.bin", std::string(600000, 'o')}},
       .smallVolume = true,
       .after = {{"a.txt", 0}, {"c.bin", -1, std::string(600000, 'o')}}},
      // Once sub/a0.bin is there, sub is renamed and a link to outside, or outside itself, put in
      // its place; big.bin keeps the stub busy meanwhile. The later files go into the folder that
      // was opened.
      {.name = "FolderSwappedForALinkDuringTheRun",
       .entries = SwappedFolderEntries(),
       .files = 5,
       .end = THostileEnd::kCompleted,
       .windowsError = 0,
       .problem = false,
       .swap = TSwap::kFolderLink,
       .after = SwappedFolderAfter()},
      {.name = "FolderSwappedForAnotherFolderDuringTheRun",
       .entries = SwappedFolderEntries(),
       .files = 5,
       .end = THostileEnd::kCompleted,
       .windowsError = 0,
       .problem = false,
       .swap = TSwap::kOutsideMovedIn,
       .after =
           [] {
             std::vector<TAfterFile> after = SwappedFolderAfter();
             after.push_back({"sub/victim.txt", -1, "old"});
             return after;
           }()},
      // A shortcut named after a device would write into it.
      {.name = "ShortcutNamedAfterADevice",
       .entries = {{"app.exe", "x"}},
       .files = 1,
       .end = THostileEnd::kCompleted,
       .windowsError = 0,
       .problem = true,
       .options = payload::OPT_DESKTOP_SHORTCUT,
       .runTarget = "app.exe",
       .shortcutName = "COM1",
       .shortcutsRefused = true},
  };
  return layouts;
}

// The names the layout's entries are stored under, the short names made by shortName (the
// platform's short name of a long name).
inline std::vector<std::string> HostileNames(
    const THostileLayout& layout, const std::function<std::string(const std::string&)>& shortName) {
  std::vector<std::string> names;
  for (const THostileEntry& e : layout.entries) {
    if (e.shortNameOf < 0) {
      names.push_back(e.name);
    } else {
      const std::string& longName = layout.entries[e.shortNameOf].name;
      names.push_back(shortName(longName));
    }
  }
  return names;
}

// The layout's self-extracting file: stub, metadata with targetDir preset (empty for none) and
// the layout's shell steps, then the entries under HostileNames.
inline TBytes BuildHostile(const THostileLayout& layout, const TBytes& stub,
                           const std::string& targetDir,
                           const std::function<std::string(const std::string&)>& shortName) {
  TLayoutBuilder b;
  b.Metadata(layout.runTarget, layout.options, layout.shortcutName, targetDir);
  const std::vector<std::string> names = HostileNames(layout, shortName);
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const THostileEntry& e = layout.entries[i];
    const TBytes bytes = e.Bytes();
    if (e.declared < 0) {
      b.Entry(names[i], bytes);
    } else {
      b.EntryPacked(names[i], e.declared, ZlibCompress(bytes));
    }
  }
  return b.Build(stub);
}

// What the target must hold afterwards (path -> content), from layout.after.
inline std::map<std::string, TBytes> HostileAfter(const THostileLayout& layout) {
  std::map<std::string, TBytes> files;
  for (const TAfterFile& f : layout.after) {
    files[f.path] = f.entry >= 0 ? layout.entries[f.entry].Bytes() : ToBytes(f.text);
  }
  return files;
}

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_HOSTILE_LAYOUTS_H_
