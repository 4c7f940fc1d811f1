// The resources that a self-extracting file may carry instead of the stub's own: the application
// icon MAINICON, a version resource and the manifest's execution level. They are written into a
// copy of the stub's bytes before the payload follows it; the stub file itself is never changed.
#ifndef SFX_SFXKIT_PE_STUB_RESOURCES_H_
#define SFX_SFXKIT_PE_STUB_RESOURCES_H_

#include <vector>

#include "sfxkit/pe/byte_buffer.h"
#include "sfxkit/pe/icon_file.h"
#include "sfxkit/pe/version_resource.h"

namespace sfxkit {

// The icon group the stub loads as its application and window icon.
inline constexpr char16_t kMainIconName[] = u"MAINICON";
// CREATEPROCESS_MANIFEST_RESOURCE_ID: the manifest Windows reads when it starts the program.
inline constexpr uint16_t kProcessManifestId = 1;
inline constexpr uint16_t kVersionResourceId = 1;

struct TStubResources {
  std::vector<TIconImage> icon;  // empty: the stub's own icon stays
  TVersionInfo version;          // all empty: no version resource, as the stub has none
  bool requireAdministrator = false;

  bool Any() const { return !icon.empty() || !version.Empty() || requireAdministrator; }
};

// A copy of stub whose MAINICON group holds the images of wanted.icon (the images the stub's
// group used are dropped unless another group uses them too), which carries wanted.version as
// its only version resource, and whose manifest asks for requireAdministrator. Everything not
// asked for stays as it was. Returns stub unchanged when wanted asks for nothing. Throws
// std::runtime_error with one sentence (no full stop) when the stub cannot take the changes
// (see ReplaceResources and SetExecutionLevel).
TBytes ApplyStubResources(const TBytes& stub, const TStubResources& wanted);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_STUB_RESOURCES_H_
