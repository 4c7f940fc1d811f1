#include "sfxkit/file_systems/windows_volume_model.h"

#include <algorithm>
#include <utility>

#include "runtime/exceptions.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"
#include "sfxkit/file_systems/windows_case.h"

namespace sfxkit {

namespace {

// How many reparse points one path may pass through before Windows gives up on it.
constexpr int kMaxLinkDepth = 31;

size_t Utf16Length(const std::string& utf8) { return runtime::Utf8ToUtf16(utf8).size(); }

std::u16string Key(const std::string& name) { return UpcaseName(runtime::Utf8ToUtf16(name)); }

}  // namespace

struct TWindowsVolumeModel::TNode {
  using TKind = TNodeKind;

  TKind kind = TKind::kDirectory;
  std::string name;  // as created
  TNode* parent = nullptr;
  std::map<std::u16string, std::unique_ptr<TNode>> children;
  std::string linkTarget;
  int64_t size = 0;
  std::vector<uint8_t> bytes;
  bool createdByRun = false;

  bool IsLink() const { return kind == TKind::kDirectoryLink || kind == TKind::kFileLink; }
  std::string FullPath() const { return parent ? parent->FullPath() + "\\" + name : name; }
};

// A full path split into its root ("C:" or "\\server\share") and its parts.
struct TWindowsVolumeModel::TParsedPath {
  std::string root;
  std::vector<std::string> parts;
  bool device = false;  // the last part names a device
  bool raw = false;     // a "\\?\" path, taken as it is

  std::string Text(size_t count) const {
    std::string text = root;
    for (size_t i = 0; i < count; ++i) text += "\\" + parts[i];
    if (count == 0) text += "\\";
    return text;
  }
  std::string Text() const { return Text(parts.size()); }
};

namespace {

// A stream into a file of the model; the node outlives it as long as nobody removes the file,
// which the model never does.
class TModelFileStream : public runtime::TStream {
 public:
  TModelFileStream(TWindowsVolumeModel::TNode* node, bool keepContents)
      : node_(node), keepContents_(keepContents) {}

  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    if (node_) {
      if (keepContents_) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        node_->bytes.insert(node_->bytes.end(), bytes, bytes + count);
      }
      node_->size += static_cast<int64_t>(count);
    }
    return count;
  }
  int64_t Seek(int64_t, runtime::TSeekOrigin) override { return node_ ? node_->size : 0; }
  int64_t Size() override { return node_ ? node_->size : 0; }

 private:
  TWindowsVolumeModel::TNode* node_;  // null for a device: what is written goes nowhere
  bool keepContents_;
};

}  // namespace

TWindowsVolumeModel::TWindowsVolumeModel() : TWindowsVolumeModel(TOptions{}) {}

TWindowsVolumeModel::TWindowsVolumeModel(TOptions options) : options_(std::move(options)) {}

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

bool TWindowsVolumeModel::Parse(const std::string& path, TParsedPath& parsed,
                                uint32_t& code) const {
  parsed = TParsedPath();
  code = kInvalidName;
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::string rest;
  if (path.rfind("\\\\?\\", 0) == 0) {
    // Taken as it is: no "/" mapping, no trailing dots dropped, no relative parts resolved.
    parsed.raw = true;
    rest = path.substr(4);
    if (rest.size() < 2 || rest[1] != ':') return false;
    parsed.root = rest.substr(0, 2);
    rest = rest.substr(2);
    if (rest.empty()) rest = "\\";
  } else {
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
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
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    const runtime::TPartPlace place =
        end == rest.size() ? runtime::TPartPlace::kLast : runtime::TPartPlace::kInner;
    start = end + 1;
    if (parsed.raw) {
      // The file system itself knows no relative parts.
      if (part == "." || part == "..") return false;
    } else {
      if (part == "..") {
        if (!parsed.parts.empty()) parsed.parts.pop_back();
        continue;
      }
      part = std::string(runtime::Win32PartName(part, place));
    }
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
  parsed.device =
      !parsed.raw && !parsed.parts.empty() && runtime::IsReservedDeviceName(parsed.parts.back());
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

TWindowsVolumeModel::TNode& TWindowsVolumeModel::Root(const std::string& rootKey,
                                                      const std::string& rootName) {
  auto& slot = roots_[Key(rootKey)];
  if (!slot) {
    slot = std::make_unique<TNode>();
    slot->name = rootName;
  }
  return *slot;
}

TWindowsVolumeModel::TNode* TWindowsVolumeModel::Find(const TParsedPath& parsed, size_t parts,
                                                      bool followLast, int depth) const {
  if (depth > kMaxLinkDepth) return nullptr;
  auto root = roots_.find(Key(parsed.root));
  if (root == roots_.end()) return nullptr;  // nothing was ever made on that volume
  TNode* node = root->second.get();
  for (size_t i = 0; i < parts; ++i) {
    if (node->kind != TNode::TKind::kDirectory) return nullptr;
    auto child = node->children.find(Key(parsed.parts[i]));
    if (child == node->children.end()) return nullptr;
    node = child->second.get();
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
  if (!parsed.raw && Utf16Length(parsed.Text()) > runtime::kMaxFilePath) return false;
  TNode* node = Find(parsed, parsed.parts.size(), true);
  return node && node->kind == TNode::TKind::kFile;
}

bool TWindowsVolumeModel::DirectoryExists(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.device) return false;
  if (!parsed.raw && Utf16Length(parsed.Text()) > runtime::kMaxFilePath) return false;
  if (parsed.parts.empty()) return true;  // every volume's root exists
  TNode* node = Find(parsed, parsed.parts.size(), true);
  return node && node->kind == TNode::TKind::kDirectory;
}

bool TWindowsVolumeModel::IsReparsePoint(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.device || parsed.parts.empty()) return false;
  if (!parsed.raw && Utf16Length(parsed.Text()) > runtime::kMaxFilePath) return false;
  TNode* node = Find(parsed, parsed.parts.size(), false);
  return node && node->IsLink();
}

TWindowsVolumeModel::TNode* TWindowsVolumeModel::MakeDirectories(const TParsedPath& parsed,
                                                                 size_t parts, bool byRun) {
  Root(parsed.root, parsed.root);
  for (size_t i = 1; i <= parts; ++i) {
    TNode* existing = Find(parsed, i, true);
    if (existing) {
      if (existing->kind != TNode::TKind::kDirectory) return nullptr;
      continue;
    }
    // CreateDirectoryW: the parent must be a folder, the new path short enough, the name no
    // device.
    TNode* parent = Find(parsed, i - 1, true);
    if (!parent || parent->kind != TNode::TKind::kDirectory) return nullptr;
    if (!parsed.raw && Utf16Length(parsed.Text(i)) > runtime::kMaxDirectoryPath) return nullptr;
    if (!parsed.raw && runtime::IsReservedDeviceName(parsed.parts[i - 1])) return nullptr;
    // A dangling link of that name stays in the way.
    if (parent->children.count(Key(parsed.parts[i - 1]))) return nullptr;
    auto node = std::make_unique<TNode>();
    node->name = parsed.parts[i - 1];
    node->parent = parent;
    node->createdByRun = byRun;
    TNode* made = node.get();
    parent->children[Key(made->name)] = std::move(node);
    if (byRun) createdDirectories_.push_back(made->FullPath());
  }
  return Find(parsed, parts, true);
}

void TWindowsVolumeModel::ForceDirectories(const std::string& dir) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(dir, parsed, code)) return;
  MakeDirectories(parsed, parsed.parts.size(), true);
}

std::unique_ptr<runtime::TStream> TWindowsVolumeModel::CreateFileStream(const std::string& path) {
  return CreateFileAt(path, 0);
}

std::unique_ptr<runtime::TStream> TWindowsVolumeModel::CreateFileAt(const std::string& path,
                                                                    int depth) {
  if (depth > kMaxLinkDepth) FailCreate(path, kCannotResolveName);
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code)) FailCreate(path, code);
  if (parsed.device) {
    openedDevices_.push_back(path);
    return std::make_unique<TModelFileStream>(nullptr, false);
  }
  if (parsed.parts.empty()) FailCreate(path, kAccessDenied);  // a volume's root
  // A file's name cannot end in a separator: denied for a folder there, else no valid name.
  if (path.back() == '\\' || path.back() == '/') {
    TNode* there = Find(parsed, parsed.parts.size(), true);
    FailCreate(path,
               there && there->kind == TNode::TKind::kDirectory ? kAccessDenied : kInvalidName);
  }
  if (!parsed.raw && Utf16Length(parsed.Text()) > runtime::kMaxFilePath)
    FailCreate(path, kPathNotFound);
  Root(parsed.root, parsed.root);
  TNode* parent = Find(parsed, parsed.parts.size() - 1, true);
  if (!parent || parent->kind != TNode::TKind::kDirectory) FailCreate(path, kPathNotFound);
  const std::string& name = parsed.parts.back();
  auto existing = parent->children.find(Key(name));
  TNode* node = nullptr;
  if (existing != parent->children.end()) {
    node = existing->second.get();
    if (node->IsLink()) {
      // Opening a link opens what it leads to; a file link to nothing creates its target.
      TParsedPath target;
      uint32_t targetCode;
      if (!Parse(node->linkTarget, target, targetCode)) FailCreate(path, kCannotResolveName);
      TNode* reached = Find(target, target.parts.size(), true);
      if (!reached) {
        if (node->kind == TNode::TKind::kDirectoryLink) FailCreate(path, kAccessDenied);
        return CreateFileAt(target.Text(), depth + 1);
      }
      node = reached;
    }
    if (node->kind == TNode::TKind::kDirectory) FailCreate(path, kAccessDenied);
    node->size = 0;
    node->bytes.clear();
    node->createdByRun = true;
  } else {
    auto made = std::make_unique<TNode>();
    made->kind = TNode::TKind::kFile;
    made->name = name;
    made->parent = parent;
    made->createdByRun = true;
    node = made.get();
    parent->children[Key(name)] = std::move(made);
  }
  return std::make_unique<TModelFileStream>(node, options_.keepContents);
}

runtime::EFCreateError TWindowsVolumeModel::ReparsePointRefusal(const std::string& path) {
  return runtime::EFCreateError("Unable to create file \"" + path +
                                "\": " + ErrorText(kCannotAccessFile));
}

void TWindowsVolumeModel::AddDirectory(const std::string& path) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code)) FailCreate(path, code);
  if (!MakeDirectories(parsed, parsed.parts.size(), false)) FailCreate(path, kPathNotFound);
}

TWindowsVolumeModel::TNode& TWindowsVolumeModel::AddNode(const std::string& path, TNodeKind kind) {
  TParsedPath parsed;
  uint32_t code;
  if (!Parse(path, parsed, code) || parsed.parts.empty()) FailCreate(path, kInvalidName);
  TNode* parent = MakeDirectories(parsed, parsed.parts.size() - 1, false);
  if (!parent) FailCreate(path, kPathNotFound);
  auto node = std::make_unique<TNode>();
  node->kind = kind;
  node->name = parsed.parts.back();
  node->parent = parent;
  TNode& added = *node;
  parent->children[Key(added.name)] = std::move(node);
  return added;
}

void TWindowsVolumeModel::AddFile(const std::string& path, std::vector<uint8_t> bytes) {
  TNode& file = AddNode(path, TNodeKind::kFile);
  file.size = static_cast<int64_t>(bytes.size());
  file.bytes = std::move(bytes);
}

void TWindowsVolumeModel::AddDirectoryLink(const std::string& path, const std::string& target) {
  AddNode(path, TNodeKind::kDirectoryLink).linkTarget = target;
}

void TWindowsVolumeModel::AddFileLink(const std::string& path, const std::string& target) {
  AddNode(path, TNodeKind::kFileLink).linkTarget = target;
}

namespace {

TWindowsVolumeModel::TFileInfo InfoOf(const TWindowsVolumeModel::TNode& node) {
  return {node.FullPath(), node.size, node.bytes, node.createdByRun};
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

}  // namespace sfxkit
