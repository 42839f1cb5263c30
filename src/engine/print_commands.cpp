// The print commands: a simple debug text on screen. Prints append to the print buffer; the
// settings go to the print text through the 2D scene's entry points.
#include "commands/command_handlers.h"
#include "engine/family_hooks.h"
#include "engine/print_buffer.h"
#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"

#include <cstdio>

namespace QEL {
namespace {

Utf8String g_printBuffer;
bool g_printSizeSet = false;

bool BufferFull() {
    return g_printBuffer.GetByteLength() > kPrintBufferLimit;
}

// Numbers are formatted into a scratch buffer and appended unchecked (they are ASCII).
template <class T>
void AppendNumber(const char* format, T value) {
    if (BufferFull()) return;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    g_printBuffer.AppendUnchecked(text);
}

} // namespace

void AppendPrintText(const char* text) {
    if (BufferFull() || !text || !*text) return;
    g_printBuffer.Append(text);
}

const char* GetPrintBufferText() {
    return g_printBuffer.GetText();
}

void ClearPrintBuffer() {
    g_printBuffer.Clear();
}

bool GetPrintSizeSet() {
    return g_printSizeSet;
}

void SetPrintSizeSet(bool set) {
    g_printSizeSet = set;
}

void PRINT_0_L(int value) {
    AppendNumber("%d\n", value);
}

void PRINT_0_F(float value) {
    AppendNumber("%.6f\n", static_cast<double>(value));
}

void PRINT_0_S(const char* text) {
    if (BufferFull()) return;
    AppendPrintText(text);
    g_printBuffer.AppendUnchecked("\n");
}

void PRINTC_0_L(int value) {
    AppendNumber("%d", value);
}

void PRINTC_0_F(float value) {
    AppendNumber("%.6f", static_cast<double>(value));
}

void PRINTC_0_S(const char* text) {
    AppendPrintText(text);
}

void SETPRINTCOLOR_0_L_L_L(int red, int green, int blue) {
    SETPRINTCOLOR_0_L_L_L_L(red, green, blue, 255);
}

void SETPRINTCOLOR_0_L_L_L_L(int red, int green, int blue, int alpha) {
    if (PrintTextExists()) SetPrintTextColor(red, green, blue, alpha);
}

void SETPRINTSIZE_0_F(float size) {
    g_printSizeSet = true;
    if (PrintTextExists()) SetPrintTextSize(size);
}

void SETPRINTSPACING_0_F(float spacing) {
    if (PrintTextExists()) SetPrintTextSpacing(spacing);
}

void SETPRINTFONT_0_L(int id) {
    if (!PrintTextExists()) return;
    if (!SetPrintTextFont(id > 0 ? id : 0))
        ReportErrorF("Failed to set Print font, font %d does not exist", id);
}

} // namespace QEL
