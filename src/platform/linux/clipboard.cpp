#include "platform/clipboard.h"

#include "platform/window.h"

#include <SDL.h>

namespace QEL {

std::string GetClipboardText() {
    if (!OpenWindowSystem() || !SDL_HasClipboardText()) return std::string();
    char* text = SDL_GetClipboardText();
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

void SetClipboardText(const char* text) {
    if (!OpenWindowSystem()) return;
    SDL_SetClipboardText(text ? text : "");
    // The ownership request waits in the X output buffer until the next event pump flushes it;
    // pump now so other programs see the new text at once.
    SDL_PumpEvents();
}

} // namespace QEL
