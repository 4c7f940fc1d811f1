// Changing the execution level that an application manifest asks Windows for.
//
// The manifest is edited as text, not parsed and written out again, so that every byte but the
// attribute's value stays as it was. Comments, CDATA sections and processing instructions are
// skipped while looking for the element, so a commented-out element is never the one changed.
#ifndef SFX_SFXKIT_PE_MANIFEST_EDITOR_H_
#define SFX_SFXKIT_PE_MANIFEST_EDITOR_H_

#include <string>
#include <string_view>

namespace sfxkit {

inline constexpr char kRequireAdministrator[] = "requireAdministrator";

// manifest with the level attribute of its requestedExecutionLevel element (with or without a
// namespace prefix) set to level. Throws std::runtime_error with one sentence (no full stop)
// when the manifest holds no such element or attribute, holds more than one, or ends inside a
// tag.
std::string SetExecutionLevel(std::string_view manifest, std::string_view level);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_MANIFEST_EDITOR_H_
