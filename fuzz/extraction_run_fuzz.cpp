// libFuzzer target: the whole extraction run, as the stub does it, over bytes in memory and into
// the in-memory model of a Windows volume whose target folder someone prepared with a junction
// and a file link that lead elsewhere, with the stub's shortcut and launch steps over the model's
// shell. Whatever the bytes, the run ends normally or with one of its exceptions, writes nothing
// outside the target folder, opens no device, leaves what the links lead to as it was, puts every
// shortcut right into its special folder and links and starts nothing outside the target.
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
  using payload::TWindowlessShellHost::TWindowlessShellHost;
  std::string ChooseTargetDir() override { __builtin_trap(); }  // the target is preset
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
  runtime::TMemoryStream exe(std::vector<uint8_t>(data, data + size));
  sfxkit::TWindowsShellModel shell(model);
  TFuzzHost host(shell);
  try {
    payload::RunExtraction(host, exe, model, kTarget);
  } catch (const runtime::Exception&) {
    // Read errors, corrupt data and refused files are expected outcomes for arbitrary bytes.
  }
  for (const auto& file : model.Files()) {
    if (file.createdByRun && !Below(file.path, kTarget)) __builtin_trap();
  }
  for (const std::string& dir : model.CreatedDirectories()) {
    if (!Below(dir, kTarget)) __builtin_trap();
  }
  if (!model.OpenedDevices().empty()) __builtin_trap();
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
