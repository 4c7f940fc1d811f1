// A push button.
#ifndef SFX_TOOLKIT_BUTTON_H_
#define SFX_TOOLKIT_BUTTON_H_

#include <string>

#include "toolkit/control.h"

namespace toolkit {

class TButton : public TControl {
 public:
  // Created hidden; SetVisible shows it.
  TButton(TForm& parent, const std::string& caption);

  TNotifyEvent OnClick;

  bool TakesFocus() const override { return true; }
  void HandleCommand(WORD code) override;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_BUTTON_H_
