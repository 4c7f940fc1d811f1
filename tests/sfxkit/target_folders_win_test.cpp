// The model of Windows against Windows (here Wine, whose path rules are Windows'): target folders
// whose parts end in dots or spaces, "\\?\" and "\\.\" forms, a device's name. The stub's own run
// over the real file system and over the model must end alike: the file in the same folder, or
// the same error.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "payload/extraction_run.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/file_system.h"
#include "runtime/memory_stream.h"
#include "runtime/utf.h"
#include "sfxkit/file_systems/windows_volume_model.h"
#include "tests/runtime/temp_folder.h"
#include "tests/support/layout_builder.h"

namespace {

using sfxkit::TWindowsVolumeModel;

// The run of a payload with one entry "f" into targetDir over fileSystem: "" when it completed,
// else the exception's message.
std::string RunInto(runtime::TFileSystem& fileSystem, const std::string& targetDir) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", targetDir).Entry("f", "x");
  runtime::TMemoryStream exe(b.Build(testsupport::ToBytes("MZ stand-in")));
  payload::TWindowlessHost host;
  try {
    payload::RunExtraction(host, exe, fileSystem);
  } catch (const runtime::Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(TargetFoldersTest, TheModelMakesAndOpensThemAsWindowsDoes) {
  testsupport::TTempFolder dir("targets");
  const std::string base = dir.Path();  // C:\users\...\Temp\sfxcore-targets-N
  std::string slashed = base;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  const struct {
    std::string target;
    std::string landsIn;  // the folder the file is in afterwards, "" when the run fails
  } cases[] = {
      {base + "\\MyApp", base + "\\MyApp"},
      {base + "\\Dot.", base + "\\Dot"},
      {base + "\\Space ", ""},
      {base + "\\Dots..", ""},
      {base + "\\My App \\bin", ""},
      {base + "\\nul", ""},
      {"\\\\?\\" + base + "\\As is.", "\\\\?\\" + base + "\\As is."},
      {"\\\\?\\" + slashed + "/slashed", ""},
      {"\\\\.\\" + base + "/dev/./x/..", base + "\\dev"},
      {"\\\\.\\" + base + "\\Device space. ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TWindowsVolumeModel::TOptions options;
    options.currentDirectory = base;
    TWindowsVolumeModel model(options);
    const std::string modelEnd = RunInto(model, c.target);
    const std::string windowsEnd = RunInto(runtime::SystemFileSystem(), c.target);
    if (c.landsIn.empty()) {
      // The same failure, each in its own words: the model's code behind the system's text.
      ASSERT_NE(modelEnd, "");
      const std::string kPrefix = "Unable to create file \"";
      const size_t colon = modelEnd.rfind("\": ");
      uint32_t code = 0;
      for (uint32_t k : {TWindowsVolumeModel::kPathNotFound, TWindowsVolumeModel::kInvalidName,
                         TWindowsVolumeModel::kAccessDenied, TWindowsVolumeModel::kFileNotFound}) {
        if (modelEnd.substr(colon + 3) == TWindowsVolumeModel::ErrorText(k)) code = k;
      }
      ASSERT_NE(code, 0u) << modelEnd;
      EXPECT_EQ(windowsEnd, runtime::CreateFileError(
                                modelEnd.substr(kPrefix.size(), colon - kPrefix.size()), code)
                                .Message());
    } else {
      EXPECT_EQ(modelEnd, "");
      EXPECT_EQ(windowsEnd, "");
      EXPECT_TRUE(model.File(c.landsIn + "\\f")) << "the model put it elsewhere";
      EXPECT_NE(GetFileAttributesW(runtime::ToWide(c.landsIn + "\\f").c_str()),
                INVALID_FILE_ATTRIBUTES)
          << "Windows put it elsewhere";
    }
  }
}

}  // namespace
