#include "sfxkit/pack/source_scan.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/pack/name_rules.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/error_text.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

// True when path (canonical) is folder (canonical) or lies below it.
bool IsInside(const fs::path& path, const fs::path& folder) {
  fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

class TScanner {
 public:
  TScanner(TScanResult& result, const TScanOptions& options)
      : result_(result),
        followOutsideLinks_(options.followOutsideLinks),
        exclude_(options.exclude && !options.exclude->Empty() ? options.exclude : nullptr),
        list_(options.fileList) {
    std::error_code ec;
    const fs::file_status output = fs::status(options.output, ec);
    if (!options.output.empty() && fs::is_regular_file(output)) {
      output_ = options.output;
      outputSize_ = static_cast<int64_t>(fs::file_size(output_, ec));
      if (ec) outputSize_ = -1;
    } else if (!options.output.empty() && fs::exists(output)) {
      outputNode_ = options.output;
    }
    for (const fs::path& p : options.skip) {
      if (fs::is_regular_file(p, ec))
        skip_.push_back({p, static_cast<int64_t>(fs::file_size(p, ec))});
    }
    if (exclude_) hits_.assign(exclude_->Texts().size(), 0);
  }

  void AddSource(const fs::path& source, const std::string& under) {
    const std::string prefix = under.empty() ? std::string() : under + "/";
    underLength_ = prefix.size();
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (ec && status.type() != fs::file_type::not_found) {
      Refuse(source, "cannot be looked at (" + ErrorCodeText(ec) + ")");
      return;
    }
    if (!fs::exists(status)) {
      if (fs::is_symlink(fs::symlink_status(source, ec))) {
        Refuse(source, "is a symbolic link to nothing");
      } else {
        result_.refusals.push_back("cannot pack " + Quoted(source) + ": " + kNoSuchFileText + ".");
      }
      return;
    }
    if (fs::is_directory(status)) {
      source_ = source;
      root_ = FinalPath(source, ec);
      std::vector<fs::path> ancestors;
      const bool taken = !list_ || list_->Select("") == TFileList::TSelect::kTake;
      if (list_ && taken) found_.insert("");
      if (Walk(source, prefix, ancestors, taken) == 0) {
        result_.warnings.push_back("the folder " + Quoted(source) + " holds no files to store.");
      }
      return;
    }
    if (list_) {
      Refuse(source,
             "is no folder, but with --files-from every SOURCE is a folder that the list's paths "
             "are relative to");
      return;
    }
    const std::string name = PathToUtf8(source.filename());
    if (Excluded(name, name, false)) return;
    AddFile(source, prefix + name, status);
  }

  // Sentences about the patterns and the list, once every source is scanned.
  void Finish() {
    const bool folderLeftOut =
        std::any_of(result_.excluded.begin(), result_.excluded.end(),
                    [](const TLeftOut& left) { return left.name.back() == '/'; });
    for (size_t i = 0; i < hits_.size(); ++i) {
      if (hits_[i] > 0) continue;
      const std::string& text = exclude_->Texts()[i];
      result_.warnings.push_back(
          "the pattern \"" + DisplayText(text) + "\" of --exclude matches nothing in the sources" +
          (text[0] == '!' && folderLeftOut
               ? " (what lies in a folder that is left out cannot be taken back)."
               : "."));
    }
    if (exclude_ && result_.files.empty() && !result_.excluded.empty()) {
      result_.warnings.push_back("--exclude leaves out every file of the sources.");
    }
    if (!list_) return;
    for (const std::string& path : list_->Paths()) {
      if (found_.count(path)) continue;
      result_.refusals.push_back("cannot pack \"" + DisplayText(path) +
                                 "\", which --files-from names: it is in none of the SOURCE "
                                 "folders.");
    }
  }

  // The outermost folders below the sources that hold no file at any depth.
  const std::vector<fs::path>& EmptyFolders() const { return empties_; }

 private:
  void Refuse(const fs::path& path, const std::string& why) {
    result_.refusals.push_back("cannot pack " + Quoted(path) + ": it " + why + ".");
  }

  // True (and what left it out noted) when the patterns leave out the file or folder at
  // relative (to its SOURCE), which would be stored under name.
  bool Excluded(const std::string& relative, const std::string& name, bool isFolder) {
    if (!exclude_) return false;
    const TExcludePatterns::TDecision decision = exclude_->Decide(relative, isFolder, &hits_);
    if (!decision.excluded) return false;
    result_.excluded.push_back({isFolder ? name + "/" : name, decision.pattern});
    return true;
  }

  // The output itself, compared by size first: most files differ from it there already.
  bool IsOutput(const fs::path& path, int64_t size) {
    if (output_.empty() || size != outputSize_) return false;
    return SameFile(path, output_);
  }

  void AddFile(const fs::path& path, const std::string& name, const fs::file_status& status) {
    if (!fs::is_regular_file(status)) {
      // A FIFO or device the output is written through is no file to pack, nor one to refuse.
      if (!outputNode_.empty() && SameFile(path, outputNode_)) return;
      Refuse(path, "is not a regular file");
      return;
    }
    std::string why = WhyNameRefused(name);
    if (!why.empty()) {
      result_.refusals.push_back("cannot pack " + Quoted(path) + ": its name " + why + ".");
      return;
    }
    try {
      TSourceFile file = DescribeSourceFile(path, name);
      if (IsOutput(path, file.size)) {
        if (result_.outputMet.empty()) result_.outputMet = path;
        return;
      }
      for (const auto& [skipped, size] : skip_) {
        if (file.size == size && SameFile(path, skipped)) return;
      }
      result_.files.push_back(std::move(file));
    } catch (const std::runtime_error& e) {
      result_.refusals.push_back(std::string(e.what()) + ".");
    }
  }

  // For a symbolic link met in the walk: false (and the refusal said) when it leads nowhere, or
  // out of the source folder without followOutsideLinks.
  bool MayFollow(const fs::path& link) {
    std::error_code ec;
    fs::path target = FinalPath(link, ec);
    if (ec) {
      fs::path to = fs::read_symlink(link, ec);
      Refuse(link, "is a symbolic link to nothing" +
                       (to.empty() ? std::string() : " (" + Quoted(to) + " does not exist)"));
      return false;
    }
    if (followOutsideLinks_ || root_.empty() || IsInside(target, root_)) return true;
    Refuse(link, "is a symbolic link to " + Quoted(target) + ", outside the folder " +
                     Quoted(source_) + " (--follow-outside-links packs what it points to)");
    return false;
  }

  // True when the file list or the patterns leave out the child met at path (of type, as lstat
  // sees it), stored under name; what they leave out is not looked at any further. taken: the
  // list takes all of the child's folder; it is set when the list names the child itself.
  bool LeftOut(const fs::path& path, fs::file_type type, const std::string& name, bool& taken) {
    std::error_code ec;
    const bool isFolder = type == fs::file_type::directory ||
                          (type == fs::file_type::symlink && fs::is_directory(path, ec));
    // The patterns and the list speak of paths relative to the SOURCE, without its under.
    const std::string relative = name.substr(underLength_);
    if (!taken) {
      const TFileList::TSelect select = list_->Select(relative);
      if (select == TFileList::TSelect::kSkip ||
          (select == TFileList::TSelect::kDescend && !isFolder)) {
        return true;
      }
      if (select == TFileList::TSelect::kTake) {
        found_.insert(relative);
        taken = true;
      }
    }
    return Excluded(relative, name, isFolder);
  }

  // Returns the number of files stored from below dir, refused ones and those the patterns or the
  // list leave out counted (a folder that only holds such files is not reported as empty on
  // top). taken: the file list takes all of dir (or there is none).
  size_t Walk(const fs::path& dir, const std::string& prefix, std::vector<fs::path>& ancestors,
              bool taken) {
    std::error_code ec;
    fs::path canonical = FinalPath(dir, ec);
    for (const fs::path& a : ancestors) {
      if (!ec && a == canonical) {
        Refuse(dir, "is a symbolic link to a folder that holds it");
        return 1;  // not an empty folder: it is refused on its own account
      }
    }
    std::vector<fs::directory_entry> children;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) children.push_back(*it);
    if (ec) {
      Refuse(dir, "cannot be read (" + ErrorCodeText(ec) + ")");
      return 1;
    }
    result_.folders.push_back(dir);
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                return a.path().filename().native() < b.path().filename().native();
              });
    ancestors.push_back(canonical);
    size_t stored = 0;
    const size_t emptyMark = empties_.size();
    for (const fs::directory_entry& child : children) {
      const fs::path& path = child.path();
      const fs::file_type type = fs::symlink_status(path, ec).type();
      if (ec && type != fs::file_type::not_found) {
        if (ec == std::errc::permission_denied) {
          // The folder can be listed but not entered: nothing in it can be looked at.
          Refuse(dir, "cannot be entered (" + ErrorCodeText(ec) + ")");
          ++stored;
          break;
        }
        Refuse(path, "cannot be looked at (" + ErrorCodeText(ec) + ")");
        ++stored;
        continue;
      }
      if (ec) {
        Refuse(path, "was removed while its folder was read");
        ++stored;
        continue;
      }
      const std::string name = prefix + PathToUtf8(path.filename());
      bool childTaken = taken;
      if ((exclude_ || !taken) && LeftOut(path, type, name, childTaken)) {
        ++stored;
        continue;
      }
      if (IsLink(path) && !MayFollow(path)) {
        ++stored;
        continue;
      }
      fs::file_status status = fs::status(path, ec);
      if (ec) {
        Refuse(path, "cannot be looked at (" + ErrorCodeText(ec) + ")");
        ++stored;
        continue;
      }
      if (fs::is_directory(status)) {
        std::string why = WhyPartRefused(PathToUtf8(path.filename()));
        if (!why.empty()) {
          result_.refusals.push_back("cannot pack " + Quoted(path) + ": the folder's name " + why +
                                     ".");
          ++stored;
          continue;
        }
        size_t below = Walk(path, name + "/", ancestors, childTaken);
        if (below == 0) empties_.push_back(path);
        stored += below;
        continue;
      }
      size_t before = result_.files.size() + result_.refusals.size();
      AddFile(path, name, status);
      stored += result_.files.size() + result_.refusals.size() - before;
    }
    ancestors.pop_back();
    if (stored == 0) {
      // Only the outermost empty folder is worth naming; the caller names this one.
      empties_.resize(emptyMark);
    }
    return stored;
  }

  TScanResult& result_;
  const bool followOutsideLinks_;
  const TExcludePatterns* const exclude_;  // null when there are no patterns
  const TFileList* const list_;
  std::vector<size_t> hits_;     // how many paths each pattern matched
  std::set<std::string> found_;  // the paths of the list met in some SOURCE
  fs::path output_;              // empty when the output does not exist yet or is no file
  int64_t outputSize_ = -1;
  size_t underLength_ = 0;  // of the stored names' part that the SOURCE's under gives
  fs::path outputNode_;     // the output when it is a FIFO or device
  std::vector<std::pair<fs::path, int64_t>> skip_;  // TScanOptions::skip that exist, with sizes
  std::vector<fs::path> empties_;
  fs::path source_;  // the source folder being walked, as given
  fs::path root_;    // the same, canonical
};

}  // namespace

TSourceFile DescribeSourceFile(const fs::path& path, const std::string& name) {
  const std::string utf8 = PathToUtf8(path);
  TSourceFile file{path, name, 0, {}};
  try {
    runtime::TFileStream in(utf8, runtime::TFileMode::kOpenRead);
    file.size = in.Size();
  } catch (const runtime::Exception& e) {
    throw std::runtime_error("cannot pack " + Quoted(path) + ": it cannot be read (" +
                             StreamFailureReason(e, utf8) + ")");
  }
  std::error_code ec;
  file.modified = fs::last_write_time(path, ec);
  return file;
}

TScanResult ScanSources(const std::vector<TSource>& sources, const TScanOptions& options) {
  TScanResult result;
  TScanner scanner(result, options);
  for (const TSource& source : sources) scanner.AddSource(source.path, source.under);
  scanner.Finish();
  for (const fs::path& empty : scanner.EmptyFolders()) {
    result.warnings.push_back("the empty folder " + Quoted(empty) +
                              " cannot be stored (only files are) and is left out.");
  }
  std::stable_sort(result.files.begin(), result.files.end(),
                   [](const TSourceFile& a, const TSourceFile& b) { return a.name < b.name; });
  return result;
}

}  // namespace sfxkit
