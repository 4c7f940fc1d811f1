#include "sfxkit/pack/source_scan.h"

#include <algorithm>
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
      : result_(result), followOutsideLinks_(options.followOutsideLinks) {
    std::error_code ec;
    for (const fs::path& p : options.skip) {
      if (fs::exists(p, ec)) skip_.push_back(p);
    }
  }

  void AddSource(const fs::path& source, const std::string& under) {
    const std::string prefix = under.empty() ? std::string() : under + "/";
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (ec && status.type() != fs::file_type::not_found) {
      Refuse(source, "cannot be looked at (" + ErrorCodeText(ec) + ")");
      return;
    }
    if (!fs::exists(status)) {
      fs::file_status link = fs::symlink_status(source, ec);
      Refuse(source, fs::is_symlink(link) ? "is a symbolic link to nothing" : "does not exist");
      return;
    }
    if (fs::is_directory(status)) {
      source_ = source;
      root_ = FinalPath(source, ec);
      std::vector<fs::path> ancestors;
      if (Walk(source, prefix, ancestors) == 0) {
        result_.warnings.push_back("the folder " + Quoted(source) + " holds no files to store.");
      }
      return;
    }
    if (Skipped(source)) {
      Refuse(source, "is the output file itself, which packing would replace");
      return;
    }
    AddFile(source, prefix + PathToUtf8(source.filename()), status);
  }

  // The outermost folders below the sources that hold no file at any depth.
  const std::vector<fs::path>& EmptyFolders() const { return empties_; }

 private:
  void Refuse(const fs::path& path, const std::string& why) {
    result_.refusals.push_back("cannot pack " + Quoted(path) + ": it " + why + ".");
  }

  bool Skipped(const fs::path& path) {
    std::error_code ec;
    for (const fs::path& s : skip_) {
      if (fs::equivalent(path, s, ec)) return true;
    }
    return false;
  }

  void AddFile(const fs::path& path, const std::string& name, const fs::file_status& status) {
    if (!fs::is_regular_file(status)) {
      Refuse(path, "is not a regular file");
      return;
    }
    if (Skipped(path)) return;
    std::string why = WhyNameRefused(name);
    if (!why.empty()) {
      result_.refusals.push_back("cannot pack " + Quoted(path) + ": its name " + why + ".");
      return;
    }
    try {
      result_.files.push_back(DescribeSourceFile(path, name));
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

  // Returns the number of files stored from below dir, refused ones counted (a folder that only
  // holds refused files is not reported as empty on top).
  size_t Walk(const fs::path& dir, const std::string& prefix, std::vector<fs::path>& ancestors) {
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
      std::string name = prefix + PathToUtf8(path.filename());
      if (fs::is_directory(status)) {
        std::string why = WhyPartRefused(PathToUtf8(path.filename()));
        if (!why.empty()) {
          result_.refusals.push_back("cannot pack " + Quoted(path) + ": the folder's name " + why +
                                     ".");
          ++stored;
          continue;
        }
        size_t below = Walk(path, name + "/", ancestors);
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
  std::vector<fs::path> skip_;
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
  for (const fs::path& empty : scanner.EmptyFolders()) {
    result.warnings.push_back("the empty folder " + Quoted(empty) +
                              " cannot be stored (only files are) and is left out.");
  }
  std::stable_sort(result.files.begin(), result.files.end(),
                   [](const TSourceFile& a, const TSourceFile& b) { return a.name < b.name; });
  return result;
}

}  // namespace sfxkit
