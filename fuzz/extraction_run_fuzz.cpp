// libFuzzer target: the whole extraction run, as the stub does it, over bytes in memory and into
// the in-memory model of a Windows volume whose target folder someone prepared with a junction,
// a file link and a hard link that lead elsewhere, and in which, once the first file is written,
// someone swaps that file's folder for a junction to elsewhere; with the stub's shortcut and
// launch steps over the model's shell. Whatever the bytes, the run ends normally or with one of
// its exceptions, writes nothing outside the target folder (or where the swapped folder was moved
// to), opens no device, leaves what the links lead to as it was, puts every shortcut right into
// its special folder and links and starts nothing outside the target.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/extraction_run.h"
#include "payload/shell_steps.h"
#include "runtime/exceptions.h"
#include "runtime/memory_stream.h"
#include "runtime/path.h"
#include "sfxkit/file_systems/windows_shell_model.h"
#include "sfxkit/file_systems/windows_volume_model.h"

namespace {

constexpr const char* kTarget = "C:\\Users\\User\\App\\";
constexpr const char* kElsewhere = "C:\\Elsewhere";

class TFuzzHost : public payload::TWindowlessShellHost {
 public:
  TFuzzHost(sfxkit::TWindowsShellModel& shell, sfxkit::TWindowsVolumeModel& model)
      : payload::TWindowlessShellHost(shell), model_(model) {}
  std::string ChooseTargetDir() override { __builtin_trap(); }  // the target is preset

  // After the first file, its folder is renamed and a junction to elsewhere put in its place.
  void EntryWritten(const payload::TEntryHeader&, const std::string& entryPath, int64_t) override {
    if (!movedTo.empty()) return;
    std::string folder = runtime::ExtractFilePath(entryPath);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    std::optional<std::string> full = model_.FullPath(folder);
    if (!full) return;
    try {
      model_.Move(*full, *full + ".swapped");
      model_.AddDirectoryLink(*full, kElsewhere);
      movedTo = *full + ".swapped\\";
    } catch (const runtime::Exception&) {
      // A name taken already: no swap this time.
    }
  }

  std::string movedTo;  // with a trailing "\"; empty until the swap

 private:
  sfxkit::TWindowsVolumeModel& model_;
};

bool Below(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    char a = path[i], b = folder[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfxkit::TWindowsVolumeModel model;
  model.AddFile(std::string(kElsewhere) + "\\victim.txt", {'v'});
  model.AddDirectoryLink(std::string(kTarget) + "link", kElsewhere);
  model.AddFileLink(std::string(kTarget) + "f.txt", std::string(kElsewhere) + "\\victim.txt");
  model.AddHardLink(std::string(kTarget) + "h.txt", std::string(kElsewhere) + "\\victim.txt");
  runtime::TMemoryStream exe(std::vector<uint8_t>(data, data + size));
  sfxkit::TWindowsShellModel shell(model);
  TFuzzHost host(shell, model);
  try {
    payload::RunExtraction(host, exe, model, kTarget);
  } catch (const runtime::Exception&) {
    // Read errors, corrupt data and refused files are expected outcomes for arbitrary bytes.
  }
  const auto inside = [&](const std::string& path) {
    return Below(path, kTarget) || (!host.movedTo.empty() && Below(path, host.movedTo));
  };
  for (const auto& file : model.Files()) {
    if (file.createdByRun && !inside(file.path)) __builtin_trap();
  }
  for (const std::string& dir : model.CreatedDirectories()) {
    if (!inside(dir)) __builtin_trap();
  }
  if (!shell.OpenedDevices().empty()) __builtin_trap();
  auto victim = model.File(std::string(kElsewhere) + "\\victim.txt");
  if (!victim || victim->size != 1 || victim->createdByRun) __builtin_trap();
  // A name that is not a valid path reaches nothing on Windows either.
  auto outsideTarget = [&](const std::string& path) {
    std::optional<std::string> full = model.FullPath(path);
    return full && !Below(*full, kTarget);
  };
  for (const payload::TShellLink& link : shell.Links()) {
    std::string folder = runtime::ExtractFilePath(link.linkFilePath);
    if (folder != sfxkit::kTypicalDesktopDir && folder != sfxkit::kTypicalProgramsDir) {
      __builtin_trap();
    }
    if (outsideTarget(link.targetPath)) __builtin_trap();
  }
  for (const std::string& file : shell.OpenedFiles()) {
    if (outsideTarget(file)) __builtin_trap();
  }
  return 0;
}
