// The texts of the message box and the error dialog, kept apart from the windows so that they can
// be checked on their own.
#ifndef SFX_TOOLKIT_DIALOG_TEXT_H_
#define SFX_TOOLKIT_DIALOG_TEXT_H_

#include <string>
#include <string_view>

namespace toolkit {

// Every line break (CR, LF, CR LF or LF CR) as CR LF.
std::string NormalizeLineBreaks(std::string_view text);

// The message with "." appended, unless it is empty or already ends in ".".
std::string DottedMessage(std::string_view message);

// The content of the error dialog for an exception's message.
std::string ErrorDialogContent(std::string_view message);

}  // namespace toolkit

#endif  // SFX_TOOLKIT_DIALOG_TEXT_H_
