// What an extraction run needs of the window that hosts it, and the shell steps it hands over to.
// The stub window implements both; a test replaces them with a recording fake.
#ifndef SFX_PAYLOAD_RUN_HOST_H_
#define SFX_PAYLOAD_RUN_HOST_H_

#include <windows.h>

#include <cstdint>
#include <string>

namespace payload {

// The window's services. Called on the GUI thread only, while the window exists.
class TWindowServices {
 public:
  virtual ~TWindowServices() = default;
  // Appends one line (UTF-8, no line breaks) at the end of the log and scrolls it into view.
  virtual void AppendLogLine(const std::string& line) = 0;
  // Shows the modal message box with this UTF-8 text; returns when it has been dismissed.
  virtual void ShowMessageBox(const std::string& message) = 0;
  // The native window handle, created first when the window has none yet.
  virtual HWND WindowHandle() = 0;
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
};

}  // namespace payload

#endif  // SFX_PAYLOAD_RUN_HOST_H_
