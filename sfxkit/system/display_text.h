// Text for a terminal and for messages.
#ifndef SFX_SFXKIT_SYSTEM_DISPLAY_TEXT_H_
#define SFX_SFXKIT_SYSTEM_DISPLAY_TEXT_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace sfxkit {

// Text for a terminal: well-formed UTF-8 as it is, every other byte (a control character, or one
// that is not part of a well-formed sequence: overlong forms and surrogates included) as \xNN.
std::string DisplayText(std::string_view bytes);
// A path for messages, as DisplayText shows it.
std::string DisplayPath(const std::filesystem::path& path);
// "\"" + DisplayPath(path) + "\"".
std::string Quoted(const std::filesystem::path& path);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_DISPLAY_TEXT_H_
