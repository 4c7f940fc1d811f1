// What the shell tests share: a window fake that records what the steps do with it, an observer
// that ignores them, a temporary folder inside the Wine prefix, and small file helpers (UTF-8
// paths, wide API).
#ifndef SFX_TESTS_SHELL_SUPPORT_SHELL_TEST_SUPPORT_H_
#define SFX_TESTS_SHELL_SUPPORT_SHELL_TEST_SUPPORT_H_

#include <windows.h>

#include <string>
#include <vector>

#include "payload/run_host.h"

namespace shelltest {

// Every call lands in events, in order ("log:<line>", "box:<text>", ...); a test may
// share the vector with other fakes to check the interleaving.
class TRecordingWindow : public payload::TWindowServices {
 public:
  explicit TRecordingWindow(HWND handle = nullptr) : handle_(handle) {}

  void AppendLogLine(const std::string& line) override {
    lines.push_back(line);
    events->push_back("log:" + line);
  }
  void ShowMessageBox(const std::string& message) override { events->push_back("box:" + message); }
  // The window the steps are to use as owner of their dialogs.
  HWND Handle() const { return handle_; }
  void RaiseWindow() override { events->push_back("raise"); }
  void RedrawNow() override { events->push_back("redraw"); }
  void PumpPendingMessages() override { events->push_back("pump"); }

  std::vector<std::string> lines;
  std::vector<std::string> ownEvents;
  std::vector<std::string>* events = &ownEvents;

 private:
  HWND handle_;
};

// An observer of the shell steps that looks at nothing.
class TQuietObserver : public payload::TRunObserver {};

// A fresh folder below base (by default the Wine user's temporary folder, inside the prefix),
// removed with all it holds when the object goes. Path() ends in "\".
class TTempDir {
 public:
  TTempDir();
  explicit TTempDir(const std::string& base);
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteFileText(const std::string& path, const std::string& text);
// The whole file, or "" when it cannot be read.
std::string ReadFileText(const std::string& path);
void MakeDirectory(const std::string& path);
bool PathExists(const std::string& path);
void RemoveTree(const std::string& path);
// Waits up to timeoutMs for the file to appear; true when it did.
bool WaitForFile(const std::string& path, DWORD timeoutMs);
// The folder of the running test program, ending in "\".
std::string TestProgramDir();

}  // namespace shelltest

#endif  // SFX_TESTS_SHELL_SUPPORT_SHELL_TEST_SUPPORT_H_
