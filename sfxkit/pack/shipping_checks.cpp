#include "sfxkit/pack/shipping_checks.h"

#include "runtime/path.h"
#include "runtime/windows_names.h"
#include "sfxkit/pack/max_path.h"
#include "sfxkit/system/display_text.h"

namespace sfxkit {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The parts of a path as Windows resolves them, lower-cased (ASCII is all the folders compared
// here need).
std::vector<std::string> ResolvedParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  const auto flush = [&](runtime::TPartPlace place) {
    if (part == "..") {
      if (parts.size() > 1) parts.pop_back();  // never above the drive
    } else if (part != ".") {
      const std::string_view name = runtime::Win32PartName(part, place);
      if (!name.empty()) parts.push_back(Lower(std::string(name)));
    }
    part.clear();
  };
  for (char c : path) {
    if (runtime::IsPathDelimiter(c)) {
      flush(runtime::TPartPlace::kInner);
    } else {
      part += c;
    }
  }
  flush(runtime::TPartPlace::kLast);
  return parts;
}

bool IsDrive(const std::string& part) {
  return part.size() == 2 && part[1] == ':' && part[0] >= 'a' && part[0] <= 'z';
}

std::string Quoted(const std::string& text) { return "\"" + DisplayText(text) + "\""; }

// A drive and its root ("C:\\...") or a share ("\\\\server\\share"): what does not depend on the
// folder or the drive the stub runs from.
bool IsFullPath(const std::string& path) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' &&
      runtime::IsPathDelimiter(path[2])) {
    return true;
  }
  return path.size() >= 3 && runtime::IsPathDelimiter(path[0]) &&
         runtime::IsPathDelimiter(path[1]) && !runtime::IsPathDelimiter(path[2]);
}

// The path below drive C: that a relative one would most likely have meant.
std::string SuggestedFullPath(const std::string& path) {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  while (!rest.empty() && runtime::IsPathDelimiter(rest[0])) rest.erase(0, 1);
  return "C:\\" + rest;
}

// What the stub meets in each part of a preset target folder that ends in a dot or a space, or
// names a device: it makes each missing folder by a path whose last part it is (which loses all
// its trailing dots and spaces, and which Windows refuses when it names a device), then opens the
// folder by the target's path, in which every part stands before a separator (and loses one
// trailing dot only). A part whose two readings differ is a folder the stub can never make; one
// that only loses a dot is made, under the shorter name.
void CheckTargetParts(const std::string& target, TShippingFindings& findings) {
  if (target.rfind("\\\\?\\", 0) == 0) return;  // taken as it is
  size_t start = 0;
  for (size_t i = 0; i <= target.size(); ++i) {
    if (i < target.size() && !runtime::IsPathDelimiter(target[i])) continue;
    const std::string part = target.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == "." || part == ".." || part.back() == ':') continue;
    const std::string_view made = runtime::Win32PartName(part, runtime::TPartPlace::kLast);
    const std::string_view opened = runtime::Win32PartName(part, runtime::TPartPlace::kInner);
    if (runtime::IsReservedDeviceName(part)) {
      findings.refusals.push_back("the target folder " + Quoted(target) + " has a part " +
                                  Quoted(part) +
                                  " that Windows takes as a device name, which the stub can make "
                                  "no folder of: it would fail with \"Path not found\" on its "
                                  "first file.");
    } else if (made != opened) {
      findings.refusals.push_back(
          "the target folder " + Quoted(target) + " has a part " + Quoted(part) +
          " ending in a dot or a space, which the stub can never make: Windows makes " +
          Quoted(std::string(made)) + " of it when it makes the folder but " +
          Quoted(std::string(opened)) +
          " when it opens it, so the stub would fail with \"Path not found\" on its first file.");
    } else if (made != part) {
      findings.warnings.push_back("the target folder " + Quoted(target) + " has a part " +
                                  Quoted(part) + " ending in a dot, which Windows drops: the " +
                                  "files go into " + Quoted(std::string(made)) + ".");
    }
  }
}

}  // namespace

std::string ProtectedFolderOf(const std::string& targetDir) {
  const std::vector<std::string> parts = ResolvedParts(targetDir);
  if (parts.empty() || !IsDrive(parts[0])) return {};
  const std::string drive(1, static_cast<char>(parts[0][0] - 'a' + 'A'));
  if (parts.size() == 1) return drive + ":\\";
  if (parts[0] != "c:") return {};
  static const char* const kProtected[] = {"Program Files", "Program Files (x86)", "Windows"};
  for (const char* folder : kProtected) {
    if (parts[1] == Lower(folder)) return "C:\\" + std::string(folder);
  }
  return {};
}

TShippingFindings CheckBeforeShipping(const payload::TMetadata& metadata, bool requireAdministrator,
                                      const std::vector<TSourceFile>& files) {
  TShippingFindings findings;
  const std::string& target = metadata.defaultTargetDir;
  if (!target.empty()) {
    CheckTargetParts(target, findings);
    const std::string folder = ProtectedFolderOf(target);
    if (!folder.empty() && !requireAdministrator) {
      const std::string where = folder.size() == 3 ? " is the drive root " + Quoted(folder)
                                                   : " lies below " + Quoted(folder);
      findings.warnings.push_back(
          "the target folder " + Quoted(target) + where +
          ", where a normal user cannot write: without --require-admin the stub fails with "
          "\"Access denied\" on its first file.");
    }
    // One that holds "%" gets the warning below, which is what the user must hear first.
    if (!IsFullPath(target) && target.find('%') == std::string::npos) {
      findings.warnings.push_back(
          "the target folder " + Quoted(target) +
          " is not a full path, so where the files land depends on the folder the file is "
          "started from (often the user's Downloads folder); give one such as " +
          Quoted(SuggestedFullPath(target)) + ".");
    }
    if (target.find('%') != std::string::npos) {
      findings.warnings.push_back("the target folder " + Quoted(target) +
                                  " holds \"%\", which the stub takes literally: it expands no "
                                  "environment variables.");
    }
    for (const TSourceFile& file : files) {
      const std::string path = StubEntryPath(target, file.name);
      const std::string folder = runtime::ExtractFilePath(path);
      const std::string folderPath = folder.substr(0, folder.size() - 1);
      if (FilePathTooLong(path)) {
        findings.refusals.push_back(
            "cannot pack " + Quoted(file.name) + ": below the target folder its path " +
            Quoted(path) + " is " + std::to_string(WindowsPathLength(path)) +
            " characters long, and Windows refuses paths of " + std::to_string(kMaxPath) +
            " or more to the stub, which is not long-path aware.");
      } else if (!folder.empty() && DirectoryPathTooLong(folderPath)) {
        findings.refusals.push_back("cannot pack " + Quoted(file.name) +
                                    ": below the target folder its folder " + Quoted(folderPath) +
                                    " is " + std::to_string(WindowsPathLength(folderPath)) +
                                    " characters long, and Windows creates no folder of " +
                                    std::to_string(runtime::kMaxDirectoryPath + 1) +
                                    " or more for the stub, which is not long-path "
                                    "aware.");
      }
    }
    return findings;
  }
  // The shortest folder a user can choose is a drive root such as "C:\".
  constexpr size_t kShortestFolder = 3;
  size_t longNames = 0;
  for (const TSourceFile& file : files) {
    const size_t length = WindowsPathLength(file.name);
    if (kShortestFolder + length >= kMaxPath) {
      findings.refusals.push_back(
          "cannot pack " + Quoted(file.name) + ": its name is " + std::to_string(length) +
          " characters long, so its path reaches " + std::to_string(kMaxPath) +
          " characters below any folder, and the stub is not long-path "
          "aware.");
      continue;
    }
    if (length <= kLongNameWarningLength) continue;
    if (++longNames > kMaxLongNamesShown) continue;
    findings.warnings.push_back("the name " + Quoted(file.name) + " is " + std::to_string(length) +
                                " characters long: below a chosen folder of " +
                                std::to_string(kMaxPath - 1 - length) +
                                " characters or more its path reaches " + std::to_string(kMaxPath) +
                                ", which the stub, not being long-path aware, cannot write.");
  }
  if (longNames > kMaxLongNamesShown) {
    findings.warnings.push_back(std::to_string(longNames - kMaxLongNamesShown) +
                                " more names are longer than " +
                                std::to_string(kLongNameWarningLength) + " characters.");
  }
  return findings;
}

}  // namespace sfxkit
