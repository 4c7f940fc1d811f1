#include "sfxkit/archive/archive_verify.h"

#include <map>
#include <new>
#include <optional>
#include <set>

#include "payload/extraction_run.h"
#include "payload/shell_steps.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/path.h"
#include "runtime/utf.h"
#include "sfxkit/file_systems/windows_case.h"
#include "sfxkit/file_systems/windows_shell_model.h"
#include "sfxkit/file_systems/windows_volume_model.h"
#include "sfxkit/pack/name_rules.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

std::string Quote(std::string_view text) { return "\"" + DisplayText(text) + "\""; }

// The stub's host, as far as verify needs one: it answers the folder chooser with a typical
// folder, runs the stub's own shell steps over the model, and turns what it is told of the
// entries and the steps into problems.
class TVerifyHost : public payload::TWindowlessShellHost {
 public:
  TVerifyHost(sfxkit::TWindowsVolumeModel& model, sfxkit::TWindowsShellModel& shell,
              TVerifyReport& report,
              const std::function<void(const std::string&, int64_t)>& onEntry)
      : payload::TWindowlessShellHost(shell), model_(model), report_(report), onEntry_(onEntry) {}

  std::string ChooseTargetDir() override {
    report_.targetChosen = true;
    return kTypicalChosenDir;
  }
  void MetadataRead(const payload::TMetadata& metadata) override { metadata_ = metadata; }
  void TargetSettled(const std::string& targetDir) override {
    report_.targetDir = targetDir;
    report_.targetFullPath = model_.FullPath(targetDir).value_or("");
  }
  void EntriesEnded(const payload::TEntriesEndInfo& end) override {
    if (std::string sentence = EntriesEndSentence(end); !sentence.empty()) Problem(sentence);
  }

  void ShortcutEnded(const payload::TShortcutOutcome& outcome) override {
    // Both shortcuts of a run share their name and their target; what differs is said once for
    // each, what they share once for both.
    switch (outcome.result) {
      case payload::TShortcutResult::kNameRefused:
        if (outcome.nameRefusal == payload::TNameRefusal::kTooLong &&
            payload::WhyShortcutNameRefused(outcome.link.description) ==
                payload::TNameRefusal::kNone) {
          ProblemOnce("the shortcut file " + Quote(outcome.link.linkFilePath) +
                      " would be longer than Windows allows the stub (which is not long-path "
                      "aware), so the stub makes no shortcut there and logs a warning");
        } else {
          ProblemOnce("the shortcut name " + Quote(outcome.link.description) + " " +
                      RefusalPhrase(outcome.nameRefusal) +
                      ", so the stub makes no shortcut and logs a warning");
        }
        break;
      case payload::TShortcutResult::kRunTargetRefused:
        RunTargetRefused("makes no shortcut to it");
        break;
      case payload::TShortcutResult::kMade:
      case payload::TShortcutResult::kNotWritten:
        if (!model_.FileExists(outcome.link.targetPath)) {
          ProblemOnce("the shortcuts point to " + Quote(metadata_.runTarget) +
                      ", which is not among the extracted files");
        }
        break;
    }
  }

  void LaunchEnded(const payload::TLaunchOutcome& outcome) override {
    if (outcome.result == payload::TLaunchResult::kRefused) {
      RunTargetRefused("starts nothing");
    } else if (outcome.result == payload::TLaunchResult::kMissing) {
      Problem("the program to run " + Quote(metadata_.runTarget) +
              " is not among the extracted files, so the stub only logs a warning and starts "
              "nothing");
    }
  }

  void EntryStarted(const payload::TEntryHeader& entry, const std::string&) override {
    current_ = entry;
    if (!runtime::IsValidUtf8(entry.storedName)) {
      Problem(What(entry) +
              ": its name is not valid UTF-8, so the file is created with "
              "U+FFFD in place of the bad bytes");
    }
    if (entry.unpackedSize < 0) {
      Problem(What(entry) + ": its unpacked size is negative (" +
              std::to_string(entry.unpackedSize) + ")");
    }
  }

  void EntryWritten(const payload::TEntryHeader& entry, const std::string& entryPath,
                    int64_t written) override {
    current_.reset();
    ++report_.files;
    report_.bytes += written;
    if (onEntry_) onEntry_(entry.storedName, written);
    if (written < entry.unpackedSize) {
      Problem(What(entry) + ": its data inflates to " + std::to_string(written) +
              " bytes, but its record says " + std::to_string(entry.unpackedSize) +
              ", so the file is shorter");
    }
    std::optional<std::string> full = model_.FullPath(entryPath);
    if (!full) return;
    std::string key = runtime::Utf16ToUtf8(sfxkit::UpcaseName(runtime::Utf8ToUtf16(*full)));
    auto [it, fresh] = written_.emplace(key, entry.storedName);
    if (!fresh) {
      Problem(What(entry) + ": it is the same file on Windows as " + Quote(it->second) +
              ", which it replaces");
      it->second = entry.storedName;
    }
  }

  // The entry being extracted when the run failed, if any.
  const std::optional<payload::TEntryHeader>& Current() const { return current_; }

  static std::string What(const payload::TEntryHeader& entry) {
    return "the entry " + Quote(entry.storedName) + " at offset " +
           std::to_string(entry.recordOffset);
  }

  void Problem(const std::string& sentence) { report_.problems.push_back(sentence + "."); }
  void ProblemOnce(const std::string& sentence) {
    if (said_.insert(sentence).second) Problem(sentence);
  }

 private:
  // Said by the first step that meets the refused name, with what that step does about it.
  void RunTargetRefused(const char* consequence) {
    if (runTargetRefusedSaid_) return;
    runTargetRefusedSaid_ = true;
    Problem("the program to run " + Quote(metadata_.runTarget) +
            " is a name the stub refuses (it would land outside the target folder or is no "
            "plain file name), so the stub " +
            consequence);
  }

  sfxkit::TWindowsVolumeModel& model_;
  TVerifyReport& report_;
  const std::function<void(const std::string&, int64_t)>& onEntry_;
  payload::TMetadata metadata_;
  std::optional<payload::TEntryHeader> current_;
  std::map<std::string, std::string> written_;  // full path in capitals -> stored name
  std::set<std::string> said_;
  bool runTargetRefusedSaid_ = false;
};

// What the failure means for the user, after the stub's own class and message.
std::string Explanation(const runtime::Exception& e, bool inEntry,
                        const sfxkit::TWindowsVolumeModel& model) {
  std::string name = e.ClassName();
  // A name refused as the short name of another entry: both are told.
  if (name == "EFCreateError" && !model.AliasRefusals().empty()) {
    const auto& alias = model.AliasRefusals().back();
    if (e.Message().find(alias.path) != std::string::npos) {
      return "on Windows " + Quote(runtime::ExtractFileName(alias.path)) +
             " is the short name of " + Quote(alias.longName) + ", which it would replace";
    }
  }
  if (name == "EReadError") {
    return inEntry ? "the file ends inside its packed data" : "the file ends inside a field";
  }
  if (name == "Edecompressionerror") return "its packed data do not inflate as its record says";
  if (name == "EWriteError") return "the file cannot be written in full";
  return {};
}

}  // namespace

TVerifyReport VerifyArchive(const fs::path& file,
                            const std::function<void(const std::string&, int64_t)>& onEntry) {
  sfxkit::TWindowsVolumeModel::TOptions options;
  options.currentDirectory = kTypicalStartDir;
  sfxkit::TWindowsVolumeModel model(options);
  return VerifyArchive(file, model, onEntry);
}

TVerifyReport VerifyArchive(const fs::path& file, TWindowsVolumeModel& model,
                            const std::function<void(const std::string&, int64_t)>& onEntry) {
  runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  TVerifyReport report;
  report.signature = FindSignature(source);
  sfxkit::TWindowsShellModel shell(model);
  TVerifyHost host(model, shell, report, onEntry);
  try {
    payload::TRunResult result = payload::RunExtraction(host, source, model);
    switch (result.end) {
      case payload::TRunEnd::kInvalidFile:
        host.Problem(NotSelfExtractingSentence(file, report.signature) +
                     "; the stub says so and extracts nothing");
        break;
      case payload::TRunEnd::kNoMetadata: {
        payload::TPayloadReader reader(source);
        reader.ReadTrailer();
        host.Problem(NoMetadataSentence(file, reader.MetadataOffset()) +
                     "; the stub says so and extracts nothing");
        break;
      }
      case payload::TRunEnd::kCancelled:
      case payload::TRunEnd::kCompleted:
        break;
    }
  } catch (const runtime::Exception& e) {
    const auto& entry = host.Current();
    std::string where = entry ? TVerifyHost::What(*entry) + ": " : "";
    std::string why = Explanation(e, entry.has_value(), model);
    host.Problem(where + "the stub stops with the error " + Quote(e.Message()) +
                 (why.empty() ? "" : " (" + why + ")"));
  } catch (const std::bad_alloc&) {
    host.Problem("the stub runs out of memory reading the file");
  }
  return report;
}

}  // namespace sfxkit
