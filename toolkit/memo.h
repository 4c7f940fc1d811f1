// A multi-line, read-only text box whose text only grows by whole lines at its end.
#ifndef SFX_TOOLKIT_MEMO_H_
#define SFX_TOOLKIT_MEMO_H_

#include <string>
#include <vector>

#include "toolkit/control.h"

namespace toolkit {

// No word wrap; a horizontal and a vertical scroll bar, each shown only while the text needs it.
// The memo takes the keyboard focus when its form is activated. Lines are separated by CR LF
// inside the box, with no break after the last one.
//
// Appending to a visible edit box is slow under Wine (tens of milliseconds per call once scroll
// bars show, growing with the text), so lines that come faster than kFlushIntervalMs apart are
// collected and put into the box together: at the latest one interval later (a timer of the
// box), and at once whenever someone reads the box's text (WM_GETTEXT, also from another
// process), before a modal dialog (FlushPendingUpdates) and on Lines().
class TMemo : public TControl {
 public:
  explicit TMemo(TForm& parent);
  ~TMemo() override;

  // Appends text as the new last line and moves the insertion point to its end, scrolling it
  // into view. text holds no line break.
  void AppendLine(const std::string& text);
  // The lines in the box, in order (UTF-8).
  std::vector<std::string> Lines();
  // Puts the collected lines into the box now.
  void FlushPendingUpdates() override;

  static constexpr DWORD kFlushIntervalMs = 100;

  bool TakesFocus() const override { return true; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Shows each scroll bar exactly while the text does not fit without it. The edit box shows a
  // bar itself once the text needs it, but never hides one again.
  void UpdateScrollBars();

  HFONT font_ = nullptr;
  size_t lineCount_ = 0;
  std::wstring pending_;  // lines not yet in the box, each with its leading CR LF but the first
  DWORD lastFlush_ = 0;
  bool flushTimerSet_ = false;
  bool flushing_ = false;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_MEMO_H_
