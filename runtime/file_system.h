// The file-system services of an extraction run, behind one interface, so that the same run
// writes to Windows, to a POSIX file system or into an in-memory model of a Windows volume
// (sfxkit/file_systems/windows_volume_model.h).
//
// Paths are UTF-8 and may separate their parts with "\" or "/". A path holding a NUL is an
// invalid name everywhere: it is never cut short at the NUL.
#ifndef SFX_RUNTIME_FILE_SYSTEM_H_
#define SFX_RUNTIME_FILE_SYSTEM_H_

#include <memory>
#include <string>

#include "runtime/exceptions.h"
#include "runtime/stream.h"

namespace runtime {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // True when a file that is not a directory exists at path; a link is judged by its target.
  virtual bool FileExists(const std::string& path) = 0;
  // True when a directory exists at path; a link is judged by its target.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // True when what path names is itself a reparse point (a symbolic link, a junction, a mount
  // point); false when it is anything else or nothing. The last part of path is not followed.
  virtual bool IsReparsePoint(const std::string& path) = 0;
  // Creates dir and every missing parent. Failures are not reported: the caller finds out when it
  // creates a file there.
  virtual void ForceDirectories(const std::string& dir) = 0;
  // Creates the file at path anew, or cuts it to zero length when it exists; read and write, not
  // shared while it is open; closed when the stream is destroyed. Throws EFCreateError
  // `Unable to create file "<path>": <system text>`.
  virtual std::unique_ptr<TStream> CreateFileStream(const std::string& path) = 0;
  // The error for a file at path that is not created because a reparse point is on its way:
  // EFCreateError `Unable to create file "<path>": <the system's text for that refusal>`.
  virtual EFCreateError ReparsePointRefusal(const std::string& path) = 0;
};

// The platform's own file system (Windows, or POSIX with "\" taken as a separator as well).
TFileSystem& SystemFileSystem();

}  // namespace runtime

#endif  // SFX_RUNTIME_FILE_SYSTEM_H_
