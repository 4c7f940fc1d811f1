// A window-system timer of a form: its ticks are WM_TIMER messages of the form, so they arrive only
// from a message loop and inside the form's exception guard.
#ifndef SFX_TOOLKIT_TIMER_H_
#define SFX_TOOLKIT_TIMER_H_

#include <windows.h>

#include "toolkit/control.h"

namespace toolkit {

class TTimer {
 public:
  static constexpr UINT kDefaultInterval = 1000;  // ms

  // Disabled at first.
  explicit TTimer(TForm& owner);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return interval_; }
  void SetInterval(UINT interval);

  TNotifyEvent OnTimer;

  UINT_PTR Id() const { return id_; }
  // One tick: fires OnTimer.
  void Tick();

 private:
  void Update();

  TForm& owner_;
  UINT_PTR id_;
  UINT interval_ = kDefaultInterval;
  bool enabled_ = false;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_TIMER_H_
