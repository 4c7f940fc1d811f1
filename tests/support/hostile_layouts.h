// Hostile names and layouts, with what the stub does with each on Windows. The stub's end-to-end
// test, `sfxkit verify` and `sfxkit extract` are all checked against this one table, so that the
// three agree.
//
// Header-only; needs zlib (through layout_builder.h).
#ifndef SFX_TESTS_SUPPORT_HOSTILE_LAYOUTS_H_
#define SFX_TESTS_SUPPORT_HOSTILE_LAYOUTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/layout_builder.h"

namespace testsupport {

// How a run over the layout ends.
enum class THostileEnd {
  kCompleted,    // the completion line, with `files` files
  kCreateError,  // EFCreateError at the entry after the `files` written ones
  kDataError,    // Edecompressionerror "data error" at that entry
};

struct THostileEntry {
  std::string name;  // as stored
  std::string content;
  int64_t declared = -1;  // the UnpackedSize its record gives, when not the content's size
};

struct THostileLayout {
  const char* name;
  std::vector<THostileEntry> entries;
  int files;  // files the stub writes and counts before it stops
  THostileEnd end;
  uint32_t windowsError;  // for kCreateError: the Windows error code of the failure
  // verify reports a problem although the run completes (an entry replaced, entries ignored).
  bool problem;
};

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
      {"OrdinaryOddNames",
       {{"..x/a..b", "1"}, {".hidden", "2"}, {"CONSOLE.txt", "3"}},
       3,
       THostileEnd::kCompleted,
       0,
       false},
  };
  return layouts;
}

// The layout's self-extracting file: stub, metadata with targetDir preset (empty for none) and no
// shell steps, then the entries.
inline TBytes BuildHostile(const THostileLayout& layout, const TBytes& stub,
                           const std::string& targetDir) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", targetDir);
  for (const THostileEntry& e : layout.entries) {
    if (e.declared < 0) {
      b.Entry(e.name, e.content);
    } else {
      b.EntryPacked(e.name, e.declared, ZlibCompress(e.content));
    }
  }
  return b.Build(stub);
}

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_HOSTILE_LAYOUTS_H_
