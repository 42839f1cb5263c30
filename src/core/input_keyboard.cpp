// The keyboard: three key-state arrays that the input update rolls over once per frame, so that a
// press and a release are each seen for one frame even when both arrive between two frames, and
// the character buffer of text entry.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "core/input.h"
#include "core/input_internal.h"
#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"
#include "platform/events.h"

#include <cstring>

namespace QEL {
namespace {

constexpr unsigned kCharBufferLimit = 1024;

uint8_t g_previous[kKeyCount] = {};
uint8_t g_current[kKeyCount] = {};
uint8_t g_releasePending[kKeyCount] = {};
int32_t g_lastKey = 0;
int32_t g_lastChar = 0;
int32_t g_prevLastChar = 0;
int32_t g_typed[kTypedCharLimit];
int g_typedCount = 0;

Utf8String& CharBuffer() {
    static Utf8String buffer;
    return buffer;
}

// Virtual keys of the left and right keys behind Shift (16), Ctrl (17) and Alt (18).
constexpr int kLeftShift = 0xA0;

void TranslateModifier(uint32_t virtualKey, bool down) {
    const int left = kLeftShift + 2 * static_cast<int>(virtualKey - 16);
    const uint32_t code = 257 + 2 * (virtualKey - 16);
    for (int side = 0; side < 2; ++side) {
        const bool held = IsVirtualKeyDown(left + side);
        if (down && held) OnKeyDown(code + side);
        if (!down && !held) OnKeyUp(code + side);
    }
}

// The extra codes a virtual key drives besides its own: the side of a modifier, the main-row digit,
// the digit of a keypad key.
void Translate(uint32_t virtualKey, bool down) {
    void (*send)(uint32_t) = down ? OnKeyDown : OnKeyUp;
    if (virtualKey >= 16 && virtualKey <= 18) {
        TranslateModifier(virtualKey, down);
    } else if (virtualKey >= 48 && virtualKey <= 57) {
        send(virtualKey + 215);
    } else if (virtualKey >= 96 && virtualKey <= 105) {
        send(virtualKey - 48);
    }
}

} // namespace

void TranslateKeyDown(uint32_t virtualKey) {
    Translate(virtualKey, true);
}

void TranslateKeyUp(uint32_t virtualKey) {
    Translate(virtualKey, false);
}

void OnKeyDown(uint32_t code) {
    if (code >= kKeyCount) {
        ReportWarningF("KeyDown index out of range: %u", code);
        return;
    }
    g_lastKey = static_cast<int32_t>(code);
    g_current[code] = 1;
}

void OnKeyUp(uint32_t code) {
    if (code >= kKeyCount) {
        ReportWarningF("KeyUp index out of range: %u", code);
        return;
    }
    // A key that went down since the last update keeps its press for one frame.
    if (g_previous[code] == 0 && g_current[code] == 1) {
        g_releasePending[code] = 1;
    } else {
        g_current[code] = 0;
    }
}

void OnCharacter(uint32_t codePoint) {
    // Surrogate halves would break the buffer's UTF-8, like control characters they are no text.
    if (codePoint < 32 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return;
    g_prevLastChar = 0;
    g_lastChar = static_cast<int32_t>(codePoint);
    Utf8String& buffer = CharBuffer();
    if (buffer.GetByteLength() < kCharBufferLimit) buffer.AppendCodepoint(static_cast<int>(codePoint));
    if (g_typedCount < kTypedCharLimit) g_typed[g_typedCount++] = static_cast<int32_t>(codePoint);
}

int TypedSinceUpdate(const int32_t** codepoints) {
    *codepoints = g_typed;
    return g_typedCount;
}

int32_t GetPrevLastChar() {
    return g_prevLastChar;
}

int32_t GetLastChar() {
    return g_lastChar;
}

bool IsKeyDown(uint32_t code) {
    return code < kKeyCount && g_current[code] != 0;
}

bool WasKeyDown(uint32_t code) {
    return code < kKeyCount && g_previous[code] != 0;
}

void UpdatePrevLastChar() {
    g_prevLastChar = g_lastChar;
    g_typedCount = 0;
}

void RollOverKeys() {
    for (uint32_t code = 0; code < kKeyCount; ++code) {
        g_previous[code] = g_current[code];
        if (g_releasePending[code]) {
            g_current[code] = 0;
            g_releasePending[code] = 0;
        }
    }
}

void ReleaseUnheldModifiers() {
    for (int side = 0; side < 6; ++side) {
        if (!IsVirtualKeyDown(kLeftShift + side)) OnKeyUp(257 + static_cast<uint32_t>(side));
    }
}

void ClearKeyStates() {
    std::memset(g_previous, 0, sizeof g_previous);
    std::memset(g_current, 0, sizeof g_current);
    std::memset(g_releasePending, 0, sizeof g_releasePending);
}

void ResetKeyboard() {
    ClearKeyStates();
    g_lastKey = 0;
    g_lastChar = 0;
    g_prevLastChar = 0;
    g_typedCount = 0;
}

// ---- script commands ------------------------------------------------------------------------------

int GETRAWKEYPRESSED_L_L(int code) {
    const auto c = static_cast<uint32_t>(code);
    return c < kKeyCount && g_previous[c] == 0 && g_current[c] != 0 ? 1 : 0;
}

int GETRAWKEYRELEASED_L_L(int code) {
    const auto c = static_cast<uint32_t>(code);
    return c < kKeyCount && g_previous[c] != 0 && g_current[c] == 0 ? 1 : 0;
}

int GETRAWKEYSTATE_L_L(int code) {
    const auto c = static_cast<uint32_t>(code);
    return c < kKeyCount ? g_current[c] : 0;
}

int GETRAWLASTKEY_L_0() {
    return g_lastKey;
}

char* GETCHARBUFFER_S_0() {
    Utf8String& buffer = CharBuffer();
    char* text = NewCommandText(buffer.GetText(), buffer.GetByteLength());
    buffer.Clear();
    return text;
}

int GETCHARBUFFERLENGTH_L_0() {
    return static_cast<int>(CharBuffer().GetByteLength());
}

int GETLASTCHAR_L_0() {
    return g_lastChar;
}

} // namespace QEL
