// What an extraction run needs of the program that hosts it, in three parts: the window's
// services (the log, the message box), the shell steps it hands over to, and an observer that is
// told the run's results as they happen. The stub window implements all three; `sfxkit`
// implements them for verify and extract, and tests replace them with recording fakes.
//
// The log is for people: a host that needs to know what the run did reads the observer's events
// and the run's result (payload/extraction_run.h), never the log lines.
#ifndef SFX_PAYLOAD_RUN_HOST_H_
#define SFX_PAYLOAD_RUN_HOST_H_

#include <cstdint>
#include <string>

namespace payload {

struct TEntryHeader;
struct TEntriesEndInfo;
struct TMetadata;
struct TShortcutOutcome;
struct TLaunchOutcome;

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

// The three steps of the shell that the run calls. The shortcut and launch steps decide in
// payload/shell_steps.h; a host runs them there over its own platform.
class TShellSteps {
 public:
  // Asks the user for the target directory. Returns it ending in "\" or "/", or "" after it has
  // logged the cancel line.
  virtual std::string ChooseTargetDir() = 0;
  virtual void CreateShortcuts(const std::string& targetDir, const std::string& runTarget,
                               const std::string& shortcutName, int32_t options) = 0;
  virtual void LaunchRunTarget(const std::string& targetDir, const std::string& runTarget) = 0;

 protected:
  ~TShellSteps() = default;
};

// What a run tells as it goes, in this order: the metadata, the target settled, each entry
// started and (unless the run fails there) written, the entries' end, and then each shortcut and
// the launch as the shell steps end them. Every event does nothing unless overridden; the
// references are valid during the call only.
class TRunObserver {
 public:
  virtual void MetadataRead(const TMetadata& /*metadata*/) {}
  // The target directory, ending in "\" or "/", before anything is logged or made below it.
  virtual void TargetSettled(const std::string& /*targetDir*/) {}
  // Before anything is made for an entry, and once its file is written and closed (with the
  // count of bytes written).
  virtual void EntryStarted(const TEntryHeader& /*entry*/, const std::string& /*entryPath*/) {}
  virtual void EntryWritten(const TEntryHeader& /*entry*/, const std::string& /*entryPath*/,
                            int64_t /*written*/) {}
  // The entry loop has ended normally (why: the reader's TEntriesEndInfo), before the
  // completion line.
  virtual void EntriesEnded(const TEntriesEndInfo& /*end*/) {}
  virtual void ShortcutEnded(const TShortcutOutcome& /*outcome*/) {}
  virtual void LaunchEnded(const TLaunchOutcome& /*outcome*/) {}

 protected:
  ~TRunObserver() = default;
};

// The run's host.
class TRunHost : public TWindowServices, public TShellSteps, public TRunObserver {};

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
