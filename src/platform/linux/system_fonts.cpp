// Installed fonts through fontconfig: the face list is read once and kept.
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace QEL {

namespace {

// One name–file pair. A face with full names in several languages gives several entries with the
// same file.
struct InstalledFace {
    std::string fullName;
    std::string file;
};

std::vector<InstalledFace> ListFaces() {
    std::vector<InstalledFace> faces;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return faces;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* wanted = FcObjectSetBuild(FC_FULLNAME, FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(config, all, wanted)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            // Faces with no file or with a relative path are skipped, so every kept file path is
            // absolute.
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file ||
                file[0] != '/')
                continue;
            // A face may carry its full name in several languages: each one names it.
            FcChar8* fullName = nullptr;
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FULLNAME, n, &fullName) == FcResultMatch;
                 ++n) {
                if (fullName)
                    faces.push_back(
                        {reinterpret_cast<const char*>(fullName), reinterpret_cast<const char*>(file)});
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(all);
    // FcInitLoadConfigAndFonts returns a new configuration owned here, so it is destroyed once the
    // list is read.
    FcConfigDestroy(config);
    return faces;
}

const std::vector<InstalledFace>& Faces() {
    static std::once_flag once;
    static std::vector<InstalledFace> faces;
    // call_once builds the list on the first call, even when threads race to it. Fonts installed
    // after that are not seen.
    std::call_once(once, [] { faces = ListFaces(); });
    return faces;
}

} // namespace

bool FindSystemFontFile(const char* name, std::string* path) {
    std::string wanted = name ? name : "";
    // The text after the last dot is dropped, so "Foo Bold.ttf" looks up "Foo Bold". A null name
    // is searched as empty text. Matching is exact and case-sensitive, the first match wins, and
    // path is written only on a match.
    if (const std::size_t dot = wanted.rfind('.'); dot != std::string::npos) wanted.resize(dot);
    for (const InstalledFace& face : Faces()) {
        if (face.fullName == wanted) {
            *path = face.file;
            return true;
        }
    }
    return false;
}

} // namespace QEL
