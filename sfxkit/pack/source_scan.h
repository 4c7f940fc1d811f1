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
  // Files equivalent to one of these (the output being written) are left out.
  std::vector<std::filesystem::path> skip;
  // Follow symbolic links whose target lies outside the source folder they were found in;
  // without it they are refused.
  bool followOutsideLinks = false;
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
};

// A source folder gives its files, named relative to it, following symbolic links that stay
// inside it (and with followOutsideLinks the others); a source file gives itself under its own
// name, wherever a link given as a source points. Either is stored below its source's under,
// which the caller has checked with WhyNameRefused. Each stored name passes the name rule
// (sfxkit/pack/name_rules.h). Only regular files are packed; folders that hold none are named in a
// warning.
TScanResult ScanSources(const std::vector<TSource>& sources, const TScanOptions& options = {});

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_SOURCE_SCAN_H_
