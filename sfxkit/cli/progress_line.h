// The line on a terminal's stderr that shows how far a pack has got, redrawn in place.
#ifndef SFX_SFXKIT_CLI_PROGRESS_LINE_H_
#define SFX_SFXKIT_CLI_PROGRESS_LINE_H_

#include <chrono>

#include "sfxkit/pack/pack_pipeline.h"

namespace sfxkit {

class TProgressLine {
 public:
  // A disabled line shows nothing.
  explicit TProgressLine(bool enabled) : enabled_(enabled) {}
  ~TProgressLine() { Clear(); }

  // Redraws the line, at most every 100 ms but always for the last file.
  void Show(const TPackProgress& p);
  // Blanks the line, so that what is printed next starts on a clean one.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_PROGRESS_LINE_H_
