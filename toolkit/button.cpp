/*
 * Makes a system push button a child of its form and turns the click notifications the form passes
 * on into OnClick calls.
 */
#include "toolkit/button.h"

#include "runtime/utf.h"
#include "toolkit/form.h"

namespace toolkit {

TButton::TButton(TForm& parent, const std::string& caption) : TControl(parent) {
  RECT bounds{0, 0, 0, 0};
  CreateSubclassedWindow(0, L"BUTTON", runtime::ToWide(caption).c_str(),
                         WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, bounds, parent.Handle());
}

void TButton::HandleCommand(WORD code) {
  if (code == BN_CLICKED && OnClick) OnClick();
}

}  // namespace toolkit
