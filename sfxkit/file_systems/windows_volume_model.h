// An in-memory model of Windows volumes as a program that is not long-path aware reaches them
// through the wide file API: what `sfxkit verify` extracts into to tell what the stub will do on
// Windows, and what native tests and the fuzzer run the extraction over.
//
// It behaves as NTFS behind Win32 does, for what an extraction touches:
// - a path is made full first, as Win32 makes it: "/" is "\", empty and "." parts go, ".." takes
//   the part before it away, a part before a separator loses one trailing dot (its spaces stay),
//   the last part loses all its trailing dots and spaces (runtime::Win32PartName), and a relative
//   path is taken from the current directory. A "\\?\" path is taken as it is ("/" is no
//   separator there); a "\\.\" path is made full like any other, but its last part names no
//   device. Neither has the MAX_PATH limits;
// - names compare without regard to letter case, by the system's own table (sfxkit::UpcaseUnit),
//   and keep the case they were created with; a name that is no 8.3 name also has a short name
//   (sfxkit/file_systems/windows_short_names.h), by which a path reaches it too;
// - a path whose last part names a device (CON, NUL, COM1, "nul.txt", ...) reaches no file;
// - a file's full path holds at most kMaxFilePath UTF-16 units, a folder made by a path or below
//   an open folder kMaxDirectoryPath, a name kMaxNameUnits (runtime/windows_names.h), and a
//   character that runtime::IsInvalidNameCharacter names makes a name invalid;
// - a file where a folder must go fails with "path not found" (3), a folder where a file must go
//   with "access denied" (5);
// - reparse points (directory junctions and file links, made by the set-up calls below) are
//   followed on the way of a path, as Windows follows them; hard links share one file's bytes.
// The run's own walk (runtime/file_system.h) goes by open folders, as the stub's does on
// Windows: it enters no reparse point below the target, refuses a short name of another entry,
// and replaces a file (or a link, or one name of a hard link) only when a new one is committed.
// Every drive letter exists, empty until something is made on it. Errors are Windows' own
// English texts.
#ifndef SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_VOLUME_MODEL_H_
#define SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_VOLUME_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/file_system.h"

namespace sfxkit {

class TWindowsVolumeModel : public runtime::TFileSystem {
 public:
  struct TOptions {
    // Where relative paths start; a full path.
    std::string currentDirectory = "C:\\";
    // Keep the bytes written to files (for tests); otherwise only their sizes.
    bool keepContents = false;
    // What the volumes can still take, in bytes; a write beyond it is cut short, as on a full
    // disk. Negative: no limit.
    int64_t freeBytes = -1;
  };

  struct TFileInfo {
    std::string path;  // full, in the letter case each part was created with
    int64_t size = 0;
    std::vector<uint8_t> bytes;  // when contents are kept
    bool createdByRun = false;   // written by a run rather than by the set-up calls
  };

  // A name a run was refused because it is the short name of another entry.
  struct TAliasRefusal {
    std::string path;      // as the run asked for it
    std::string longName;  // the full path of the entry it is the short name of
  };

  TWindowsVolumeModel();
  explicit TWindowsVolumeModel(TOptions options);
  ~TWindowsVolumeModel() override;

  // TFileSystem
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  void ForceDirectories(const std::string& dir) override;
  std::unique_ptr<runtime::TFolder> OpenTargetFolder(const std::string& path,
                                                     uint32_t& error) override;
  runtime::EFCreateError CreateError(const std::string& path, uint32_t error) override;

  // Set-up: what exists before a run; missing parents are made as folders. They throw
  // EFCreateError for a path the model cannot hold.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::vector<uint8_t> bytes = {});
  // A directory junction at path that leads to target (a full path, which need not exist).
  void AddDirectoryLink(const std::string& path, const std::string& target);
  // A file symbolic link at path that leads to target.
  void AddFileLink(const std::string& path, const std::string& target);
  // A second name at path for the file at existing: both show the same bytes.
  void AddHardLink(const std::string& path, const std::string& existing);
  // Renames what path names (a link is not followed) to newPath, whose folder must exist, as
  // another program may do while a run goes on: folders the run has open stay open on what they
  // were.
  void Move(const std::string& path, const std::string& newPath);

  // The full path Win32 makes of path, or nullopt when path is no valid name.
  std::optional<std::string> FullPath(const std::string& path) const;
  // Whether Win32 takes path to name a device.
  bool NamesDevice(const std::string& path) const;
  // Every file on every volume, in path order (case-insensitively).
  std::vector<TFileInfo> Files() const;
  // The file that path reaches (links followed), or nullopt.
  std::optional<TFileInfo> File(const std::string& path) const;
  // The short name of what path names (not followed); empty when it has none.
  std::string ShortName(const std::string& path) const;
  // The full paths of the folders that a run made.
  const std::vector<std::string>& CreatedDirectories() const { return createdDirectories_; }
  const std::vector<TAliasRefusal>& AliasRefusals() const { return aliasRefusals_; }

  // The Windows error codes the model gives and their texts.
  static constexpr uint32_t kFileNotFound = 2;
  static constexpr uint32_t kPathNotFound = 3;
  static constexpr uint32_t kAccessDenied = 5;
  static constexpr uint32_t kInvalidName = 123;
  static constexpr uint32_t kNameTooLong = 206;
  static constexpr uint32_t kCannotAccessFile = 1920;
  static constexpr uint32_t kCannotResolveName = 1921;
  static std::string ErrorText(uint32_t code);

  enum class TNodeKind { kDirectory, kFile, kDirectoryLink, kFileLink };
  struct TNode;
  struct TParsedPath;

 private:
  friend class TModelFolder;
  friend class TModelNewFile;

  // Throws EFCreateError for path with the text of code.
  [[noreturn]] static void FailCreate(const std::string& path, uint32_t code);
  // Parses path; code is set when it is no valid name.
  bool Parse(const std::string& path, TParsedPath& parsed, uint32_t& code) const;
  TNode& Root(const std::string& rootKey, const std::string& rootName);
  TNode* Find(const TParsedPath& parsed, size_t parts, bool followLast, int depth = 0) const;
  // CreateDirectoryW of one path: its last part, when its parent exists.
  void CreateDirectory(const std::string& path);
  TNode* MakeDirectories(const TParsedPath& parsed, size_t parts);
  // A new node of that kind at path, its parents made as folders.
  TNode& AddNode(const std::string& path, TNodeKind kind);
  // Puts child into dir under child->name, giving it a short name there.
  static TNode& Attach(TNode& dir, std::unique_ptr<TNode> child);
  static std::unique_ptr<TNode> Detach(TNode& node);

  TOptions options_;
  std::map<std::u16string, std::unique_ptr<TNode>> roots_;
  std::vector<std::string> createdDirectories_;
  std::vector<TAliasRefusal> aliasRefusals_;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_VOLUME_MODEL_H_
