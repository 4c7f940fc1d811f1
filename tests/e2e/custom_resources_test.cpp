// A self-extracting file whose stub copy carries its own icon, version resource and an
// administrator manifest, read back through the Windows API as Windows itself reads it (file
// properties, icon loading, the manifest, the header checksum), then run: it extracts exactly and
// its window's caption shows the new icon.
#include <windows.h>
// imagehlp.h needs the types of windows.h.
#include <imagehlp.h>
#include <shellapi.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sfxkit/pe/stub_resources.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/icon_builder.h"

namespace e2e {
namespace {

using testsupport::SampleIconImages;
using windriver::TDialogInfo;

// The colour of one image of the sample icon, by its size, as 0xRRGGBB.
uint32_t ColourOfSize(int size) {
  for (const testsupport::TTestIconImage& s : SampleIconImages()) {
    if (s.size == size) return s.argb & 0xFFFFFF;
  }
  return 0;
}

// The pixels of a bitmap (32 bits per pixel, top row first), as 0xRRGGBB.
std::vector<uint32_t> Pixels(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  if (!GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS)) return {};
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// The colour at the centre of an icon, as 0xRRGGBB; 0xFFFFFFFF when it cannot be read.
uint32_t IconCentreColour(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0xFFFFFFFF;
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  HDC dc = GetDC(nullptr);
  std::vector<uint32_t> pixels = Pixels(dc, info.hbmColor, bm.bmWidth, bm.bmHeight);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (pixels.empty()) return 0xFFFFFFFF;
  return pixels[static_cast<size_t>(bm.bmHeight / 2) * bm.bmWidth + bm.bmWidth / 2];
}

// How many pixels of rect on the screen have colour.
int CountOnScreen(const RECT& rect, uint32_t colour) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  std::vector<uint32_t> pixels = Pixels(memory, bitmap, width, height);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  int count = 0;
  for (uint32_t p : pixels) count += p == colour ? 1 : 0;
  return count;
}

std::string ResourceText(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const char* data = static_cast<const char*>(LockResource(loaded));
  return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

class CustomResourcesTest : public TE2ETest {
 protected:
  static sfxkit::TStubResources Wanted() {
    sfxkit::TStubResources wanted;
    wanted.icon = sfxkit::ParseIconFile(testsupport::IconFile(SampleIconImages()), "sample.ico");
    wanted.version = {"Sample Tool 示例", "2.5 beta",          "1.2.3.4",
                      "Example Company",  "Sample Tool setup", "© 2026 Example Company"};
    wanted.requireAdministrator = true;
    return wanted;
  }
  // A file with every option and three entries, written into the test's folder.
  std::wstring WriteCustomFile() {
    stub_ = sfxkit::ApplyStubResources(StubBytes(), Wanted());
    TLayoutBuilder payload;
    payload.Metadata("", 0, "", OutUtf8())
        .Entry("a.txt", testsupport::ToBytes("alpha"))
        .Entry("sub/b.bin", PseudoRandomBytes(50000, 7))
        .Entry("empty", TBytes{});
    return WriteSfx(payload.Build(stub_));
  }

  TBytes stub_;
};

TEST_F(CustomResourcesTest, WindowsReadsTheVersionTheIconsAndTheManifest) {
  const std::wstring file = WriteCustomFile();

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  WORD translation[2];
  std::memcpy(translation, value, 4);
  EXPECT_EQ(translation[0], 0x0000);  // language neutral
  EXPECT_EQ(translation[1], 1200);    // Unicode
  const std::pair<const wchar_t*, const char*> strings[] = {
      {L"ProductName", "Sample Tool 示例"},
      {L"ProductVersion", "2.5 beta"},
      {L"FileVersion", "1.2.3.4"},
      {L"CompanyName", "Example Company"},
      {L"FileDescription", "Sample Tool setup"},
      {L"LegalCopyright", "© 2026 Example Company"},
  };
  for (const auto& [key, expected] : strings) {
    SCOPED_TRACE(runtime::FromWide(key));
    std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), &value, &length));
    EXPECT_EQ(runtime::FromWide(static_cast<const wchar_t*>(value)), expected);
  }
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  // "2.5 beta" is no a.b.c.d, so the fixed product version is the file version.
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);

  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(module);
  for (const testsupport::TTestIconImage& image : SampleIconImages()) {
    SCOPED_TRACE("LoadImageW at " + std::to_string(image.size));
    HICON icon = static_cast<HICON>(
        LoadImageW(module, L"MAINICON", IMAGE_ICON, image.size, image.size, LR_DEFAULTCOLOR));
    EXPECT_EQ(IconCentreColour(icon), image.argb & 0xFFFFFF);
    if (icon) DestroyIcon(icon);
  }
  const std::string manifest = ResourceText(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  FreeLibrary(module);

  HICON large = nullptr, small = nullptr;
  EXPECT_GT(ExtractIconExW(file.c_str(), 0, &large, &small, 1), 0u);
  EXPECT_EQ(IconCentreColour(large), ColourOfSize(GetSystemMetrics(SM_CXICON)));
  // Wine makes the small one from the 32-pixel image rather than the 16-pixel one; either way it
  // is an image of the new icon, never the stub's.
  const uint32_t smallColour = IconCentreColour(small);
  EXPECT_TRUE(smallColour == ColourOfSize(GetSystemMetrics(SM_CXSMICON)) ||
              smallColour == ColourOfSize(32))
      << std::hex << smallColour;
  if (large) DestroyIcon(large);
  if (small) DestroyIcon(small);

  // The manifest is the stub's with the one level changed.
  const std::wstring stubPath = WriteSfx(StubBytes(), L"plain-stub.exe");
  HMODULE stub = LoadLibraryExW(stubPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(stub);
  std::string expected = ResourceText(stub, MAKEINTRESOURCEW(1), RT_MANIFEST);
  FreeLibrary(stub);
  const std::string invoker = "level=\"asInvoker\"";
  ASSERT_NE(expected.find(invoker), std::string::npos);
  expected.replace(expected.find(invoker), invoker.size(), "level=\"requireAdministrator\"");
  EXPECT_EQ(manifest, expected);

  // The header checksum is the one Windows computes for the stub copy.
  const std::wstring stubOnly = WriteSfx(stub_, L"custom-stub.exe");
  DWORD headerSum = 0, computed = 0;
  ASSERT_EQ(MapFileAndCheckSumW(stubOnly.c_str(), &headerSum, &computed), CHECKSUM_SUCCESS);
  EXPECT_EQ(headerSum, computed);
}

TEST_F(CustomResourcesTest, TheFileRunsExtractsExactlyAndItsCaptionShowsTheNewIcon) {
  Start(WriteCustomFile());
  TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  EXPECT_EQ(box.content, kFinishedBox);
  EXPECT_EQ(ReadOut("a.txt"), testsupport::ToBytes("alpha"));
  EXPECT_EQ(ReadOut("sub\\b.bin"), PseudoRandomBytes(50000, 7));
  EXPECT_EQ(ReadOut("empty"), TBytes{});

  // The caption's icon sits in the window's top left corner, left of the caption text.
  HWND window = Driver().MainWindow();
  ASSERT_TRUE(window);
  RECT frame;
  GetWindowRect(window, &frame);
  const int corner = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYSIZEFRAME);
  RECT caption{frame.left, frame.top, frame.left + 2 * corner, frame.top + corner};
  // Nothing else may cover that corner, or the screen shows another window's icon.
  const POINT inCaption{caption.left + corner / 2, caption.top + corner / 2};
  ASSERT_EQ(GetAncestor(WindowFromPoint(inCaption), GA_ROOT), window);
  const uint32_t small = ColourOfSize(GetSystemMetrics(SM_CXSMICON));
  int seen = 0;
  Driver().WaitUntil([&] { return (seen = CountOnScreen(caption, small)) >= 100; }, 5000);
  EXPECT_GE(seen, 100) << "pixels of the small icon's colour in the caption";
  // No other image of the icon is drawn there.
  EXPECT_EQ(CountOnScreen(caption, ColourOfSize(32)), 0);

  Driver().PressButton(box.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
}

}  // namespace
}  // namespace e2e
