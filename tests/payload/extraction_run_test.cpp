// The extraction run over the in-memory model of a Windows volume: what a target folder that
// someone prepared can make of it.
#include "payload/extraction_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payload/run_host.h"
#include "runtime/exceptions.h"
#include "runtime/memory_stream.h"
#include "sfxkit/file_systems/windows_volume_model.h"
#include "tests/support/layout_builder.h"

namespace {

using sfxkit::TWindowsVolumeModel;
using testsupport::TBytes;
using testsupport::TLayoutBuilder;

const TBytes kStub = testsupport::ToBytes("MZ stand-in");

TWindowsVolumeModel::TOptions KeepContents() {
  TWindowsVolumeModel::TOptions options;
  options.keepContents = true;
  return options;
}

// Runs over a payload into model; "" for a normal end, else "<class>: <message>".
std::string RunInto(TWindowsVolumeModel& model, const TBytes& file, int* files = nullptr) {
  payload::TWindowlessHost host;
  runtime::TMemoryStream exe(file);
  try {
    payload::TRunResult result = payload::RunExtraction(host, exe, model);
    if (files) *files = result.fileCount;
  } catch (const runtime::Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "";
}

std::string Refusal(const std::string& path) {
  return "EFCreateError: Unable to create file \"" + path +
         "\": " + TWindowsVolumeModel::ErrorText(TWindowsVolumeModel::kCannotAccessFile);
}

TEST(ExtractionRunModelTest, LinksBelowTheTargetAreNeverEnteredAndFileLinksAreReplaced) {
  struct TCase {
    const char* name;
    std::function<void(TWindowsVolumeModel&)> prepare;
    std::vector<std::string> entries;
    std::string failure;              // "" when the run completes
    std::vector<std::string> landed;  // where the files the run wrote are, in path order
  };
  const std::string T = "C:\\ProgramData\\App";
  const TCase cases[] = {
      {"a junction right below the target",
       [&](TWindowsVolumeModel& m) { m.AddDirectoryLink(T + "\\link", "C:\\Elsewhere"); },
       {"ok.txt", "link/x.txt"},
       Refusal(T + "\\link\\x.txt"),
       {T + "\\ok.txt"}},
      {"a junction deeper down, in another case",
       [&](TWindowsVolumeModel& m) {
         m.AddDirectory(T + "\\a");
         m.AddDirectoryLink(T + "\\a\\b", "C:\\Elsewhere");
       },
       {"A/one.txt", "a/B/two.txt"},
       Refusal(T + "\\a\\B\\two.txt"),
       {T + "\\a\\one.txt"}},
      {"a file link, a dangling one and a hard link in the files' places",
       [&](TWindowsVolumeModel& m) {
         m.AddFileLink(T + "\\f.txt", "C:\\Elsewhere\\victim.txt");
         m.AddFileLink(T + "\\new.txt", "C:\\Elsewhere\\new.txt");
         m.AddHardLink(T + "\\hard.txt", "C:\\Elsewhere\\victim.txt");
       },
       {"sub/x.txt", "F.TXT", "new.txt", "hard.txt"},
       "",
       {T + "\\f.txt", T + "\\hard.txt", T + "\\new.txt", T + "\\sub\\x.txt"}},
      {"the target folder itself is the user's choice, link or not",
       [&](TWindowsVolumeModel& m) { m.AddDirectoryLink("C:\\ProgramData", "C:\\Elsewhere"); },
       {"in.txt"},
       "",
       {"C:\\Elsewhere\\App\\in.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWindowsVolumeModel model(KeepContents());
    model.AddFile("C:\\Elsewhere\\victim.txt", {'o', 'l', 'd'});
    c.prepare(model);
    TLayoutBuilder b;
    b.Metadata("", 0, "", T);
    for (const std::string& name : c.entries) b.Entry(name, "new");
    EXPECT_EQ(RunInto(model, b.Build(kStub)), c.failure);
    std::vector<std::string> landed;
    for (const auto& f : model.Files()) {
      if (f.createdByRun) landed.push_back(f.path);
    }
    EXPECT_EQ(landed, c.landed);
    EXPECT_EQ(model.File("C:\\Elsewhere\\victim.txt")->bytes,
              (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

// Someone renames the folder the files go into once the first has appeared, and puts a junction
// to elsewhere in its place: the later files go into the folder that was opened.
TEST(ExtractionRunModelTest, AFolderSwappedDuringTheRunRedirectsNothing) {
  struct TSwappingHost : payload::TWindowlessHost {
    TWindowsVolumeModel* model = nullptr;
    void EntryWritten(const payload::TEntryHeader&, const std::string&, int64_t) override {
      if (!model) return;
      model->Move("C:\\T\\sub", "C:\\T\\sub.old");
      model->AddDirectoryLink("C:\\T\\sub", "C:\\Elsewhere");
      model = nullptr;
    }
  };
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\T");
  for (const char* name : {"sub/a0.bin", "sub/a1.bin", "sub/deeper/a2.bin", "top.bin"}) {
    b.Entry(name, name);
  }
  TWindowsVolumeModel model(KeepContents());
  model.AddDirectory("C:\\Elsewhere");
  TSwappingHost host;
  host.model = &model;
  runtime::TMemoryStream exe(b.Build(kStub));
  EXPECT_EQ(payload::RunExtraction(host, exe, model).fileCount, 4);
  std::vector<std::string> paths;
  for (const auto& f : model.Files()) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\T\\sub.old\\a0.bin", "C:\\T\\sub.old\\a1.bin",
                                             "C:\\T\\sub.old\\deeper\\a2.bin", "C:\\T\\top.bin"}));
}

TEST(ExtractionRunModelTest, APathTooLongForWindowsFailsAsItWouldThere) {
  const std::string target = "C:\\" + std::string(230, 't');
  TLayoutBuilder b;
  b.Metadata("", 0, "", target);
  b.Entry(std::string(25, 'a'), "fits: 259 characters");
  b.Entry(std::string(26, 'b'), "one too many");
  TWindowsVolumeModel model;
  int files = 0;
  EXPECT_EQ(RunInto(model, b.Build(kStub), &files),
            "EFCreateError: Unable to create file \"" + target + "\\" + std::string(26, 'b') +
                "\": " + TWindowsVolumeModel::ErrorText(TWindowsVolumeModel::kPathNotFound));
  EXPECT_EQ(model.Files().size(), 1u);
}

TEST(ExtractionRunModelTest, AStreamCutShortAtItsRecordStillMeetsItsEnd) {
  // A stream that ends before UnpackedSize with a sound check value: written shorter, counted.
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\T");
  b.EntryPacked("short.txt", 100, testsupport::ZlibCompress("abc"));
  b.EntryPacked("exact.txt", 3, testsupport::ZlibCompress("xyz"));
  TWindowsVolumeModel model(KeepContents());
  int files = 0;
  EXPECT_EQ(RunInto(model, b.Build(kStub), &files), "");
  EXPECT_EQ(files, 2);
  EXPECT_EQ(model.File("C:\\T\\short.txt")->size, 3);
  EXPECT_EQ(model.File("C:\\T\\exact.txt")->size, 3);
}

}  // namespace
