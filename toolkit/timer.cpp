/*
 * Runs a form's timers on its window: each registers with its owner and is set again whenever a
 * setting changes.
 */
#include "toolkit/timer.h"

#include "toolkit/form.h"

namespace toolkit {

namespace {
UINT_PTR gNextTimerId = 1;
}  // namespace

TTimer::TTimer(TForm& owner) : owner_(owner), id_(gNextTimerId++) { owner_.AddTimer(this); }

TTimer::~TTimer() {
  if (enabled_ && owner_.Handle()) KillTimer(owner_.Handle(), id_);
  owner_.RemoveTimer(this);
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(UINT interval) {
  interval_ = interval;
  Update();
}

void TTimer::Update() {
  HWND window = owner_.Handle();
  if (!window) return;
  // Stopping first means that disabling or a zero interval leaves nothing running; otherwise the
  // wait starts afresh.
  KillTimer(window, id_);
  if (enabled_ && interval_ > 0) SetTimer(window, id_, interval_, nullptr);
}

void TTimer::Tick() {
  if (OnTimer) OnTimer();
}

}  // namespace toolkit
