#pragma once
// The print buffer: what the print commands appended since the last front 2D pass, which hands it
// to the print text (engine/family_hooks.h) and empties it, so a print shows for one frame.

namespace QEL {

// Prints are dropped while the buffer holds more than this many bytes; the print that crosses it
// is still appended whole.
inline constexpr unsigned kPrintBufferLimit = 100000;

// Appends the text when the buffer is not full (null or empty appends nothing).
void AppendPrintText(const char* text);
const char* GetPrintBufferText();
void ClearPrintBuffer();

// Set once the script sets the print size; from then on display changes leave the print size
// alone. Cleared by the master reset.
bool GetPrintSizeSet();
void SetPrintSizeSet(bool set);

} // namespace QEL
