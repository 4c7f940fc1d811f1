// The scan of what pack is given: the files of the source folders under their stored names, and
// why a file or folder cannot be packed (a name Windows cannot hold, a link out of its folder, a
// file that cannot be read, ...). How the names go together is the rules' job
// (sfxkit/pack/pack_rules.h).
#ifndef SFX_SFXKIT_PACK_SOURCE_SCAN_H_
#define SFX_SFXKIT_PACK_SOURCE_SCAN_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sfxkit/pack/exclude_patterns.h"
#include "sfxkit/pack/file_list.h"

namespace sfxkit {

struct TSourceFile {
  std::filesystem::path path;  // where the bytes are read from
  std::string name;            // the stored name: UTF-8, parts joined with "/"
  int64_t size = 0;
  // As the scan saw it; packing fails when the file's size or time differ after it was read.
  std::filesystem::file_time_type modified;
};

// The file at path under name, with its size and modification time as they are now. Throws
// std::runtime_error (a sentence naming it) when it cannot be opened for reading.
TSourceFile DescribeSourceFile(const std::filesystem::path& path, const std::string& name);

// One thing given to pack: a folder (its contents) or a file, stored below the folder under
// (UTF-8, parts joined with "/"; empty for the top of the archive).
struct TSource {
  std::filesystem::path path;
  std::string under;
};

struct TScanOptions {
  // The output being written, when something is there already: a file of the sources that is
  // the same file (by device and inode, also through links and hard links) is not packed but
  // named in TScanResult::outputMet; a FIFO or device it is written through is passed over.
  std::filesystem::path output;
  // Other files this pack writes (the depfile): when one lies among the sources, it is left out
  // without a word.
  std::vector<std::filesystem::path> skip;
  // Follow symbolic links whose target lies outside the source folder they were found in;
  // without it they are refused.
  bool followOutsideLinks = false;
  // What is left out (sfxkit/pack/exclude_patterns.h); null or empty: nothing. Must outlive the
  // scan.
  const TExcludePatterns* exclude = nullptr;
  // Null: everything. Otherwise only what the list names in each SOURCE folder
  // (sfxkit/pack/file_list.h), and every SOURCE must be a folder. Must outlive the scan.
  const TFileList* fileList = nullptr;
};

// A file or folder that --exclude left out.
struct TLeftOut {
  std::string
      name;  // as it would have been stored (below its SOURCE's under); a folder's ends in "/"
  int pattern = 0;  // the pattern that left it out, an index into TExcludePatterns::Texts()
};

// What the sources hold. refusals are sentences (each names its file or folder) that stop the
// pack; warnings are sentences that do not.
struct TScanResult {
  std::vector<TSourceFile> files;  // sorted by name, byte-wise
  // Every folder that was read, the source folders included: a build tool that watches them sees
  // an entry added, removed or renamed (sfxkit pack --depfile).
  std::vector<std::filesystem::path> folders;
  std::vector<std::string> refusals;
  std::vector<std::string> warnings;
  std::vector<TLeftOut> excluded;  // in the order the scan met them
  // The file of the sources that is the output itself (TScanOptions::output); empty when none.
  std::filesystem::path outputMet;
};

// A source folder gives its files, named relative to it, following symbolic links that stay
// inside it (and with followOutsideLinks the others); a source file gives itself under its own
// name, wherever a link given as a source points. Either is stored below its source's under,
// which the caller has checked with WhyNameRefused. Each stored name passes the name rule
// (sfxkit/pack/name_rules.h). Only regular files are packed; folders that hold none are named in a
// warning, and so are patterns that match nothing. The patterns and the file list take paths
// relative to the SOURCE, without its under. A path of the file list found in no SOURCE folder is
// refused. What the patterns and the list leave out is never looked at further: a name there that
// could not be packed is no refusal.
TScanResult ScanSources(const std::vector<TSource>& sources, const TScanOptions& options = {});

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_SOURCE_SCAN_H_
