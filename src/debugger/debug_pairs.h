#pragma once
// Debug pairs: a kind ("Variable", "Frame", "Log") and a text on their way to the engine's one
// debug-information callback, which the player sends to the IDE. Both texts are borrowed for the
// call only.

namespace QEL {

inline constexpr const char* kDebugKindVariable = "Variable";
inline constexpr const char* kDebugKindFrame = "Frame";

// Hands the pair to the installed callback, synchronously; nothing happens without one.
void SendDebugInfo(const char* kind, const char* text);

} // namespace QEL
