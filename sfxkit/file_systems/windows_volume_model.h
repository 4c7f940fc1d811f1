// An in-memory model of Windows volumes as a program that is not long-path aware reaches them
// through the wide file API: what `sfxkit verify` extracts into to tell what the stub will do on
// Windows, and what native tests and the fuzzer run the extraction over.
//
// It behaves as NTFS behind Win32 does, for what an extraction touches:
// - a path is made full first: "/" is "\", empty and "." parts go, ".." takes the part before it
//   away, every part becomes what runtime::Win32PartName makes of it, and a relative path is
//   taken from the current directory (a "\\?\" path is taken as it is);
// - names compare without regard to letter case (sfxkit::UpcaseUnit), and keep the case they
//   were created with;
// - a path whose last part names a device (CON, NUL, COM1, "nul.txt", ...) opens that device:
//   it reaches no file, and the model records that it was opened;
// - a file's full path holds at most kMaxFilePath UTF-16 units, a folder's kMaxDirectoryPath,
//   a name kMaxNameUnits (runtime/windows_names.h), and a character that
//   runtime::IsInvalidNameCharacter names makes a name invalid;
// - a file where a folder must go fails with "path not found" (3), a folder where a file must go
//   with "access denied" (5);
// - reparse points (directory junctions and file links, made by the set-up calls below) are
//   followed, as Windows follows them, unless a caller asks IsReparsePoint first.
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
  };

  struct TFileInfo {
    std::string path;  // full, in the letter case each part was created with
    int64_t size = 0;
    std::vector<uint8_t> bytes;  // when contents are kept
    bool createdByRun = false;   // made by CreateFileStream rather than by the set-up calls
  };

  TWindowsVolumeModel();
  explicit TWindowsVolumeModel(TOptions options);
  ~TWindowsVolumeModel() override;

  // TFileSystem
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool IsReparsePoint(const std::string& path) override;
  void ForceDirectories(const std::string& dir) override;
  std::unique_ptr<runtime::TStream> CreateFileStream(const std::string& path) override;
  runtime::EFCreateError ReparsePointRefusal(const std::string& path) override;

  // Set-up: what exists before a run; missing parents are made as folders. They throw
  // EFCreateError for a path the model cannot hold.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::vector<uint8_t> bytes = {});
  // A directory junction at path that leads to target (a full path, which need not exist).
  void AddDirectoryLink(const std::string& path, const std::string& target);
  // A file symbolic link at path that leads to target.
  void AddFileLink(const std::string& path, const std::string& target);

  // The full path Win32 makes of path, or nullopt when path is no valid name.
  std::optional<std::string> FullPath(const std::string& path) const;
  // Every file on every volume, in path order (case-insensitively).
  std::vector<TFileInfo> Files() const;
  // The file that path reaches (links followed), or nullopt.
  std::optional<TFileInfo> File(const std::string& path) const;
  // The full paths of the folders that ForceDirectories made.
  const std::vector<std::string>& CreatedDirectories() const { return createdDirectories_; }
  // The devices that CreateFileStream opened, by the path it was given.
  const std::vector<std::string>& OpenedDevices() const { return openedDevices_; }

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
  // Throws EFCreateError for path with the text of code.
  [[noreturn]] static void FailCreate(const std::string& path, uint32_t code);
  // Parses path; code is set when it is no valid name.
  bool Parse(const std::string& path, TParsedPath& parsed, uint32_t& code) const;
  TNode& Root(const std::string& rootKey, const std::string& rootName);
  std::unique_ptr<runtime::TStream> CreateFileAt(const std::string& path, int depth);
  TNode* Find(const TParsedPath& parsed, size_t parts, bool followLast, int depth = 0) const;
  TNode* MakeDirectories(const TParsedPath& parsed, size_t parts, bool byRun);
  // A new node of that kind at path, its parents made as folders.
  TNode& AddNode(const std::string& path, TNodeKind kind);

  TOptions options_;
  std::map<std::u16string, std::unique_ptr<TNode>> roots_;
  std::vector<std::string> createdDirectories_;
  std::vector<std::string> openedDevices_;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_VOLUME_MODEL_H_
