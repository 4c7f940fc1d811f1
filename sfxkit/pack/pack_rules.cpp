#include "sfxkit/pack/pack_rules.h"

#include <algorithm>
#include <map>

#include "runtime/path.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"
#include "sfxkit/file_systems/windows_short_names.h"
#include "sfxkit/pack/name_rules.h"
#include "sfxkit/system/display_text.h"

namespace sfxkit {

std::string WhyOptionsRefused(const payload::TMetadata& metadata) {
  if (metadata.runTarget.empty() && metadata.options != 0) {
    return "--run-after, --desktop-shortcut and --start-menu-shortcut need --run PATH";
  }
  if (metadata.runTarget.empty() && !metadata.shortcutName.empty()) {
    return "--shortcut-name needs --run PATH and a shortcut option";
  }
  return {};
}

std::vector<std::string> CheckNameCollisions(const std::vector<TSourceFile>& files) {
  std::vector<std::string> refusals;
  std::map<std::string, const TSourceFile*> byKey;
  for (const TSourceFile& file : files) {
    auto [it, fresh] = byKey.emplace(CollisionKey(file.name), &file);
    if (fresh) continue;
    const TSourceFile& first = *it->second;
    if (first.name == file.name) {
      refusals.push_back("cannot pack " + Quoted(file.path) + ": " + Quoted(first.path) +
                         " is stored under the same name \"" + DisplayText(file.name) + "\".");
    } else {
      refusals.push_back("cannot pack " + Quoted(file.path) + ": its name \"" +
                         DisplayText(file.name) + "\" and \"" + DisplayText(first.name) +
                         "\" differ only in letter case, which Windows does not tell apart.");
    }
  }
  // A file where another entry needs a folder ("a" and "a/b", or "A" and "a/b"): on Windows the
  // second cannot be created.
  for (const TSourceFile& file : files) {
    for (size_t slash = file.name.find('/'); slash != std::string::npos;
         slash = file.name.find('/', slash + 1)) {
      auto it = byKey.find(CollisionKey(file.name.substr(0, slash)));
      if (it == byKey.end()) continue;
      refusals.push_back("cannot pack " + Quoted(file.path) + ": its name \"" +
                         DisplayText(file.name) + "\" needs a folder \"" +
                         DisplayText(file.name.substr(0, slash)) + "\" where \"" +
                         DisplayText(it->second->name) +
                         "\" is a file (Windows does not tell letter case apart).");
      break;
    }
  }
  // A name of 8.3 form with "~" beside an entry whose short name it may be ("ABCDEF~1.TXT" beside
  // "ABCDEFGHIJ.txt"): on Windows it reaches that entry, and the stub refuses it.
  std::map<std::string, std::vector<std::string>> partsIn;  // folder's key -> names in it
  for (const TSourceFile& file : files) {
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = file.name.find('/', start);
      std::vector<std::string>& names = partsIn[CollisionKey(file.name.substr(0, start))];
      std::string part = file.name.substr(start, end == std::string::npos ? end : end - start);
      if (std::find(names.begin(), names.end(), part) == names.end()) names.push_back(part);
    }
  }
  for (const TSourceFile& file : files) {
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = file.name.find('/', start);
      const std::string part =
          file.name.substr(start, end == std::string::npos ? end : end - start);
      const std::u16string wide = runtime::Utf8ToUtf16(part);
      if (!LooksLikeShortName(wide)) continue;
      const std::vector<std::string>& names = partsIn[CollisionKey(file.name.substr(0, start))];
      auto other = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return MayBeShortNameOf(wide, runtime::Utf8ToUtf16(name));
      });
      if (other == names.end()) continue;
      refusals.push_back("cannot pack " + Quoted(file.path) + ": its name \"" +
                         DisplayText(file.name) + "\" has a part \"" + DisplayText(part) +
                         "\" that may be the short (8.3) name Windows gives \"" +
                         DisplayText(*other) +
                         "\" beside it, so the stub would refuse it rather than overwrite that.");
      break;
    }
  }
  return refusals;
}

std::vector<std::string> CheckMetadata(const payload::TMetadata& metadata,
                                       const std::vector<TSourceFile>& files) {
  std::vector<std::string> refusals;
  const auto checkText = [&](const std::string& text, const char* what) {
    if (!runtime::IsValidUtf8(text)) {
      refusals.push_back(std::string("the ") + what + " \"" + DisplayText(text) +
                         "\" is not valid UTF-8.");
      return false;
    }
    for (char c : text) {
      if (runtime::IsControlCharacter(c)) {
        refusals.push_back(std::string("the ") + what + " \"" + DisplayText(text) +
                           "\" holds a control character.");
        return false;
      }
    }
    return true;
  };
  if (!metadata.runTarget.empty() && checkText(metadata.runTarget, "program to run")) {
    std::string key = CollisionKey(metadata.runTarget);
    bool found = std::any_of(files.begin(), files.end(),
                             [&](const TSourceFile& f) { return CollisionKey(f.name) == key; });
    if (!found) {
      std::string sentence = "the program to run \"" + DisplayText(metadata.runTarget) +
                             "\" is not among the packed files";
      const TSourceFile* nearest = nullptr;
      size_t best = 0;
      for (const TSourceFile& f : files) {
        size_t d = EditDistance(key, CollisionKey(f.name));
        if (!nearest || d < best) nearest = &f, best = d;
      }
      if (nearest)
        sentence += "; did you mean \"" + DisplayText(nearest->name) + "\"?";
      else
        sentence += ".";
      refusals.push_back(sentence);
    }
  }
  if (!metadata.shortcutName.empty() && checkText(metadata.shortcutName, "shortcut name")) {
    std::string why = WhyPartRefused(metadata.shortcutName);
    if (metadata.shortcutName.find('/') != std::string::npos ||
        metadata.shortcutName.find('\\') != std::string::npos) {
      why = "holds a folder separator, and the stub creates no folder for it";
    }
    // What the stub's own rule refuses beyond that (room for ".lnk").
    if (why.empty()) why = RefusalPhrase(payload::WhyShortcutNameRefused(metadata.shortcutName));
    if (!why.empty()) {
      refusals.push_back("the shortcut name \"" + DisplayText(metadata.shortcutName) + "\" " + why +
                         ".");
    }
  }
  // Without a name of its own a shortcut is named after the program's file.
  if (metadata.shortcutName.empty() &&
      (metadata.options & (payload::OPT_DESKTOP_SHORTCUT | payload::OPT_STARTMENU_SHORTCUT)) != 0 &&
      !metadata.runTarget.empty()) {
    const std::string name = runtime::ExtractFileName(metadata.runTarget);
    if (payload::WhyShortcutNameRefused(name) == payload::TNameRefusal::kTooLong) {
      refusals.push_back("the program's file name \"" + DisplayText(name) +
                         "\" is too long to name a shortcut (with \".lnk\") on Windows; give "
                         "--shortcut-name.");
    }
  }
  if (!metadata.defaultTargetDir.empty() && checkText(metadata.defaultTargetDir, "target folder")) {
    for (char c : runtime::kInvalidNameCharacters) {
      // A path holds ":" after its drive.
      if (c != ':' && metadata.defaultTargetDir.find(c) != std::string::npos) {
        refusals.push_back("the target folder \"" + metadata.defaultTargetDir + "\" holds \"" +
                           std::string(1, c) + "\", which Windows does not allow in a path.");
        break;
      }
    }
  }
  return refusals;
}

}  // namespace sfxkit
