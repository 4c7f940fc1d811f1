// A multi-line, read-only text box whose text only grows by whole lines at its end.
#ifndef SFX_TOOLKIT_MEMO_H_
#define SFX_TOOLKIT_MEMO_H_

#include <string>
#include <vector>

#include "toolkit/control.h"
#include "toolkit/gdi.h"

namespace toolkit {

// No word wrap; a horizontal and a vertical scroll bar, each shown only while the text needs it.
// The memo takes the keyboard focus when its form is activated. Lines are separated by CR LF
// inside the box, with no break after the last one.
//
// The box is the system's edit box, which holds the text (WM_GETTEXT returns it), the selection,
// the caret, the keyboard and the scroll bars; only its painting is the memo's own. Wine's edit
// box keeps its lines in a list that it walks from the first line for every line it paints (and
// for the caret and each change), so that painting the last lines of a box of 10,000 cost three
// times what it did at the start (bench/memo_probe.cpp measures it). The memo keeps its own copy
// of the lines with their offsets, and paints the visible ones from there: a paint, and so an
// append, costs the same however many lines are above it.
//
// Appending to a visible edit box can be slow (under Wine 10-25 ms per call once the scroll bar
// shows, most of it the bar's redrawing), so lines that come quickly are
// collected and put into the box together: at the latest one flush interval later (a timer of
// the box), and at once whenever someone reads the box's text (WM_GETTEXT, also from another
// process), before a modal dialog (FlushPendingUpdates) and on Lines(). The interval follows
// what the last flush cost, so that the flushes' own cost takes about a fiftieth of the time of
// a run whose lines come in faster than the box can show them: kMinFlushIntervalMs where
// appending is cheap, longer where it is not, never more than kMaxFlushIntervalMs. Most of a
// flush's cost is the same for few lines as for many (the redrawing); what each line costs on
// top of it (its width, measured by the edit box) is paid once however the lines are grouped.
class TMemo : public TControl {
 public:
  explicit TMemo(TForm& parent);
  ~TMemo() override;

  // Appends text as the new last line and moves the insertion point to its end, scrolling it
  // into view. A NUL, CR or LF inside text shows as U+FFFD, so that the text stays one line and
  // every line after it shows too.
  void AppendLine(const std::string& text);
  // The lines in the box, in order (UTF-8).
  std::vector<std::string> Lines();
  // Puts the collected lines into the box now.
  void FlushPendingUpdates() override;

  static constexpr wchar_t kReplacementCharacter = 0xFFFD;

  static constexpr DWORD kMinFlushIntervalMs = 100;
  static constexpr DWORD kMaxFlushIntervalMs = 1000;
  static constexpr DWORD kFlushCostShare = 50;  // the interval is at least this many flushes long
  // The interval that follows a flush which took costMs.
  static DWORD FlushIntervalAfter(double costMs);
  DWORD FlushIntervalMs() const { return flushInterval_; }

  bool TakesFocus() const override { return true; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Shows each scroll bar exactly while the text does not fit without it. The edit box shows a
  // bar itself once the text needs it, but never hides one again.
  void UpdateScrollBars();
  // WM_PAINT: the lines the box shows, from lines_, with the selection (while the box has the
  // focus, as the edit box shows it) in the system's highlight colours.
  void Paint();

  TUniqueFont font_;
  size_t lineCount_ = 0;
  // Every line appended, as the box shows it, and the offset of each in the box's text.
  std::vector<std::wstring> lines_;
  std::vector<size_t> lineStarts_;
  size_t linesInBox_ = 0;  // lines_ that have been handed to the edit box
  std::wstring pending_;   // lines not yet in the box, each with its leading CR LF but the first
  DWORD lastFlush_ = 0;
  bool flushedBefore_ = false;  // the first line goes into the box at once
  DWORD flushInterval_ = kMinFlushIntervalMs;
  bool flushTimerSet_ = false;
  bool flushing_ = false;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_MEMO_H_
