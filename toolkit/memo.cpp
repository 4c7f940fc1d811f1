#include "toolkit/memo.h"

#include <algorithm>

#include "runtime/utf.h"
#include "toolkit/form.h"
#include "toolkit/gdi.h"

namespace toolkit {

namespace {

// The system's message font, as the dialogs use it; null falls back to the edit box's own.
HFONT CreateMessageFont() {
  if (!Gdi().CreateFontIndirectW) return nullptr;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return nullptr;
  }
  return Gdi().CreateFontIndirectW(&metrics.lfMessageFont);
}

// The memo's own timer; the edit box's timers (selection by dragging) use small numbers.
constexpr UINT_PTR kFlushTimerId = 0x5F10;

bool ScrollBarNeeded(HWND window, int bar) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE;
  if (!GetScrollInfo(window, bar, &info)) return false;
  long long range = static_cast<long long>(info.nMax) - info.nMin + 1;
  return info.nPage > 0 ? range > static_cast<long long>(info.nPage) : info.nMax > info.nMin;
}

}  // namespace

TMemo::TMemo(TForm& parent) : TControl(parent) {
  RECT bounds{0, 0, 0, 0};
  CreateSubclassedWindow(WS_EX_CLIENTEDGE, L"EDIT", L"",
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL |
                             ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                         bounds, parent.Handle());
  HWND window = Handle();
  font_.Reset(CreateMessageFont());
  if (font_) SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
  // The default limit of about 32 K characters would silently drop the lines of a long run.
  SendMessageW(window, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  ShowScrollBar(window, SB_BOTH, FALSE);
}

// The window goes before the font it uses.
TMemo::~TMemo() { DestroyHandle(); }

void TMemo::AppendLine(const std::string& text) {
  HWND window = Handle();
  if (!window) return;
  if (lineCount_ > 0) pending_ += L"\r\n";
  // An edit box takes text only up to a NUL, and a line break would split the line: both show as
  // the replacement character instead, so every line appended is one line and nothing is lost.
  size_t start = pending_.size();
  pending_ += runtime::ToWide(text);
  for (size_t i = start; i < pending_.size(); ++i) {
    wchar_t& c = pending_[i];
    if (c == L'\0' || c == L'\r' || c == L'\n') c = kReplacementCharacter;
  }
  lineStarts_.push_back(lines_.empty() ? 0 : lineStarts_.back() + lines_.back().size() + 2);
  lines_.push_back(pending_.substr(start));
  ++lineCount_;
  // A line appended while a flush runs waits for the timer that flush sets when it is done.
  if (flushing_) return;
  DWORD sinceFlush = GetTickCount() - lastFlush_;
  if (!flushedBefore_ || sinceFlush >= flushInterval_) {
    FlushPendingUpdates();
  } else if (!flushTimerSet_) {
    flushTimerSet_ = SetTimer(window, kFlushTimerId, flushInterval_ - sinceFlush, nullptr) != 0;
  }
}

void TMemo::FlushPendingUpdates() {
  // Re-entered from inside the edit box's handling of the text below: the outer flush is not
  // done, and its timer must stay.
  if (flushing_) return;
  HWND window = Handle();
  if (flushTimerSet_) {
    KillTimer(window, kFlushTimerId);
    flushTimerSet_ = false;
  }
  if (!window || pending_.empty()) return;
  // Nothing from here to its reset throws: the edit box's calls go to the system's class, and a
  // message it sends to a window of ours meets that window's guard.
  flushing_ = true;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  // Taken out before the edit box gets them: EM_REPLACESEL sends notifications to the form, and
  // a line appended meanwhile goes into an empty pending_ for the next flush.
  std::wstring text(std::move(pending_));
  pending_.clear();
  // Before the edit box has them: it may paint while it takes them in.
  linesInBox_ = lines_.size();
  // The class's own length: a WM_GETTEXTLENGTH through this object would flush again. The
  // insertion point is moved only when someone moved it: each move walks the edit box's lines.
  LRESULT length = CallDefault(WM_GETTEXTLENGTH, 0, 0);
  DWORD selStart = 0, selEnd = 0;
  CallDefault(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
  if (selStart != static_cast<DWORD>(length) || selEnd != static_cast<DWORD>(length)) {
    CallDefault(EM_SETSEL, length, length);
  }
  CallDefault(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  CallDefault(EM_SCROLLCARET, 0, 0);
  flushing_ = false;
  UpdateScrollBars();
  LARGE_INTEGER end, frequency;
  QueryPerformanceCounter(&end);
  QueryPerformanceFrequency(&frequency);
  flushInterval_ = FlushIntervalAfter(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                      static_cast<double>(frequency.QuadPart));
  lastFlush_ = GetTickCount();
  flushedBefore_ = true;
  // Lines that came while it ran: the timer was killed above, and they get the next interval.
  if (!pending_.empty()) {
    flushTimerSet_ = SetTimer(window, kFlushTimerId, flushInterval_, nullptr) != 0;
  }
}

DWORD TMemo::FlushIntervalAfter(double costMs) {
  double interval = costMs * kFlushCostShare;
  if (!(interval > kMinFlushIntervalMs)) return kMinFlushIntervalMs;  // NaN included
  if (interval > kMaxFlushIntervalMs) return kMaxFlushIntervalMs;
  return static_cast<DWORD>(interval);
}

std::vector<std::string> TMemo::Lines() {
  std::vector<std::string> lines;
  if (lineCount_ == 0) return lines;
  FlushPendingUpdates();
  std::string text = Caption();
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

void TMemo::UpdateScrollBars() {
  HWND window = Handle();
  // Showing or hiding one bar changes the room for the text and so can change whether the other
  // is needed; two more rounds settle every case.
  for (int round = 0; round < 3; ++round) {
    bool changed = false;
    LONG style = GetWindowLongW(window, GWL_STYLE);
    const struct {
      int bar;
      LONG styleBit;
    } bars[] = {{SB_HORZ, WS_HSCROLL}, {SB_VERT, WS_VSCROLL}};
    for (const auto& entry : bars) {
      bool needed = ScrollBarNeeded(window, entry.bar);
      bool shown = (style & entry.styleBit) != 0;
      if (needed != shown) {
        ShowScrollBar(window, entry.bar, needed);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

void TMemo::Paint() {
  HWND window = Handle();
  const TGdiApi& gdi = Gdi();
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (!dc) return;
  // The edit box hides its caret while it paints, so that none is left behind in the pixels.
  const bool focused = GetFocus() == window;
  if (focused) HideCaret(window);
  const int saved = gdi.SaveDC ? gdi.SaveDC(dc) : 0;
  // The colours the form gives a read-only edit box (which asks as a static does).
  HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window), WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(window)));
  FillRect(dc, &paint.rcPaint, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
  HFONT font = reinterpret_cast<HFONT>(CallDefault(WM_GETFONT, 0, 0));
  if (font && gdi.SelectObject) gdi.SelectObject(dc, font);
  TEXTMETRICW metrics{};
  RECT format{};
  CallDefault(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const size_t first = static_cast<size_t>(CallDefault(EM_GETFIRSTVISIBLELINE, 0, 0));
  if (gdi.GetTextMetricsW && gdi.GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0 &&
      first < linesInBox_) {
    if (gdi.IntersectClipRect) {
      gdi.IntersectClipRect(dc, format.left, format.top, format.right, format.bottom);
    }
    if (gdi.SetBkMode) gdi.SetBkMode(dc, TRANSPARENT);
    // Where the edit box puts the first visible line: its horizontal scrolling included.
    LRESULT origin = CallDefault(EM_POSFROMCHAR, lineStarts_[first], 0);
    const int left = static_cast<short>(LOWORD(origin));
    DWORD selStart = 0, selEnd = 0;
    CallDefault(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    if (!focused) selStart = selEnd;
    const COLORREF text = GetSysColor(COLOR_HIGHLIGHTTEXT), back = GetSysColor(COLOR_HIGHLIGHT);
    for (size_t line = first; line < linesInBox_; ++line) {
      const int top = format.top + static_cast<int>(line - first) * metrics.tmHeight;
      if (top >= paint.rcPaint.bottom || top >= format.bottom) break;
      if (top + metrics.tmHeight <= paint.rcPaint.top) continue;
      const std::wstring& s = lines_[line];
      const size_t begin = lineStarts_[line];
      // The line in up to three parts: before the selection, in it, after it.
      size_t from = selStart > begin ? std::min<size_t>(selStart - begin, s.size()) : 0;
      size_t to = selEnd > begin ? std::min<size_t>(selEnd - begin, s.size()) : 0;
      if (to < from) to = from;
      int x = left;
      const size_t cuts[] = {0, from, to, s.size()};
      for (int part = 0; part < 3; ++part) {
        const size_t length = cuts[part + 1] - cuts[part];
        if (length == 0) continue;
        const bool selected = part == 1;
        COLORREF oldText = 0, oldBack = 0;
        if (selected && gdi.SetTextColor && gdi.SetBkColor && gdi.SetBkMode) {
          oldText = gdi.SetTextColor(dc, text);
          oldBack = gdi.SetBkColor(dc, back);
          gdi.SetBkMode(dc, OPAQUE);
        }
        LONG extent = TabbedTextOutW(dc, x, top, s.data() + cuts[part], static_cast<int>(length), 0,
                                     nullptr, left);
        x += static_cast<short>(LOWORD(extent));
        if (selected && gdi.SetTextColor && gdi.SetBkColor && gdi.SetBkMode) {
          gdi.SetTextColor(dc, oldText);
          gdi.SetBkColor(dc, oldBack);
          gdi.SetBkMode(dc, TRANSPARENT);
        }
      }
    }
  }
  if (saved && gdi.RestoreDC) gdi.RestoreDC(dc, saved);
  if (focused) ShowCaret(window);
  EndPaint(window, &paint);
}

LRESULT TMemo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // Paint fills the background
    case WM_TIMER:
      if (wParam == kFlushTimerId) {
        FlushPendingUpdates();
        return 0;
      }
      break;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      FlushPendingUpdates();
      break;
    default:
      break;
  }
  LRESULT result = TControl::HandleMessage(message, wParam, lParam);
  if (message == WM_SIZE) UpdateScrollBars();
  return result;
}

}  // namespace toolkit
