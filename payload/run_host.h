// What an extraction run needs of the window that hosts it, and the shell steps it hands over to.
// The stub window implements both; `sfxkit` implements them for verify and extract, and tests
// replace them with a recording fake.
#ifndef SFX_PAYLOAD_RUN_HOST_H_
#define SFX_PAYLOAD_RUN_HOST_H_

#include <cstdint>
#include <string>

namespace payload {

struct TEntryHeader;

// The window's services. Called on the GUI thread only, while the window exists.
class TWindowServices {
 public:
  virtual ~TWindowServices() = default;
  // Appends one line (UTF-8, no line breaks) at the end of the log and scrolls it into view.
  virtual void AppendLogLine(const std::string& line) = 0;
  // Shows the modal message box with this UTF-8 text; returns when it has been dismissed.
  virtual void ShowMessageBox(const std::string& message) = 0;
  virtual void RaiseWindow() = 0;
  virtual void RedrawNow() = 0;
  // Handles the window messages already waiting, then returns without waiting for more.
  virtual void PumpPendingMessages() = 0;
};

// The run's host: the window services plus the three steps of the shell that the run calls.
class TRunHost : public TWindowServices {
 public:
  // Asks the user for the target directory. Returns it ending in "\" or "/", or "" after it has
  // logged the cancel line.
  virtual std::string ChooseTargetDir() = 0;
  virtual void CreateShortcuts(const std::string& targetDir, const std::string& runTarget,
                               const std::string& shortcutName, int32_t options) = 0;
  virtual void LaunchRunTarget(const std::string& targetDir, const std::string& runTarget) = 0;

  // Told before anything is made for an entry, and once its file is written and closed (with
  // the count of bytes written), for a host that reports on the entries; the window does not.
  virtual void EntryStarted(const TEntryHeader& /*entry*/, const std::string& /*entryPath*/) {}
  virtual void EntryWritten(const TEntryHeader& /*entry*/, const std::string& /*entryPath*/,
                            int64_t /*written*/) {}
};

// A host without a window: every service and shell step does nothing, and the folder chooser
// gives no folder. Hosts that only report (sfxkit's verify and extract, tests, fuzzers) derive
// from it and override what they look at.
class TWindowlessHost : public TRunHost {
 public:
  void AppendLogLine(const std::string&) override {}
  void ShowMessageBox(const std::string&) override {}
  void RaiseWindow() override {}
  void RedrawNow() override {}
  void PumpPendingMessages() override {}
  std::string ChooseTargetDir() override { return {}; }
  void CreateShortcuts(const std::string&, const std::string&, const std::string&,
                       int32_t) override {}
  void LaunchRunTarget(const std::string&, const std::string&) override {}
};

}  // namespace payload

#endif  // SFX_PAYLOAD_RUN_HOST_H_
