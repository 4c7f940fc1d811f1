#include "sfxkit/file_systems/windows_volume_model.h"

#include <algorithm>
#include <utility>

#include "runtime/exceptions.h"
#include "runtime/path.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"
#include "sfxkit/file_systems/windows_case.h"
#include "sfxkit/file_systems/windows_short_names.h"

namespace sfxkit {

namespace {

// How many reparse points one path may pass through before Windows gives up on it.
constexpr int kMaxLinkDepth = 31;

size_t Utf16Length(const std::string& utf8) { return runtime::Utf8ToUtf16(utf8).size(); }

std::u16string Key(const std::string& name) { return UpcaseName(runtime::Utf8ToUtf16(name)); }

}  // namespace

// What a file's name holds: the bytes written to it, shared by every hard link to it.
struct TModelFileData {
  int64_t size = 0;
  std::vector<uint8_t> bytes;
};

struct TWindowsVolumeModel::TNode {
  using TKind = TNodeKind;

  TKind kind = TKind::kDirectory;
  std::string name;         // as created
  std::u16string shortKey;  // its short name (capitals) in its folder; empty for none
  TNode* parent = nullptr;
  std::map<std::u16string, std::unique_ptr<TNode>> children;  // by name in capitals
  std::map<std::u16string, TNode*> shortNames;                // the children by short name
  std::string linkTarget;
  std::shared_ptr<TModelFileData> data = std::make_shared<TModelFileData>();
  bool createdByRun = false;

  bool IsLink() const { return kind == TKind::kDirectoryLink || kind == TKind::kFileLink; }
  bool IsFolderLike() const { return kind == TKind::kDirectory || kind == TKind::kDirectoryLink; }
  std::string FullPath() const { return parent ? parent->FullPath() + "\\" + name : name; }
  // The child that name reaches: by its own name, or else by its short name (*byShortName set).
  TNode* Child(const std::string& childName, bool* byShortName = nullptr) const {
    const std::u16string key = Key(childName);
    if (auto it = children.find(key); it != children.end()) return it->second.get();
    auto it = shortNames.find(key);
    if (it == shortNames.end()) return nullptr;
    if (byShortName) *byShortName = true;
    return it->second;
  }
};

// A full path split into its root ("C:" or "\\server\share") and its parts.
struct TWindowsVolumeModel::TParsedPath {
  std::string root;
  std::vector<std::string> parts;
  bool device = false;     // the last part names a device
  bool raw = false;        // a "\\?\" path, taken as it is
  bool unlimited = false;  // a "\\?\" or "\\.\" path: no MAX_PATH limits

  std::string Text(size_t count) const {
    std::string text = root;
    for (size_t i = 0; i < count; ++i) text += "\\" + parts[i];
    if (count == 0) text += "\\";
    return text;
  }
  std::string Text() const { return Text(parts.size()); }
  // The length of the path in UTF-16 units, a volume's root without its "\".
  size_t Length() const { return parts.empty() ? Utf16Length(root) : Utf16Length(Text()); }
};

// A folder of the model that a run has open: the node itself, wherever it is moved.
class TModelFolder : public runtime::TFolder {
 public:
  using TNode = TWindowsVolumeModel::TNode;

  TModelFolder(TWindowsVolumeModel& model, TNode& node, size_t length, bool limited)
      : model_(model), node_(node), length_(length), limited_(limited) {}

  std::unique_ptr<runtime::TFolder> OpenFolder(std::string_view name, uint32_t& error) override;
  std::unique_ptr<runtime::TNewFile> CreateNewFile(std::string_view name, const std::string& path,
                                                   runtime::TNewFileData data) override;

  // An opened name that is the short name of another entry: recorded, and what the stub reports.
  uint32_t AliasRefused(const std::string& name, const TNode& reached) {
    model_.aliasRefusals_.push_back({node_.FullPath() + "\\" + name, reached.FullPath()});
    return TWindowsVolumeModel::kInvalidName;
  }

  TWindowsVolumeModel& model_;
  TNode& node_;
  size_t length_;
  bool limited_;
};

// A file a run writes; it reaches its folder only when committed.
class TModelNewFile : public runtime::TNewFile, public runtime::TStream {
 public:
  using TNode = TWindowsVolumeModel::TNode;

  TModelNewFile(TModelFolder& folder, std::string name, const std::string& path)
      : folder_(folder), name_(std::move(name)), path_(path) {}
  ~TModelNewFile() override {
    if (!committed_) Free(data_->size);
  }

  runtime::TStream& Stream() override { return *this; }

  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    int64_t& free = folder_.model_.options_.freeBytes;
    if (free >= 0 && static_cast<int64_t>(count) > free) count = static_cast<size_t>(free);
    if (free >= 0) free -= static_cast<int64_t>(count);
    if (folder_.model_.options_.keepContents) {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      data_->bytes.insert(data_->bytes.end(), bytes, bytes + count);
    }
    data_->size += static_cast<int64_t>(count);
    return count;
  }
  int64_t Seek(int64_t, runtime::TSeekOrigin) override { return data_->size; }
  int64_t Size() override { return data_->size; }

  void Commit() override {
    bool byShortName = false;
    TNode* there = folder_.node_.Child(name_, &byShortName);
    if (there && byShortName) {
      throw folder_.model_.CreateError(path_, folder_.AliasRefused(name_, *there));
    }
    if (there && there->IsFolderLike()) {
      throw folder_.model_.CreateError(path_, TWindowsVolumeModel::kAccessDenied);
    }
    if (there) {
      // The name is replaced, a link itself or one name of a hard link; what it led to stays.
      if (there->data.use_count() == 1) Free(there->data->size);
      there->kind = TWindowsVolumeModel::TNodeKind::kFile;
      there->linkTarget.clear();
      there->data = data_;
      there->createdByRun = true;
    } else {
      auto made = std::make_unique<TNode>();
      made->kind = TWindowsVolumeModel::TNodeKind::kFile;
      made->name = name_;
      made->data = data_;
      made->createdByRun = true;
      TWindowsVolumeModel::Attach(folder_.node_, std::move(made));
    }
    committed_ = true;
  }

 private:
  void Free(int64_t bytes) {
    int64_t& free = folder_.model_.options_.freeBytes;
    if (free >= 0) free += bytes;
  }

  TModelFolder& folder_;
  std::string name_;
  std::string path_;
  std::shared_ptr<TModelFileData> data_ = std::make_shared<TModelFileData>();
  bool committed_ = false;
};

namespace {

// What the file system refuses in a name it is handed as it is (one part, below an open folder):
// 0 when it takes it.
uint32_t WhyPartRefused(std::string_view name) {
  for (char c : name) {
    if (runtime::IsInvalidNameCharacter(c) || c == '\\' || c == '/') {
      return TWindowsVolumeModel::kInvalidName;
    }
  }
  return Utf16Length(std::string(name)) > runtime::kMaxNameUnits ? TWindowsVolumeModel::kInvalidName
                                                                 : 0;
}

// The name the file system is handed for name: its UTF-16 form, bytes that are no UTF-8 made
// U+FFFD.
std::string SystemName(std::string_view name) {
  return runtime::Utf16ToUtf8(runtime::Utf8ToUtf16(name));
}

}  // namespace

std::unique_ptr<runtime::TFolder> TModelFolder::OpenFolder(std::string_view name, uint32_t& error) {
  const std::string part = SystemName(name);
  if ((error = WhyPartRefused(part)) != 0) return nullptr;
  const size_t length = length_ + 1 + Utf16Length(part);
  bool byShortName = false;
  TNode* there = node_.Child(part, &byShortName);
  if (there && byShortName) {
    error = AliasRefused(part, *there);
    return nullptr;
  }
  if (there) {
    // Opened as a reparse point, a link shows as one and is never entered.
    error = there->IsLink() ? TWindowsVolumeModel::kCannotAccessFile
            : there->kind == TWindowsVolumeModel::TNodeKind::kFile
                ? TWindowsVolumeModel::kPathNotFound
                : 0;
    if (error != 0) return nullptr;
    return std::make_unique<TModelFolder>(model_, *there, length, limited_);
  }
  if (limited_ && length > runtime::kMaxDirectoryPath) {
    error = TWindowsVolumeModel::kPathNotFound;
    return nullptr;
  }
  auto made = std::make_unique<TNode>();
  made->name = part;
  made->createdByRun = true;
  TNode& folder = TWindowsVolumeModel::Attach(node_, std::move(made));
  model_.createdDirectories_.push_back(folder.FullPath());
  return std::make_unique<TModelFolder>(model_, folder, length, limited_);
}

std::unique_ptr<runtime::TNewFile> TModelFolder::CreateNewFile(std::string_view name,
                                                               const std::string& path,
                                                               runtime::TNewFileData) {
  // The model has no killed runs: checked bytes or not, an uncommitted file goes with its object.
  // An empty name names the folder itself.
  if (name.empty()) TWindowsVolumeModel::FailCreate(path, TWindowsVolumeModel::kAccessDenied);
  const std::string part = SystemName(name);
  if (uint32_t code = WhyPartRefused(part)) TWindowsVolumeModel::FailCreate(path, code);
  if (limited_ && length_ + 1 + Utf16Length(part) > runtime::kMaxFilePath) {
    TWindowsVolumeModel::FailCreate(path, TWindowsVolumeModel::kPathNotFound);
  }
  return std::make_unique<TModelNewFile>(*this, part, path);
}

TWindowsVolumeModel::TWindowsVolumeModel() : TWindowsVolumeModel(TOptions{}) {}

TWindowsVolumeModel::TWindowsVolumeModel(TOptions options) : options_(std::move(options)) {
  // The current directory exists, as every process has one.
  AddDirectory(options_.currentDirectory);
}

TWindowsVolumeModel::~TWindowsVolumeModel() = default;

std::string TWindowsVolumeModel::ErrorText(uint32_t code) {
  switch (code) {
    case kFileNotFound:
      return "The system cannot find the file specified.";
    case kPathNotFound:
      return "The system cannot find the path specified.";
    case kAccessDenied:
      return "Access is denied.";
    case kInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case kNameTooLong:
      return "The filename or extension is too long.";
    case kCannotAccessFile:
      return "The file cannot be accessed by the system.";
    case kCannotResolveName:
      return "The name of the file cannot be resolved by the system.";
    default:
      return "Error " + std::to_string(code) + ".";
  }
}

void TWindowsVolumeModel::FailCreate(const std::string& path, uint32_t code) {
  throw runtime::EFCreateError("Unable to create file \"" + path + "\": " + ErrorText(code));
}

runtime::EFCreateError TWindowsVolumeModel::CreateError(const std::string& path, uint32_t error) {
  return runtime::EFCreateError("Unable to create file \"" + path + "\": " + ErrorText(error));
}

bool TWindowsVolumeModel::Parse(const std::string& path, TParsedPath& parsed,
                                uint32_t& code) const {
  parsed = TParsedPath();
  code = kInvalidName;
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::string rest;
  bool localDevice = false;
  if (path.rfind("\\\\?\\", 0) == 0) {
    // Taken as it is: no "/" mapping, no trailing dots dropped, no relative parts resolved. The
    // volume must follow at once ("\\?\C:/x" names no volume).
    parsed.raw = parsed.unlimited = true;
    rest = path.substr(4);
    if (rest.size() < 2 || rest[1] != ':' || (rest.size() > 2 && rest[2] != '\\')) {
      code = kPathNotFound;
      return false;
    }
    parsed.root = rest.substr(0, 2);
    rest = rest.substr(2);
    if (rest.empty()) rest = "\\";
  } else {
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.rfind("\\\\.\\", 0) == 0) {
      // The device namespace: made full like any path, on the volume that follows.
      localDevice = parsed.unlimited = true;
      p = p.substr(4);
      if (p.size() < 2 || p[1] != ':') return false;
      if (p.size() == 2 || p[2] != '\\') p.insert(2, "\\");
    }
    if (p.size() >= 2 && p[1] == ':') {
      parsed.root = p.substr(0, 2);
      rest = p.substr(2);
      // "C:x" is relative to the current directory when that is on C:, else to C:'s root.
      if (rest.empty() || rest[0] != '\\') {
        const std::string& cwd = options_.currentDirectory;
        if (cwd.size() >= 2 && Key(cwd.substr(0, 2)) == Key(parsed.root)) {
          rest = cwd.substr(2) + "\\" + rest;
        }
      }
    } else if (p.rfind("\\\\", 0) == 0) {
      // \\server\share is the root of a UNC path.
      size_t server = p.find('\\', 2);
      if (server == std::string::npos || server == 2) return false;
      size_t share = p.find('\\', server + 1);
      if (share == server + 1) return false;
      parsed.root = p.substr(0, share);
      rest = share == std::string::npos ? "" : p.substr(share);
    } else {
      const std::string& cwd = options_.currentDirectory;
      parsed.root = cwd.substr(0, 2);
      rest = p[0] == '\\' ? p : cwd.substr(2) + "\\" + p;
    }
  }
  std::string last;  // the path's last part, as Win32 makes it; empty after a separator
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    const runtime::TPartPlace place =
        end == rest.size() ? runtime::TPartPlace::kLast : runtime::TPartPlace::kInner;
    start = end + 1;
    if (parsed.raw) {
      // The file system itself knows no relative parts, and "/" is no separator there.
      if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    } else {
      if (part == "..") {
        if (!parsed.parts.empty()) parsed.parts.pop_back();
        continue;
      }
      part = std::string(runtime::Win32PartName(part, place));
      // "..." before a separator loses one dot and is left a part that names no folder.
      if (part == "." || part == "..") return false;
    }
    if (place == runtime::TPartPlace::kLast) last = part;
    if (part.empty()) continue;
    for (char c : part) {
      if (runtime::IsInvalidNameCharacter(c)) return false;
    }
    if (Utf16Length(part) > runtime::kMaxNameUnits) return false;
    parsed.parts.push_back(std::move(part));
  }
  if (parsed.root[1] == ':') {
    char drive = parsed.root[0];
    if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  } else {
    for (char c : parsed.root.substr(2)) {
      if (c != '\\' && runtime::IsInvalidNameCharacter(c)) return false;
    }
  }
  parsed.device = !parsed.raw && !localDevice && runtime::IsReservedDeviceName(last);
  if (Utf16Length(parsed.Text()) > runtime::kMaxWidePath) {
    code = kNameTooLong;
    return false;
  }
  code = 0;
  return true;
}

std::optional<std::string> TWindowsVolumeModel::FullPath(const std::string& path) const {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code)) return std::nullopt;
  return parsed.Text();
}

bool TWindowsVolumeModel::NamesDevice(const std::string& path) const {
  TParsedPath parsed;
  uint32_t code;
  return Parse(path, parsed, code) && parsed.device;
}

TWindowsVolumeModel::TNode& TWindowsVolumeModel::Root(const std::string& rootKey,
                                                      const std::string& rootName) {
  auto& slot = roots_[Key(rootKey)];
  if (!slot) {
    slot = std::make_unique<TNode>();
    slot->name = rootName;
  }
  return *slot;
}

TWindowsVolumeModel::TNode& TWindowsVolumeModel::Attach(TNode& dir, std::unique_ptr<TNode> child) {
  const std::u16string key = Key(child->name);
  if (auto old = dir.children.find(key);
      old != dir.children.end() && !old->second->shortKey.empty()) {
    dir.shortNames.erase(old->second->shortKey);
  }
  child->parent = &dir;
  child->shortKey =
      WindowsShortName(runtime::Utf8ToUtf16(child->name), [&](const std::u16string& n) {
        return dir.children.count(n) > 0 || dir.shortNames.count(n) > 0;
      });
  TNode& attached = *child;
  if (!attached.shortKey.empty()) dir.shortNames[attached.shortKey] = &attached;
  dir.children[key] = std::move(child);
  return attached;
}

std::unique_ptr<TWindowsVolumeModel::TNode> TWindowsVolumeModel::Detach(TNode& node) {
  TNode& dir = *node.parent;
  if (!node.shortKey.empty()) dir.shortNames.erase(node.shortKey);
  auto it = dir.children.find(Key(node.name));
  std::unique_ptr<TNode> owned = std::move(it->second);
  dir.children.erase(it);
  owned->parent = nullptr;
  return owned;
}

TWindowsVolumeModel::TNode* TWindowsVolumeModel::Find(const TParsedPath& parsed, size_t parts,
                                                      bool followLast, int depth) const {
  if (depth > kMaxLinkDepth) return nullptr;
  auto root = roots_.find(Key(parsed.root));
  if (root == roots_.end()) return nullptr;  // nothing was ever made on that volume
  TNode* node = root->second.get();
  for (size_t i = 0; i < parts; ++i) {
    if (node->kind != TNode::TKind::kDirectory) return nullptr;
    node = node->Child(parsed.parts[i]);
    if (!node) return nullptr;
    if (node->IsLink() && (i + 1 < parts || followLast)) {
      TParsedPath target;
      uint32_t code;
      if (!Parse(node->linkTarget, target, code)) return nullptr;
      node = Find(target, target.parts.size(), true, depth + 1);
      if (!node) return nullptr;
    }
  }
  return node;
}

bool TWindowsVolumeModel::FileExists(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.device) return false;
  if (!parsed.unlimited && parsed.Length() > runtime::kMaxFilePath) return false;
  TNode* node = Find(parsed, parsed.parts.size(), true);
  return node && node->kind == TNode::TKind::kFile;
}

bool TWindowsVolumeModel::DirectoryExists(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.device) return false;
  if (!parsed.unlimited && parsed.Length() > runtime::kMaxFilePath) return false;
  if (parsed.parts.empty()) return true;  // every volume's root exists
  TNode* node = Find(parsed, parsed.parts.size(), true);
  return node && node->kind == TNode::TKind::kDirectory;
}

void TWindowsVolumeModel::CreateDirectory(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.device || parsed.parts.empty()) return;
  Root(parsed.root, parsed.root);
  TNode* parent = Find(parsed, parsed.parts.size() - 1, true);
  if (!parent || parent->kind != TNode::TKind::kDirectory) return;
  if (!parsed.unlimited && parsed.Length() > runtime::kMaxDirectoryPath) return;
  // Anything of that name stays in the way, a dangling link too.
  if (parent->Child(parsed.parts.back())) return;
  auto node = std::make_unique<TNode>();
  node->name = parsed.parts.back();
  node->createdByRun = true;
  createdDirectories_.push_back(Attach(*parent, std::move(node)).FullPath());
}

void TWindowsVolumeModel::ForceDirectories(const std::string& dir) {
  // The stub's own walk (runtime/file_system_win.cpp): each missing folder made by a path of its
  // own, whose last part it is.
  std::string path = dir;
  while (!path.empty() && runtime::IsPathDelimiter(path.back())) path.pop_back();
  if (path.empty() || path.back() == ':' || path.find('\0') != std::string::npos ||
      DirectoryExists(path)) {
    return;
  }
  std::string parent = runtime::ExtractFilePath(path);
  if (!parent.empty() && parent.size() < path.size()) ForceDirectories(parent);
  CreateDirectory(path);
}

std::unique_ptr<runtime::TFolder> TWindowsVolumeModel::OpenTargetFolder(const std::string& path,
                                                                        uint32_t& error) {
  TParsedPath parsed;
  if (!Parse(path, parsed, error)) return nullptr;
  Root(parsed.root, parsed.root);
  const size_t length = parsed.Length();
  TNode* node = parsed.device ? nullptr : Find(parsed, parsed.parts.size(), true);
  if (!node && !parsed.device && (parsed.unlimited || length <= runtime::kMaxDirectoryPath)) {
    ForceDirectories(path);
    node = Find(parsed, parsed.parts.size(), true);
  }
  if (!node || node->kind != TNode::TKind::kDirectory) {
    error = kPathNotFound;
    return nullptr;
  }
  return std::make_unique<TModelFolder>(*this, *node, length, !parsed.unlimited);
}

TWindowsVolumeModel::TNode* TWindowsVolumeModel::MakeDirectories(const TParsedPath& parsed,
                                                                 size_t parts) {
  TNode* node = &Root(parsed.root, parsed.root);
  for (size_t i = 0; i < parts; ++i) {
    TNode* next = Find(parsed, i + 1, true);
    if (!next) {
      if (node->Child(parsed.parts[i])) return nullptr;  // a dangling link in the way
      auto made = std::make_unique<TNode>();
      made->name = parsed.parts[i];
      next = &Attach(*node, std::move(made));
    }
    if (next->kind != TNode::TKind::kDirectory) return nullptr;
    node = next;
  }
  return node;
}

void TWindowsVolumeModel::AddDirectory(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code)) FailCreate(path, code);
  if (!MakeDirectories(parsed, parsed.parts.size())) FailCreate(path, kPathNotFound);
}

TWindowsVolumeModel::TNode& TWindowsVolumeModel::AddNode(const std::string& path, TNodeKind kind) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.parts.empty()) FailCreate(path, kInvalidName);
  TNode* parent = MakeDirectories(parsed, parsed.parts.size() - 1);
  if (!parent) FailCreate(path, kPathNotFound);
  auto node = std::make_unique<TNode>();
  node->kind = kind;
  node->name = parsed.parts.back();
  return Attach(*parent, std::move(node));
}

void TWindowsVolumeModel::AddFile(const std::string& path, std::vector<uint8_t> bytes) {
  TNode& file = AddNode(path, TNodeKind::kFile);
  file.data->size = static_cast<int64_t>(bytes.size());
  file.data->bytes = std::move(bytes);
}

void TWindowsVolumeModel::AddDirectoryLink(const std::string& path, const std::string& target) {
  AddNode(path, TNodeKind::kDirectoryLink).linkTarget = target;
}

void TWindowsVolumeModel::AddFileLink(const std::string& path, const std::string& target) {
  AddNode(path, TNodeKind::kFileLink).linkTarget = target;
}

void TWindowsVolumeModel::AddHardLink(const std::string& path, const std::string& existing) {
  TParsedPath parsed;
  uint32_t code;
  TNode* file = Parse(existing, parsed, code) ? Find(parsed, parsed.parts.size(), true) : nullptr;
  if (!file || file->kind != TNodeKind::kFile) FailCreate(existing, kFileNotFound);
  std::shared_ptr<TModelFileData> data = file->data;
  AddNode(path, TNodeKind::kFile).data = std::move(data);
}

void TWindowsVolumeModel::Move(const std::string& path, const std::string& newPath) {
  TParsedPath from, to;
  uint32_t code;
  if (!Parse(path, from, code) || from.parts.empty()) FailCreate(path, kInvalidName);
  if (!Parse(newPath, to, code) || to.parts.empty()) FailCreate(newPath, kInvalidName);
  TNode* node = Find(from, from.parts.size(), false);
  if (!node) FailCreate(path, kFileNotFound);
  TNode* folder = Find(to, to.parts.size() - 1, true);
  if (!folder || folder->kind != TNodeKind::kDirectory) FailCreate(newPath, kPathNotFound);
  if (folder->Child(to.parts.back())) FailCreate(newPath, kAccessDenied);
  std::unique_ptr<TNode> owned = Detach(*node);
  owned->name = to.parts.back();
  Attach(*folder, std::move(owned));
}

namespace {

TWindowsVolumeModel::TFileInfo InfoOf(const TWindowsVolumeModel::TNode& node) {
  return {node.FullPath(), node.data->size, node.data->bytes, node.createdByRun};
}

void CollectFiles(const TWindowsVolumeModel::TNode& node,
                  std::vector<TWindowsVolumeModel::TFileInfo>& out) {
  for (const auto& [key, child] : node.children) {
    if (child->kind == TWindowsVolumeModel::TNode::TKind::kFile) out.push_back(InfoOf(*child));
    if (child->kind == TWindowsVolumeModel::TNode::TKind::kDirectory) CollectFiles(*child, out);
  }
}

}  // namespace

std::vector<TWindowsVolumeModel::TFileInfo> TWindowsVolumeModel::Files() const {
  std::vector<TFileInfo> files;
  for (const auto& [key, root] : roots_) CollectFiles(*root, files);
  return files;
}

std::optional<TWindowsVolumeModel::TFileInfo> TWindowsVolumeModel::File(
    const std::string& path) const {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.device) return std::nullopt;
  TNode* node = Find(parsed, parsed.parts.size(), true);
  if (!node || node->kind != TNode::TKind::kFile) return std::nullopt;
  return InfoOf(*node);
}

std::string TWindowsVolumeModel::ShortName(const std::string& path) const {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code)) return {};
  TNode* node = Find(parsed, parsed.parts.size(), false);
  return node ? runtime::Utf16ToUtf8(node->shortKey) : std::string();
}

}  // namespace sfxkit
