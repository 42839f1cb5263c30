#pragma once
// Message boxes through the platform layer.
//
// Without a window the text goes to standard error and the call returns at once, so nothing ever
// blocks a run without a display (or a test). The window layer installs a provider while a window
// exists; the provider shows a modal box over it (minimising and restoring a borderless
// full-screen window around it) and returns when the user closes the box.

namespace QEL {

enum class MessageBoxIcon { None, Error };

using MessageBoxProvider = void (*)(const char* title, const char* text, MessageBoxIcon icon);

// Shows a box with an OK button; null texts are shown as empty.
void ShowPlatformMessageBox(const char* title, const char* text, MessageBoxIcon icon = MessageBoxIcon::None);

// Replaces the provider; null goes back to the standard-error default. Returns the previous one.
MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider);

} // namespace QEL
