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
class TMemo : public TControl {
 public:
  explicit TMemo(TForm& parent);
  ~TMemo() override;

  // Appends text as the new last line and moves the insertion point to its end, scrolling it
  // into view. text holds no line break.
  void AppendLine(const std::string& text);
  // The lines in the box, in order (UTF-8).
  std::vector<std::string> Lines() const;

  bool TakesFocus() const override { return true; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Shows each scroll bar exactly while the text does not fit without it. The edit box shows a
  // bar itself once the text needs it, but never hides one again.
  void UpdateScrollBars();

  HFONT font_ = nullptr;
  size_t lineCount_ = 0;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_MEMO_H_
