// The file-system services of an extraction run, behind one interface, so that the same run
// writes to Windows, to a POSIX file system or into an in-memory model of a Windows volume
// (sfxkit/file_systems/windows_volume_model.h).
//
// The run walks by handle, not by path. It opens the target folder by its path once (the target
// and its parents are the user's choice, links there included), then opens or creates every
// folder below it relative to its parent's open folder, and every file relative to the open
// folder it goes into. A folder renamed, or replaced by a link, after it was opened therefore
// cannot take a later file anywhere else: the file goes into the folder that was opened, or
// fails. Below the target nothing is entered that is a reparse point or a link, nor anything whose
// name is the short (8.3) name of another.
//
// A file is put under its own name only when the run commits it, once its data checked out: a
// file that is not committed is deleted, and the name stays as it was. Where the name is taken
// (a file, a link, a hard link), the new file is written under a temporary name in the same folder
// and the commit renames it over the old one, which replaces the link or hard link itself, never
// what it leads to.
//
// Paths are UTF-8 and may separate their parts with "\" or "/". A path holding a NUL is an
// invalid name everywhere: it is never cut short at the NUL. Error codes are the platform's own
// (Windows error codes, errno values, the model's codes) and become text in CreateError.
#ifndef SFX_RUNTIME_FILE_SYSTEM_H_
#define SFX_RUNTIME_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/exceptions.h"
#include "runtime/stream.h"

namespace runtime {

// What is known of the bytes a new file is to get.
enum class TNewFileData {
  kUnchecked,  // they come as they are inflated, and may still turn out damaged
  kChecked,    // they were inflated whole and their check value held
};

// A file being written, not yet under its name for anyone else.
class TNewFile {
 public:
  virtual ~TNewFile() = default;
  // Where its bytes go. Write failures (a full disk) show as short writes, which WriteBuffer
  // turns into EWriteError.
  virtual TStream& Stream() = 0;
  // Puts the file under the name it was made for, replacing what is there. Throws EFCreateError
  // `Unable to create file "<path>": <system text>` when it cannot: a folder of that name, a
  // file in use or read-only, a name that is the short name of another file. After a throw the
  // file is still uncommitted.
  virtual void Commit() = 0;
  // Destroying a file that was not committed deletes it.
};

// An open folder. It stays the folder it was when it was opened, wherever it is moved; the
// objects it gives out must not outlive it.
class TFolder {
 public:
  virtual ~TFolder() = default;
  // The folder name (one part, no separator, not empty) in this one, made when missing. Null
  // when it cannot be opened or made, or when it is refused: a reparse point or link (never
  // entered), a file, a short name of another folder. error then holds what creating a file
  // below it reports.
  virtual std::unique_ptr<TFolder> OpenFolder(std::string_view name, uint32_t& error) = 0;
  // A new, empty file to be committed under name (one part; empty names the folder itself and
  // is refused). path names it in the exception: EFCreateError `Unable to create file "<path>":
  // <system text>`. data tells whether its bytes are already known to be sound: a file that
  // gets checked bytes can be uncommitted only by a failing write, so it needs no deletion mark
  // while it is written (see TFolder implementations).
  virtual std::unique_ptr<TNewFile> CreateNewFile(std::string_view name, const std::string& path,
                                                  TNewFileData data) = 0;
};

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // True when a file that is not a directory exists at path; a link is judged by its target.
  virtual bool FileExists(const std::string& path) = 0;
  // True when a directory exists at path; a link is judged by its target.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates dir and every missing parent, by path. Failures are not reported: the caller finds
  // out when it opens the folder.
  virtual void ForceDirectories(const std::string& dir) = 0;
  // Opens the folder that path names (as a file's path of path + name would reach it), made with
  // its missing parents first when it does not exist. Null with error when it cannot be had.
  virtual std::unique_ptr<TFolder> OpenTargetFolder(const std::string& path, uint32_t& error) = 0;
  // EFCreateError `Unable to create file "<path>": <the system's text for error>`.
  virtual EFCreateError CreateError(const std::string& path, uint32_t error) = 0;
};

// The platform's own file system (Windows, or POSIX with "\" taken as a separator as well).
TFileSystem& SystemFileSystem();

}  // namespace runtime

#endif  // SFX_RUNTIME_FILE_SYSTEM_H_
