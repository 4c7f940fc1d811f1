/*
 * Redraws one stderr line over itself with a carriage return, and blanks it only if something was
 * drawn.
 */
#include "sfxkit/cli/progress_line.h"

#include <cstdio>
#include <string>

namespace sfxkit {

void TProgressLine::Show(const TPackProgress& p) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  bool done = p.filesDone == p.filesTotal;
  // The first call passes because shown_ is still false, the last because done is true.
  if (!done && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  // With no bytes to pack the line shows 100% instead of dividing by zero.
  int percent = p.bytesTotal > 0 ? static_cast<int>(p.bytesDone * 100 / p.bytesTotal) : 100;
  std::string pass =
      p.passes > 1 ? " (pass " + std::to_string(p.pass) + " of " + std::to_string(p.passes) + ")"
                   : "";
  std::fprintf(stderr, "\rpacking%s: %3d%%  %zu of %zu files  %.1f MiB", pass.c_str(), percent,
               p.filesDone, p.filesTotal, static_cast<double>(p.bytesDone) / (1024.0 * 1024.0));
  std::fflush(stderr);
}

void TProgressLine::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%60s\r", "");
  std::fflush(stderr);
  // A second Clear, such as the destructor's, then prints nothing.
  shown_ = false;
}

}  // namespace sfxkit
