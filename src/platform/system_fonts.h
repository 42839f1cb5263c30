#pragma once
// The fonts installed on this machine, looked up by the name a script gives.

#include <string>

namespace QEL {

// The name is cut at its last "." (an extension goes) and compared byte for byte, case kept, with
// the full name of each installed face ("DejaVu Sans", "DejaVu Sans Bold"). True and the face's
// absolute file path when one matches; false and path untouched otherwise. The name never becomes
// a font-library pattern, so no script text can change what is matched.
bool FindSystemFontFile(const char* name, std::string* path);

} // namespace QEL
