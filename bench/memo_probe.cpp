// bench_memo_probe: what the log box costs as it fills, under Wine. Opens a form like the stub's
// (the toolkit's TMemo filling its client area, the stub's manifest) and appends LINES lines of
// the stub's kind in batches of BATCH, putting each batch into the box as the memo's flush timer
// would and then letting the window paint, and prints the median cost of both per tenth of the
// lines (medians, since other work on the machine makes single flushes slow now and then).
//
//   bench_memo_probe [LINES (default 10000)] [BATCH (default 50)]
//
// Output: "lines N: flush F ms, paint P ms" lines, then "first: F ms" and "last: F ms", the
// median flush plus paint of the first and the last tenth, which make bench compares.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/system_api.h"
#include "toolkit/application.h"
#include "toolkit/form.h"
#include "toolkit/memo.h"

namespace {

double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class TProbeForm : public toolkit::TForm {
 public:
  explicit TProbeForm(toolkit::TApplication& application)
      : toolkit::TForm(application, Settings()), memo(*this) {
    memo.SetAlign(toolkit::TAlign::kClient);
  }
  ~TProbeForm() override { DestroyHandle(); }
  toolkit::TMemo memo;

 private:
  static toolkit::TFormSettings Settings() {
    toolkit::TFormSettings settings;
    settings.caption = "memo probe";
    settings.stayOnTop = true;
    return settings;
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int lines = argc > 1 ? _wtoi(argv[1]) : 10000;
  const int batch = argc > 2 ? _wtoi(argv[2]) : 50;
  if (lines < 10 * batch || batch < 1) return 2;
  runtime::LoadSystemLibraries();
  toolkit::TApplication application;
  application.Initialize();
  TProbeForm* form = application.CreateForm<TProbeForm>();
  form->ShowCentred(SW_SHOWNORMAL);
  application.ProcessMessages();

  const int tenth = lines / 10;
  std::vector<double> flushes, paints, totals;
  double first = 0, last = 0;
  for (int done = 0; done < lines;) {
    for (int i = 0; i < batch; ++i, ++done) {
      form->memo.AppendLine("已解压: folder" + std::to_string(done % 100) + "\\file-" +
                            std::to_string(done) + ".dat");
    }
    const double start = NowMs();
    form->memo.FlushPendingUpdates();
    const double flushed = NowMs();
    UpdateWindow(form->memo.Handle());
    application.ProcessMessages();
    const double painted = NowMs();
    flushes.push_back(flushed - start);
    paints.push_back(painted - flushed);
    totals.push_back(painted - start);
    if (done % tenth < batch || done == lines) {
      std::printf("lines %d: flush %.2f ms, paint %.2f ms\n", done, Median(flushes),
                  Median(paints));
      std::fflush(stdout);
      if (done <= tenth) first = Median(totals);
      if (done == lines) last = Median(totals);
      flushes.clear();
      paints.clear();
      totals.clear();
    }
  }
  std::printf("first: %.2f ms\nlast: %.2f ms\n", first, last);
  return 0;
}
