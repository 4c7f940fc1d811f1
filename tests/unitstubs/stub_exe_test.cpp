// stub.exe as built: its size, PE header, imports, manifest and icon, and how it behaves when
// started without a payload, also with DLLs named like system DLLs lying beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <imagehlp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "payload/metadata_block.h"
#include "toolkit/dpi.h"

namespace {

// The result keeps its trailing separator, so callers append a file name directly: for
// C:\out\tests.exe it is C:\out\.
std::wstring BinaryFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring StubPath() { return BinaryFolder() + L"stub.exe"; }

std::vector<uint8_t> ReadWholeFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(file, nullptr));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

// A minimal reader of a PE32 file's headers and import names.
class TPeFile {
 public:
  explicit TPeFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The pointer leads into bytes_, so it is good only while this object lives. Each size check
  // comes before the cast it covers; the second covers the whole header, data directories
  // included, which ImportedDlls() reads next.
  const IMAGE_NT_HEADERS32* Headers() const {
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return nullptr;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    if (static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > bytes_.size()) {
      return nullptr;
    }
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes_.data() + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
  }

  // bytes_ is the file as it lies on disk, not a mapped image, so addresses go through Offset()
  // first. DLLs that the program loads itself at run time do not appear here.
  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> names;
    const IMAGE_NT_HEADERS32* nt = Headers();
    if (!nt) return names;
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Offset() answers 0 for an address outside the sections, so a file without an import
    // directory ends the loop before its first step. The size test keeps a table without its
    // closing entry from running past the buffer.
    for (size_t offset = Offset(directory.VirtualAddress);
         offset != 0 && offset + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= bytes_.size();
         offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(bytes_.data() + offset);
      if (descriptor->Name == 0) break;
      size_t name = Offset(descriptor->Name);
      if (name == 0) break;
      names.emplace_back(reinterpret_cast<const char*>(bytes_.data() + name));
    }
    return names;
  }

 private:
  // The file offset of a relative virtual address; 0 when no section holds it.
  size_t Offset(DWORD rva) const {
    const IMAGE_NT_HEADERS32* nt = Headers();
    auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      // The range uses the raw size, since what lies beyond it exists only in memory and has no
      // place in the file. With a section at address 0x2000 whose data starts at file offset
      // 0x600, address 0x2010 gives 0x10 + 0x600 = 0x610.
      if (rva >= section->VirtualAddress &&
          rva < section->VirtualAddress + section->SizeOfRawData) {
        return rva - section->VirtualAddress + section->PointerToRawData;
      }
    }
    return 0;
  }

  std::vector<uint8_t> bytes_;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The stub's size is a feature; this bound leaves room for growth that is meant.
constexpr size_t kMaxStubBytes = 160 * 1024;

TEST(StubExeTest, IsA32BitGuiProgramOfAtMost160KiBImportingOnlyKernelUserAndTheCRuntime) {
  std::vector<uint8_t> bytes = ReadWholeFile(StubPath());
  TPeFile pe(bytes);
  const IMAGE_NT_HEADERS32* nt = pe.Headers();
  ASSERT_NE(nt, nullptr) << "stub.exe missing or not a PE file";
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  std::vector<std::string> imports = pe.ImportedDlls();
  std::string found;
  for (const std::string& dll : imports) found += (found.empty() ? "" : ", ") + dll;
  std::printf("stub.exe: %zu bytes, imports %s\n", bytes.size(), found.c_str());
  EXPECT_LE(bytes.size(), kMaxStubBytes)
      << "stub.exe is " << bytes.size() << " bytes, more than " << kMaxStubBytes << " (160 KiB)";
  // Windows ignores case in DLL names and their order is the linker's, so a lower-case, sorted
  // copy is compared. A missing import fails as well as an extra one.
  std::vector<std::string> names;
  for (const std::string& dll : imports) names.push_back(Lower(dll));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll", "user32.dll"}))
      << "stub.exe imports " << found
      << "; it may import only KERNEL32.dll, USER32.dll and msvcrt.dll statically (everything "
         "else is loaded from the system folder at run time)";
}

// The metadata's labels, placeholders and JSON keys stand beside the fields the stub reads
// (payload/metadata_block.h), but only the builder shows them: none may reach the stub's image.
// Each is looked for as the string the compiler stores, with a zero byte on either side.
TEST(StubExeTest, HoldsNoneOfTheMetadataTextsThatOnlyTheBuilderShows) {
  const std::vector<uint8_t> bytes = ReadWholeFile(StubPath());
  // Without this check a missing stub would pass, since no text is found in an empty image.
  ASSERT_FALSE(bytes.empty());
  const std::string image(bytes.begin(), bytes.end());
  payload::TMetadata metadata;
  payload::ForEachMetadataField(metadata, [&](const auto&, auto info) {
    const payload::TMetadataFieldInfo field = info();
    for (const char* text : {field.key, field.label, field.whenEmpty, field.namesKey}) {
      if (text == nullptr) continue;
      // The zero bytes make a match mean the whole string: a key that is just part of a longer
      // word in the image does not count.
      EXPECT_EQ(image.find(std::string(1, '\0') + text + '\0'), std::string::npos)
          << "stub.exe holds \"" << text << "\"";
    }
  });
}

// What makes two builds of one source tree give the same bytes: no time stamp, and the checksum
// of those bytes.
TEST(StubExeTest, HeaderHasNoTimeStampAndTheChecksumOfItsBytes) {
  std::vector<uint8_t> bytes = ReadWholeFile(StubPath());
  TPeFile pe(bytes);
  const IMAGE_NT_HEADERS32* nt = pe.Headers();
  ASSERT_NE(nt, nullptr);
  EXPECT_EQ(nt->FileHeader.TimeDateStamp, 0u);
  // CheckSumMappedFile reads the stored checksum and works out a new one, leaving the checksum
  // field itself out of the sum. The first comparison shows that it found the same header as
  // TPeFile, the second that the stored value fits the bytes.
  DWORD inHeader = 0, computed = 0;
  ASSERT_TRUE(
      CheckSumMappedFile(bytes.data(), static_cast<DWORD>(bytes.size()), &inHeader, &computed));
  EXPECT_EQ(inHeader, nt->OptionalHeader.CheckSum);
  EXPECT_EQ(nt->OptionalHeader.CheckSum, computed);
}

// Opens the stub as a data file, so none of its code runs and its imports are not resolved. When
// SetUp() fails, googletest skips the test body but still calls TearDown(), hence the null check
// there.
class StubResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // A resource that is not there gives an empty string. The bytes are copied with their explicit
  // size because icons hold zero bytes; the locked memory belongs to the module, so there is
  // nothing to free.
  std::string Resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    auto* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// Id 1 is where Windows looks for a program's own manifest. The texts are compared as written, so
// quotes, spacing and case count: ">true</dpiAware>" would fail.
TEST_F(StubResourcesTest, ManifestAsksForCommonControlsSixAsInvokerAndSystemDpiAwareness) {
  std::string manifest = Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  const char* required[] = {
      "name=\"Microsoft.Windows.Common-Controls\"",
      "version=\"6.0.0.0\"",
      "processorArchitecture=\"*\"",
      "publicKeyToken=\"6595b64144ccf1df\"",
      "language=\"*\"",
      "level=\"asInvoker\"",
      "uiAccess=\"false\"",
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
      ">True</dpiAware>",
      ">false</longPathAware>",
  };
  for (const char* text : required) EXPECT_NE(manifest.find(text), std::string::npos) << text;
  EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos);  // no per-monitor setting
}

#pragma pack(push, 2)
// One entry of an icon group resource as it is stored: 4 + 4 + 4 + 2 = 14 bytes. Without the
// packing, padding would make it 16, and the entries after the first would be read from the wrong
// place.
struct TIconGroupEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInResource;
  WORD id;
};
#pragma pack(pop)

TEST_F(StubResourcesTest, MainIconHasSevenImagesAndTheLargestIsPng) {
  std::string group = Resource(L"MAINICON", RT_GROUP_ICON);
  // The header is three WORDs, the count being the last. Count and exact size, 6 + 7 * 14 = 104
  // bytes, are asserted before the loop so that its copies stay inside the data.
  ASSERT_GE(group.size(), 6u);
  WORD count;
  std::memcpy(&count, group.data() + 4, 2);
  ASSERT_EQ(count, 7);
  ASSERT_EQ(group.size(), 6 + count * sizeof(TIconGroupEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    TIconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(entry), sizeof(entry));
    // One byte cannot hold 256, so icon groups store that width as 0.
    int size = entry.width == 0 ? 256 : entry.width;
    SCOPED_TRACE(size);
    sizes.push_back(size);
    EXPECT_EQ(entry.bitCount, 32);
    std::string image = Resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
    ASSERT_GE(image.size(), 40u);
    bool png = image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    if (size == 256) {
      EXPECT_TRUE(png);
    } else {
      ASSERT_FALSE(png);
      BITMAPINFOHEADER header;
      std::memcpy(&header, image.data(), sizeof(header));
      EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
      EXPECT_EQ(header.biBitCount, 32);
      // The height is not compared, since an icon's header counts the picture and its mask
      // together: a 16-pixel image says 32.
      EXPECT_EQ(header.biWidth, size);
    }
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 256}));
}

// A temporary folder under C: that goes away with the test.
class TTempFolder {
 public:
  TTempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"stubexe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount()) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  // A folder must be empty to be removed, so its files go first. Subfolders are not entered; "."
  // and ".." are found too, but DeleteFileW simply fails on them.
  ~TTempFolder() {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path_ + L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((path_ + found.cFileName).c_str());
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

struct TFoundWindows {
  DWORD processId;
  HWND main = nullptr;
  HWND dialog = nullptr;
};

// Returns TRUE to the end, as both windows are wanted and may come in either order. #32770 is the
// system's class for dialog boxes; the input method's window is left out.
BOOL CALLBACK FindProcessWindows(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<TFoundWindows*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != found->processId || !IsWindowVisible(window)) return TRUE;
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (wcscmp(className, L"#32770") == 0) {
    found->dialog = window;
  } else if (wcscmp(className, L"IME") != 0) {
    found->main = window;
  }
  return TRUE;
}

// GetWindowTextW does not fetch the text of a control in another process, but a sent WM_GETTEXT
// does. The time limit keeps a hung stub from hanging the test, and the zeroed buffer then gives
// an empty string.
std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return text;
}

BOOL CALLBACK CollectChildTexts(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(WindowText(window));
  return TRUE;
}

// Owns both handles. Start() is meant to be called once per object, since a second call would
// overwrite them and the first pair would stay open.
struct TProcess {
  PROCESS_INFORMATION info{};
  bool Start(const std::wstring& exe, const std::wstring& arguments = L"") {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
    return CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &info) != 0;
  }
  ~TProcess() {
    if (info.hProcess) {
      if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 1);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
};

bool CopyStubTo(const std::wstring& target) {
  return CopyFileW(StubPath().c_str(), target.c_str(), FALSE) != 0;
}

// The DLL names a stub could be tricked into loading from its own folder.
const wchar_t* const kPlantedNames[] = {
    L"shcore.dll",    L"version.dll",  L"uxtheme.dll", L"comctl32.dll",      L"shell32.dll",
    L"ole32.dll",     L"oleaut32.dll", L"dwmapi.dll",  L"propsys.dll",       L"shlwapi.dll",
    L"cryptbase.dll", L"imm32.dll",    L"msimg32.dll", L"windowscodecs.dll", L"profapi.dll",
};

// Starts the stub in folder, checks the window and the box it shows for a file without a
// payload, dismisses the box, and returns the exit code (or -1).
int RunBareStub(const std::wstring& exe, const std::wstring& expectedTitle,
                int dpi = toolkit::SystemDpi()) {
  TProcess process;
  if (!process.Start(exe)) {
    ADD_FAILURE() << "cannot start the stub";
    return -1;
  }
  TFoundWindows found{process.info.dwProcessId};
  // Looks every 50 ms for at most 300 * 50 ms = 15 seconds. Both handles are cleared before each
  // pass, so the two windows come from the same look at the desktop.
  for (int i = 0; i < 300 && !found.dialog; ++i) {
    Sleep(50);
    found.main = found.dialog = nullptr;
    EnumWindows(&FindProcessWindows, reinterpret_cast<LPARAM>(&found));
  }
  if (!found.dialog || !found.main) {
    ADD_FAILURE() << "no box appeared";
    return -1;
  }
  EXPECT_EQ(WindowText(found.main), L"自解压程序");
  EXPECT_TRUE(GetWindowLongW(found.main, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongW(found.main, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  RECT client;
  GetClientRect(found.main, &client);
  EXPECT_EQ(client.right, toolkit::ScaleForDpi(400, dpi));
  EXPECT_EQ(client.bottom, toolkit::ScaleForDpi(300, dpi));
  EXPECT_EQ(WindowText(found.dialog), expectedTitle);
  std::vector<std::wstring> texts;
  EnumChildWindows(found.dialog, &CollectChildTexts, reinterpret_cast<LPARAM>(&texts));
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"错误：这不是一个有效的自解压文件！"),
            texts.end());
  HWND ok = GetDlgItem(found.dialog, 1);
  EXPECT_EQ(WindowText(ok), L"确定(&O)");
  DWORD dismissedAt = GetTickCount();
  // Posted, not sent, so that the test does not wait for the box to handle the click.
  PostMessageW(ok, BM_CLICK, 0, 0);
  if (WaitForSingleObject(process.info.hProcess, 10000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the stub did not end";
    return -1;
  }
  DWORD elapsed = GetTickCount() - dismissedAt;
  EXPECT_GE(elapsed, 800u);  // the window closes itself one second after the box
  EXPECT_LE(elapsed, 4000u);
  // Starts as a failure, so that a failed query is not taken for the expected 0.
  DWORD exitCode = 1;
  GetExitCodeProcess(process.info.hProcess, &exitCode);
  return static_cast<int>(exitCode);
}

// One name loses its extension in the title, the other has none to lose.
TEST(StubRunTest, BareStubShowsTheInvalidFileBoxTitledWithItsNameAndExitsWithZero) {
  const struct {
    const wchar_t* fileName;
    const wchar_t* title;
  } cases[] = {{L"setup.exe", L"setup"}, {L"installer", L"installer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.title);
    TTempFolder folder;
    std::wstring exe = folder.Path() + c.fileName;
    ASSERT_TRUE(CopyStubTo(exe));
    EXPECT_EQ(RunBareStub(exe, c.title), 0);
  }
}

// Sets the user's screen DPI for programs started from now on, and puts the old value back.
class TScreenDpi {
 public:
  // The old value is read before the new one is written. hadOld_ tells the destructor whether to
  // put it back or to delete the value, so a user without the setting ends up without it again.
  explicit TScreenDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = sizeof(old_);
    hadOld_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                               &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof(dpi));
  }
  ~TScreenDpi() {
    if (hadOld_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                     sizeof(old_));
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool hadOld_ = false;
};

TEST(StubRunTest, AtOneHundredFortyFourDpiTheClientAreaIsSixHundredByFourHundredFifty) {
  TTempFolder folder;
  std::wstring exe = folder.Path() + L"setup.exe";
  ASSERT_TRUE(CopyStubTo(exe));
  // Set before the stub starts and, being declared last, undone first. RunBareStub gets 144
  // explicitly because its default is the DPI of the test process, not of the stub: 400 * 144 / 96
  // = 600 and 300 * 144 / 96 = 450.
  TScreenDpi dpi(144);
  EXPECT_EQ(RunBareStub(exe, L"setup", 144), 0);
}

TEST(StubRunTest, DllsNamedLikeSystemDllsBesideTheStubAreNotLoaded) {
  TTempFolder folder;
  std::wstring planted = BinaryFolder() + L"planted_dll.dll";
  for (const wchar_t* name : kPlantedNames) {
    ASSERT_TRUE(CopyFileW(planted.c_str(), (folder.Path() + name).c_str(), FALSE)) << name;
  }
  // A planted copy that gets loaded leaves a file named after itself plus ".loaded". The files are
  // looked up anew at each call, as the test asks twice: after the stub and after the probe.
  auto markers = [&] {
    std::vector<std::wstring> loaded;
    for (const wchar_t* name : kPlantedNames) {
      if (GetFileAttributesW((folder.Path() + name + L".loaded").c_str()) !=
          INVALID_FILE_ATTRIBUTES) {
        loaded.push_back(name);
      }
    }
    return loaded;
  };

  std::wstring exe = folder.Path() + L"setup.exe";
  ASSERT_TRUE(CopyStubTo(exe));
  EXPECT_EQ(RunBareStub(exe, L"setup"), 0);
  // Has to come before the probe runs, since the probe leaves markers of its own in the same
  // folder.
  for (const std::wstring& name : markers()) {
    ADD_FAILURE() << "the stub loaded the planted " << std::string(name.begin(), name.end());
  }

  // The planted copies do get loaded by a program that searches its own folder, so the check
  // above could have seen one.
  std::wstring probe = folder.Path() + L"dll_probe.exe";
  ASSERT_TRUE(CopyFileW((BinaryFolder() + L"dll_probe.exe").c_str(), probe.c_str(), FALSE));
  TProcess process;
  ASSERT_TRUE(process.Start(probe, L"version.dll shcore.dll"));
  // The probe must have ended before the markers are read, or its loads might still be to come.
  ASSERT_EQ(WaitForSingleObject(process.info.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(markers().empty());
}

}  // namespace
