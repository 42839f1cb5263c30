#pragma once
// The desktop clipboard's text, UTF-8 both ways (through SDL, which opens the window system when
// it is not open yet).

#include <string>

namespace QEL {

// The clipboard's text; empty when there is no window system or no text.
std::string GetClipboardText();
// Places a copy of the text on the clipboard; nothing when there is no window system.
void SetClipboardText(const char* text);

} // namespace QEL
