// The memo, the stub's log box, on a real form: lines, scrolling, the deferred flush.
#include "toolkit/memo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <limits>
#include <string>
#include <vector>

#include "runtime/utf.h"
#include "tests/toolkit/test_forms.h"

namespace {

using toolkit_test::PumpUntil;
using toolkit_test::TThrowingForm;

class MemoTest : public toolkit_test::ToolkitWindowTest {
 protected:
  bool HasStyle(HWND window, LONG bit) { return (GetWindowLongW(window, GWL_STYLE) & bit) != 0; }
};

TEST_F(MemoTest, LinesAreAppendedInOrderWithTheLastOneInView) {
  TThrowingForm* form = ShowForm();
  toolkit::TMemo& memo = form->Memo1;
  HWND edit = memo.Handle();
  EXPECT_TRUE(HasStyle(edit, ES_READONLY));
  EXPECT_TRUE(HasStyle(edit, ES_MULTILINE));
  EXPECT_TRUE(HasStyle(edit, ES_AUTOHSCROLL));  // no word wrap
  EXPECT_TRUE(memo.Lines().empty());
  EXPECT_FALSE(HasStyle(edit, WS_VSCROLL));
  EXPECT_FALSE(HasStyle(edit, WS_HSCROLL));

  memo.AppendLine("正在准备解压...");
  memo.AppendLine("");
  memo.AppendLine("已解压: a.txt");
  EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"正在准备解压...", "", "已解压: a.txt"}));
  memo.FlushPendingUpdates();
  EXPECT_FALSE(HasStyle(edit, WS_VSCROLL));

  for (int i = 0; i < 60; ++i) memo.AppendLine("已解压: file" + std::to_string(i));
  ASSERT_EQ(memo.Lines().size(), 63u);
  EXPECT_EQ(memo.Lines().back(), "已解压: file59");
  EXPECT_TRUE(HasStyle(edit, WS_VSCROLL));
  EXPECT_FALSE(HasStyle(edit, WS_HSCROLL));
  // The insertion point is at the end and the last line is visible.
  DWORD selStart = 0, selEnd = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
               reinterpret_cast<LPARAM>(&selEnd));
  EXPECT_EQ(selEnd, static_cast<DWORD>(GetWindowTextLengthW(edit)));
  LRESULT lastCharPos = SendMessageW(edit, EM_POSFROMCHAR, selEnd - 1, 0);
  RECT client;
  GetClientRect(edit, &client);
  int y = static_cast<short>(HIWORD(lastCharPos));
  EXPECT_GE(y, 0);
  EXPECT_LT(y, client.bottom);

  memo.AppendLine(std::string(400, 'x'));
  memo.FlushPendingUpdates();
  EXPECT_TRUE(HasStyle(edit, WS_HSCROLL));
}

TEST_F(MemoTest, LinesThatComeQuicklyReachTheBoxTogetherButNeverLate) {
  TThrowingForm* form = ShowForm();
  toolkit::TMemo& memo = form->Memo1;
  HWND edit = memo.Handle();
  memo.AppendLine("first");
  memo.AppendLine("second");
  memo.AppendLine("third");
  // Whoever reads the box's text, another process included, gets every line.
  wchar_t text[64] = {};
  SendMessageW(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"first\r\nsecond\r\nthird");

  memo.AppendLine("fourth");
  // Without anyone asking, the box has it one interval later through the message loop.
  const DWORD interval = memo.FlushIntervalMs();
  ASSERT_GE(interval, toolkit::TMemo::kMinFlushIntervalMs);
  ASSERT_LE(interval, toolkit::TMemo::kMaxFlushIntervalMs);
  DWORD start = GetTickCount();
  PumpUntil([&] {
    wchar_t buffer[64] = {};
    CallWindowProcW(reinterpret_cast<WNDPROC>(GetClassLongPtrW(edit, GCLP_WNDPROC)), edit,
                    WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer));
    return wcscmp(buffer, L"first\r\nsecond\r\nthird\r\nfourth") == 0;
  });
  EXPECT_LE(GetTickCount() - start, interval + 100);
}

TEST_F(MemoTest, TheFlushIntervalFollowsTheCostOfAFlushWithinItsBounds) {
  using toolkit::TMemo;
  const struct {
    double costMs;
    DWORD intervalMs;
  } cases[] = {
      {0.0, TMemo::kMinFlushIntervalMs},
      {-1.0, TMemo::kMinFlushIntervalMs},  // a clock that went back
      {0.5, TMemo::kMinFlushIntervalMs},
      {5.0, 5 * TMemo::kFlushCostShare},
      {13.0, 13 * TMemo::kFlushCostShare},
      {19.5, 975},
      {25.0, TMemo::kMaxFlushIntervalMs},
      {5000.0, TMemo::kMaxFlushIntervalMs},
      {std::numeric_limits<double>::quiet_NaN(), TMemo::kMinFlushIntervalMs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TMemo::FlushIntervalAfter(c.costMs), c.intervalMs) << "cost " << c.costMs;
  }
}

TEST_F(MemoTest, ScrollBarsGoAwayWhenTheWindowGrowsEnough) {
  TThrowingForm* form = ShowForm();
  toolkit::TMemo& memo = form->Memo1;
  for (int i = 0; i < 40; ++i) memo.AppendLine("line " + std::to_string(i) + std::string(150, '-'));
  memo.FlushPendingUpdates();
  ASSERT_TRUE(HasStyle(memo.Handle(), WS_VSCROLL));
  ASSERT_TRUE(HasStyle(memo.Handle(), WS_HSCROLL));
  SetWindowPos(form->Handle(), nullptr, 0, 0, 1200, 1000, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_FALSE(HasStyle(memo.Handle(), WS_VSCROLL));
  EXPECT_FALSE(HasStyle(memo.Handle(), WS_HSCROLL));
}

TEST_F(MemoTest, TextBeyondTheDefaultLimitIsKept) {
  TThrowingForm* form = ShowForm();
  std::string line(200, 'y');
  for (int i = 0; i < 200; ++i) form->Memo1.AppendLine(line);  // about 40,000 characters
  std::vector<std::string> lines = form->Memo1.Lines();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.back(), line);
}

// The text the edit box itself holds, not asking the memo (which would flush first).
std::wstring BoxText(HWND edit) {
  auto classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(edit, GCLP_WNDPROC));
  auto length = static_cast<size_t>(CallWindowProcW(classProc, edit, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  CallWindowProcW(classProc, edit, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

TEST_F(MemoTest, TheFirstLineIsInTheBoxAtOnce) {
  TThrowingForm* form = ShowForm();
  form->Memo1.AppendLine("first");
  EXPECT_EQ(BoxText(form->Memo1.Handle()), L"first");
}

TEST_F(MemoTest, ALineAppendedWhileAFlushRunsIsKeptAndArrivesByItself) {
  TThrowingForm* form = ShowForm();
  toolkit::TMemo& memo = form->Memo1;
  memo.AppendLine("first");
  // The edit box tells the form of each change while it takes the text; an append from there
  // comes while the flush is under way.
  int appended = 0;
  form->onMessage = [&](UINT message, WPARAM wParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && appended++ == 0) {
      memo.AppendLine("appended during the flush");
    }
  };
  memo.AppendLine("second");
  memo.FlushPendingUpdates();
  form->onMessage = nullptr;
  ASSERT_GT(appended, 0) << "the edit box sent no EN_CHANGE while it took the text";
  // Nobody asks for it: the memo's timer brings it within one interval.
  DWORD start = GetTickCount();
  EXPECT_TRUE(PumpUntil(
      [&] { return BoxText(memo.Handle()) == L"first\r\nsecond\r\nappended during the flush"; },
      3000))
      << "the box holds: " << runtime::FromWide(BoxText(memo.Handle()));
  EXPECT_LE(GetTickCount() - start, memo.FlushIntervalMs() + 200);
  EXPECT_EQ(memo.Lines(),
            (std::vector<std::string>{"first", "second", "appended during the flush"}));
}

TEST_F(MemoTest, NulAndLineBreaksInsideALineShowAsReplacementCharacters) {
  TThrowingForm* form = ShowForm();
  toolkit::TMemo& memo = form->Memo1;
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  const char kTargetWithNul[] = "开始解压文件到: C:\\a\0b\\";
  memo.AppendLine(std::string(kTargetWithNul, sizeof kTargetWithNul - 1));
  memo.AppendLine("c\rd\ne\r\nf");
  memo.AppendLine("已解压: x.txt");
  memo.AppendLine(std::string(1, '\0'));
  memo.AppendLine("last");
  EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"开始解压文件到: C:\\a" + kReplacement + "b\\",
                                                    "c" + kReplacement + "d" + kReplacement + "e" +
                                                        kReplacement + kReplacement + "f",
                                                    "已解压: x.txt", kReplacement, "last"}));
  EXPECT_EQ(SendMessageW(memo.Handle(), EM_GETLINECOUNT, 0, 0), 5);
}

}  // namespace

namespace {

// How many pixels of the memo's client area have colour, read back from the screen.
int PixelsOfColour(HWND window, COLORREF colour) {
  RECT client;
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  int count = 0;
  for (int y = 0; y < client.bottom; y += 2) {
    for (int x = 0; x < client.right; x += 2) count += GetPixel(dc, x, y) == colour;
  }
  ReleaseDC(window, dc);
  return count;
}

// The memo paints the lines in view itself, from its own copy: the text, the background around
// it, and a selection in the system's highlight colours while the box has the focus. Lines far
// above the view cost it nothing (bench/memo_probe.cpp measures that); here, that what it
// paints is there.
TEST_F(MemoTest, TheLinesInViewArePaintedWithTheSelection) {
  TThrowingForm* form = ShowForm();
  toolkit::TMemo& memo = form->Memo1;
  HWND edit = memo.Handle();
  const COLORREF background = GetSysColor(COLOR_WINDOW);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  ASSERT_NE(background, highlight);
  UpdateWindow(edit);
  const int empty = PixelsOfColour(edit, background);
  for (int i = 0; i < 3000; ++i) memo.AppendLine("已解压: folder\\file-" + std::to_string(i));
  memo.FlushPendingUpdates();
  UpdateWindow(edit);
  PumpUntil([] { return false; }, 100);
  const int filled = PixelsOfColour(edit, background);
  EXPECT_LT(filled, empty) << "no text was painted";
  EXPECT_GT(filled, empty / 2) << "the background was not painted";
  EXPECT_EQ(PixelsOfColour(edit, highlight), 0);

  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  UpdateWindow(edit);
  EXPECT_GT(PixelsOfColour(edit, highlight), 0) << "the selection was not painted";
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  UpdateWindow(edit);
  EXPECT_EQ(PixelsOfColour(edit, highlight), 0);
}

}  // namespace
