// A RunTarget that is a document: the shell opens it with the program registered for its kind.
// The kind is the test's own: a file extension and a class named after the test's tag, so that
// tests running at the same time in the prefix do not meet.
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/shell_support.h"

namespace e2e {
namespace {

class DocumentLaunchTest : public TShellStepsTest {
 protected:
  void TearDown() override {
    for (const std::wstring& key : keys_) RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    TShellStepsTest::TearDown();
  }

  void SetDefaultValue(const std::wstring& keyName, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG result =
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(result, ERROR_SUCCESS);
  }

  // Registers program as the one that opens files ending in extension, given the file as its one
  // argument.
  void RegisterOpener(const std::wstring& extension, const std::wstring& program) {
    const std::wstring className = L"SfxE2E" + extension;
    keys_ = {extension, className};
    SetDefaultValue(extension, className);
    SetDefaultValue(className + L"\\shell\\open\\command", L"\"" + program + L"\" \"%1\"");
  }

  std::vector<std::wstring> keys_;
};

TEST_F(DocumentLaunchTest, DocumentOpensWithItsRegisteredProgram) {
  const std::wstring viewer = WriteSfx(RecorderBytes(), L"viewer.exe");
  const std::string extension = Tagged(".{tag}doc");
  RegisterOpener(runtime::ToWide(extension), viewer);
  if (HasFatalFailure()) return;
  const std::string runTarget = "docs\\read me" + extension;
  TLayoutBuilder payload;
  payload.Metadata(runTarget, 4, "", OutUtf8()).Entry("docs/read me" + extension, "hello");
  Start(WriteSfx(payload.Build(StubBytes())));
  FinishRun(false);
  Lines expected = RunHeader();
  expected.insert(expected.end(), {"已解压: docs\\read me" + extension, CompletionLine(1),
                                   kRunning + Target() + runTarget});
  EXPECT_EQ(Driver().LogLines(), expected);

  std::optional<TRecord> record = WaitForRecord(viewer, kTimeoutMs);
  ASSERT_TRUE(record) << "the registered program did not run";
  EXPECT_EQ(record->cwd, OutUtf8());
  ASSERT_EQ(record->args.size(), 2u) << "command line: " << record->commandLine;
  EXPECT_EQ(record->args[1], Target() + runTarget);
}

}  // namespace
}  // namespace e2e
