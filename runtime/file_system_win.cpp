#include <windows.h>

#include "runtime/file_stream.h"
#include "runtime/file_system.h"
#include "runtime/path.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"

namespace runtime {

namespace {

// The native types and values the calls below take (winternl.h declares much else besides).
using NTSTATUS = LONG;
struct TUnicodeString {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};
struct TObjectAttributes {
  ULONG length;
  HANDLE rootDirectory;
  TUnicodeString* objectName;
  ULONG attributes;
  PVOID securityDescriptor;
  PVOID securityQualityOfService;
};
struct TIoStatusBlock {
  union {
    NTSTATUS status;
    PVOID pointer;
  };
  ULONG_PTR information;
};
struct TRenameInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
  WCHAR fileName[1];
};
constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr ULONG kFileOpenIf = 3;
constexpr ULONG_PTR kFileCreated = 2;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonalert = 0x20;
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr ULONG kFileOpenReparsePoint = 0x200000;

constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileDispositionInformation = 13;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// FILE_OPEN_REPARSE_POINT opens a junction or symbolic link itself, which then shows as a reparse
// point and is refused, instead of following it.
constexpr ULONG kFolderOptions =
    kFileDirectoryFile | kFileSynchronousIoNonalert | kFileOpenReparsePoint;

// The native calls that open relative to a folder handle and rename by handle. ntdll is in every
// process; taking them from it at run time keeps the stub's imports to kernel32, user32 and
// msvcrt.
struct TNtApi {
  NTSTATUS(NTAPI* createFile)
  (PHANDLE, ACCESS_MASK, TObjectAttributes*, TIoStatusBlock*, PLARGE_INTEGER, ULONG, ULONG, ULONG,
   ULONG, PVOID, ULONG);
  NTSTATUS(NTAPI* setInformationFile)(HANDLE, TIoStatusBlock*, PVOID, ULONG, ULONG);
  ULONG(NTAPI* statusToError)(NTSTATUS);
};

TNtApi gNt{};

template <typename TFunction>
bool Bind(TFunction& slot, HMODULE module, const char* name) {
  slot = reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return slot != nullptr;
}

// False when ntdll lacks one of the calls (no Windows does).
bool LoadNtApi() {
  if (gNt.statusToError) return true;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && Bind(gNt.createFile, ntdll, "NtCreateFile") &&
         Bind(gNt.setInformationFile, ntdll, "NtSetInformationFile") &&
         Bind(gNt.statusToError, ntdll, "RtlNtStatusToDosError");
}

uint32_t ErrorOf(NTSTATUS status) { return gNt.statusToError(status); }

// NtCreateFile of name in the folder that root is open on; information receives whether the
// call created it (kFileCreated) or opened it.
NTSTATUS OpenRelative(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, TUniqueFileHandle& opened,
                      ULONG_PTR* information = nullptr) {
  TUnicodeString objectName;
  objectName.buffer = const_cast<wchar_t*>(name.data());
  objectName.length = objectName.maximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  TObjectAttributes attributes = {sizeof attributes,   root,    &objectName,
                                  kObjCaseInsensitive, nullptr, nullptr};
  TIoStatusBlock io{};
  HANDLE handle = nullptr;
  NTSTATUS status = gNt.createFile(&handle, access, &attributes, &io, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr, 0);
  if (status >= 0) opened.Reset(handle);
  if (information) *information = io.information;
  return status;
}

// The path the system gives the open file or folder, its long names and wherever links led;
// empty when it gives none.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(kMaxWidePath + 1, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  path.resize(length < path.size() ? length : 0);
  return path;
}

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// What opening name in the folder at folderPath (a final path) reached, judged by the final path
// of what was opened: 0 when it is that name; ERROR_INVALID_NAME when it is another entry of the
// same folder (name was its short name); ERROR_CANT_ACCESS_FILE when it lies elsewhere, a link
// having been followed (Wine opens links to folders and files that way and does not show them
// as reparse points).
uint32_t WhatWasOpened(HANDLE handle, const std::wstring& folderPath, const std::wstring& name) {
  const std::wstring reached = FinalPath(handle);
  const size_t cut = reached.rfind(L'\\');
  if (cut == std::wstring::npos ||
      !SameIgnoringCase(std::wstring_view(reached.data(), cut), folderPath)) {
    return ERROR_CANT_ACCESS_FILE;
  }
  return SameIgnoringCase(std::wstring_view(reached.data() + cut + 1, reached.size() - cut - 1),
                          name)
             ? 0
             : ERROR_INVALID_NAME;
}

// One query, where GetFileInformationByHandle makes Wine ask for the volume as well.
DWORD AttributesOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info;
  return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)
             ? info.FileAttributes
             : 0;
}

// Whether two handles are open on one file or folder.
bool SameObject(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

NTSTATUS SetDeleteOnClose(HANDLE handle, bool remove) {
  BOOLEAN dispose = remove;
  TIoStatusBlock io;
  return gNt.setInformationFile(handle, &io, &dispose, sizeof dispose, kFileDispositionInformation);
}

class TWindowsFolder;

// A file being written: a new one under its own name, or, where that name is taken, one under a
// temporary name that a commit renames over it. Either is marked for deletion from its creation
// until it is committed, so that whatever ends the run before (an error, the process killed) the
// system deletes it and the name is as it was.
class TWindowsNewFile : public TNewFile {
 public:
  TWindowsNewFile(TWindowsFolder& folder, std::wstring name, bool temporary,
                  const std::string& path, TUniqueFileHandle handle)
      : folder_(folder),
        name_(std::move(name)),
        temporary_(temporary),
        stream_(path, std::move(handle)) {
    SetDeleteOnClose(stream_.Handle(), true);
  }
  ~TWindowsNewFile() override;

  TStream& Stream() override { return stream_; }
  void Commit() override;

 private:
  NTSTATUS Rename(bool replace);

  TWindowsFolder& folder_;
  std::wstring name_;
  bool temporary_;
  TFileStream stream_;
  bool committed_ = false;
};

class TWindowsFolder : public TFolder {
 public:
  // path: the folder's final path without a trailing "\"; length: the length of its Win32 full
  // path, which MAX_PATH limits when limited. parent (not owned, null for the target folder) and
  // name tell where the folder was opened: in parent as name, or by the path name.
  TWindowsFolder(TUniqueFileHandle handle, std::wstring path, size_t length, bool limited,
                 const TWindowsFolder* parent, std::wstring name)
      : handle_(std::move(handle)),
        path_(std::move(path)),
        length_(length),
        limited_(limited),
        parent_(parent),
        name_(std::move(name)) {}

  std::unique_ptr<TFolder> OpenFolder(std::string_view name, uint32_t& error) override {
    std::wstring wide = ToWide(name);
    const size_t length = length_ + 1 + wide.size();
    // A program that is not long-path aware cannot make a folder this deep; one that exists is
    // opened all the same.
    const bool mayMake = !limited_ || length <= kMaxDirectoryPath;
    TUniqueFileHandle handle;
    ULONG_PTR information = 0;
    NTSTATUS status =
        OpenRelative(handle_.Get(), wide, kFolderAccess, kShareAll,
                     mayMake ? kFileOpenIf : kFileOpen, kFolderOptions, handle, &information);
    if (status < 0) {
      // A file where the folder must go, or a folder that may not be made: a file's path
      // through it is not found. A link that leads nowhere, which Wine follows all the same, is
      // refused as a link.
      error = status == kStatusNotADirectory || status == kStatusObjectNameNotFound
                  ? ERROR_PATH_NOT_FOUND
              : status == kStatusNoSuchFile ? ERROR_CANT_ACCESS_FILE
                                            : ErrorOf(status);
      return nullptr;
    }
    // A folder this call made is the one it named; one that was there may be a link or have
    // another long name.
    if (information != kFileCreated) {
      error = (AttributesOf(handle.Get()) & FILE_ATTRIBUTE_REPARSE_POINT)
                  ? ERROR_CANT_ACCESS_FILE
                  : WhatWasOpened(handle.Get(), path_, wide);
      if (error != 0) return nullptr;
    }
    std::wstring path = path_ + L'\\' + wide;
    return std::make_unique<TWindowsFolder>(std::move(handle), std::move(path), length, limited_,
                                            this, std::move(wide));
  }

  std::unique_ptr<TNewFile> CreateNewFile(std::string_view name, const std::string& path) override {
    // An empty name names the folder itself.
    if (name.empty()) throw CreateFileError(path, ERROR_ACCESS_DENIED);
    std::wstring wide = ToWide(name);
    if (limited_ && length_ + 1 + wide.size() > kMaxFilePath) {
      throw CreateFileError(path, ERROR_PATH_NOT_FOUND);
    }
    // First the name itself: where nothing answers to it (no file, no link, no short name of
    // another file) the file is made under it at once, with no rename to pay for. Else
    // "~sfxNNNN.tmp": an 8.3 name of its own (so no short name of it can match an entry), no
    // device, and made only where nothing is; another is tried when one is taken.
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      wchar_t temporary[] = L"~sfx0000.tmp";
      std::wstring_view tried = wide;
      if (attempt > 0) {
        for (unsigned i = 7, n = GetTickCount() ^ (GetCurrentProcessId() << 8) ^ attempt; i >= 4;
             --i, n >>= 4) {
          temporary[i] = L"0123456789abcdef"[n & 15];
        }
        tried = temporary;
      }
      TUniqueFileHandle handle;
      NTSTATUS status =
          OpenRelative(handle_.Get(), tried, FILE_GENERIC_WRITE | DELETE, 0, kFileCreate,
                       kFileNonDirectoryFile | kFileSynchronousIoNonalert, handle);
      if (status >= 0) {
        return std::make_unique<TWindowsNewFile>(*this, std::move(wide), attempt > 0, path,
                                                 std::move(handle));
      }
      if (status != kStatusObjectNameCollision) throw CreateFileError(path, ErrorOf(status));
    }
    throw CreateFileError(path, ERROR_FILE_EXISTS);
  }

  HANDLE Handle() const { return handle_.Get(); }

  // 0 when the entry name in this folder may be replaced by a new file: a file, or a link (which
  // is replaced itself, never what it leads to). Else why not: a folder, a read-only file, a file
  // in use, or (looked at when alias) a name that is the short name of another file.
  uint32_t WhyNotReplaceable(const std::wstring& name, bool alias) const {
    TUniqueFileHandle existing;
    // DELETE access: a file that someone holds without sharing its deletion is in use.
    NTSTATUS status =
        OpenRelative(handle_.Get(), name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                     kFileOpen, kFileOpenReparsePoint | kFileSynchronousIoNonalert, existing);
    // A dangling link, or gone meanwhile.
    if (status == kStatusObjectNameNotFound || status == kStatusNoSuchFile) return 0;
    if (status < 0) return ErrorOf(status);
    DWORD attributes = AttributesOf(existing.Get());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 0;
    // A read-only file is not replaced: Windows deletes none, nor opens one for writing, but Wine
    // renames over it.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      return ERROR_ACCESS_DENIED;
    }
    if (!alias) return 0;
    uint32_t reached = WhatWasOpened(existing.Get(), path_, name);
    return reached == ERROR_INVALID_NAME ? reached : 0;
  }

  // Whether the folder is still where it was opened. Windows renames and deletes by handle
  // whatever happened to the folder; Wine does so by the path the handle was opened with, which
  // after a swap leads elsewhere, and must not be used then.
  bool StillInPlace() const {
    TUniqueFileHandle there;
    if (parent_) {
      OpenRelative(parent_->Handle(), name_, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                   kFileOpen, kFolderOptions, there);
    } else {
      there.Reset(OpenFolderByPath(name_));
    }
    return there && SameObject(there.Get(), handle_.Get());
  }

  static HANDLE OpenFolderByPath(const std::wstring& path) {
    return CreateFileW(path.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }

 private:
  TUniqueFileHandle handle_;
  std::wstring path_;
  size_t length_;
  bool limited_;
  const TWindowsFolder* parent_;
  std::wstring name_;
};

TWindowsNewFile::~TWindowsNewFile() {
  if (committed_ || folder_.StillInPlace()) return;  // a file not committed goes with its handle
  // Deleted now by Wine, it would be by a path that leads elsewhere: it stays, emptied.
  SetDeleteOnClose(stream_.Handle(), false);
  stream_.SetPosition(0);
  SetEndOfFile(stream_.Handle());
}

NTSTATUS TWindowsNewFile::Rename(bool replace) {
  const size_t nameBytes = name_.size() * sizeof(wchar_t);
  // The name follows the fixed fields; a string of wchar_t gives the room (on the heap, so
  // aligned for the handle in it).
  std::wstring buffer((sizeof(TRenameInformation) + nameBytes) / sizeof(wchar_t) + 1, L'\0');
  auto* info = reinterpret_cast<TRenameInformation*>(buffer.data());
  info->replaceIfExists = replace;
  info->rootDirectory = folder_.Handle();
  info->fileNameLength = static_cast<ULONG>(nameBytes);
  memcpy(info->fileName, name_.data(), nameBytes);
  TIoStatusBlock io;
  return gNt.setInformationFile(stream_.Handle(), &io, info,
                                static_cast<ULONG>(buffer.size() * sizeof(wchar_t)),
                                kFileRenameInformation);
}

void TWindowsNewFile::Commit() {
  // Kept from now on; renamed into place, where it was written under a temporary name.
  uint32_t error = 0;
  NTSTATUS status = SetDeleteOnClose(stream_.Handle(), false);
  if (status >= 0 && temporary_) {
    // What is there is looked at first: a read-only file, or a short name (which holds a "~")
    // of another file, would be replaced.
    const bool alias = name_.find(L'~') != std::wstring::npos;
    error = folder_.WhyNotReplaceable(name_, alias);
    if (error == 0) {
      status = Rename(true);
      // Told in the words of what is there: a folder, a file in use.
      if (status < 0) error = folder_.WhyNotReplaceable(name_, true);
    }
  }
  if (error == 0 && status < 0) error = ErrorOf(status);
  if (error == 0) {
    committed_ = true;
    return;
  }
  SetDeleteOnClose(stream_.Handle(), true);
  // A folder moved away meanwhile cannot be renamed in under Wine (see StillInPlace).
  if (!folder_.StillInPlace()) error = ERROR_CANT_ACCESS_FILE;
  throw CreateFileError(stream_.Path(), static_cast<int>(error));
}

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The attributes of what path names, following a symbolic link or junction to its target;
// INVALID_FILE_ATTRIBUTES when there is nothing (or a dangling link).
DWORD TargetAttributes(const std::string& path) {
  if (HoldsNul(path)) return INVALID_FILE_ATTRIBUTES;
  std::wstring wide = ToWide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  // GetFileAttributesW describes the link itself; opening it follows the link.
  TUniqueFileHandle handle(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

class TWindowsFileSystem : public TFileSystem {
 public:
  bool FileExists(const std::string& path) override {
    DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool DirectoryExists(const std::string& path) override {
    DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  void ForceDirectories(const std::string& dir) override {
    std::string path = dir;
    while (!path.empty() && IsPathDelimiter(path.back())) path.pop_back();
    // Nothing left ("", "\"), a bare drive ("C:") or an existing directory: nothing to create.
    if (path.empty() || path.back() == ':' || HoldsNul(path) || DirectoryExists(path)) return;
    std::string parent = ExtractFilePath(path);
    if (!parent.empty() && parent.size() < path.size()) ForceDirectories(parent);
    CreateDirectoryW(ToWide(path).c_str(), nullptr);
  }

  std::unique_ptr<TFolder> OpenTargetFolder(const std::string& path, uint32_t& error) override {
    error = ERROR_INVALID_NAME;
    if (HoldsNul(path) || !LoadNtApi()) return nullptr;
    const std::wstring wide = ToWide(path);
    // The length of the folder's full path as Win32 makes it (path ends in a separator, and so
    // does that), for the MAX_PATH limits below it; a "\\?\" or "\\.\" path has none.
    const DWORD full = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    const size_t length = full > 1 ? full - 2 : 0;
    const bool limited = wide.size() < 4 || wide[0] != L'\\' || wide[1] != L'\\' ||
                         (wide[2] != L'?' && wide[2] != L'.') || wide[3] != L'\\';
    TUniqueFileHandle handle(TWindowsFolder::OpenFolderByPath(wide));
    if (!handle && (!limited || length <= kMaxDirectoryPath)) {
      ForceDirectories(path);
      handle.Reset(TWindowsFolder::OpenFolderByPath(wide));
    }
    if (!handle) {
      error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    std::wstring final = FinalPath(handle.Get());
    // A file where the folder must go: a file's path through it is not found.
    error = ERROR_PATH_NOT_FOUND;
    if (!(AttributesOf(handle.Get()) & FILE_ATTRIBUTE_DIRECTORY) || final.empty()) return nullptr;
    if (final.back() == L'\\') final.pop_back();
    return std::make_unique<TWindowsFolder>(std::move(handle), std::move(final), length, limited,
                                            nullptr, wide);
  }

  EFCreateError CreateError(const std::string& path, uint32_t error) override {
    return CreateFileError(path, static_cast<int>(error));
  }
};

// A namespace-scope object rather than a function's static: no initialisation guard.
TWindowsFileSystem systemFileSystem;

}  // namespace

TFileSystem& SystemFileSystem() { return systemFileSystem; }

}  // namespace runtime
