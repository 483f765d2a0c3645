// Message boxes: always written to stderr, and shown in an SDL message box where a display exists.
#pragma once

namespace compat {

enum class MessageIcon { Information, Warning, Stop };

// Shows a message (UTF-8) and returns once the player has closed it.
void ShowMessageBox(const char* caption, const char* text, MessageIcon icon);

// Tests and headless runs replace the presentation; null restores the default.
using MessageBoxHandler = void (*)(const char* caption, const char* text, MessageIcon icon);
void SetMessageBoxHandler(MessageBoxHandler handler);

// A box with Abort, Retry and Ignore buttons. Without a display no box appears and the answer is None at
// once: a headless run never waits for a choice nobody can make.
enum class MessageBoxChoice { None, Abort, Retry, Ignore };
MessageBoxChoice ShowAbortRetryIgnoreBox(const char* caption, const char* text, MessageIcon icon);
using ChoiceBoxHandler = MessageBoxChoice (*)(const char* caption, const char* text, MessageIcon icon);
void SetChoiceBoxHandler(ChoiceBoxHandler handler);

// Whether the run shows on a screen: a display is named and SDL's dummy or offscreen driver is not.
bool HasDisplay();

}  // namespace compat
