/*
 * Thin dlopen and dlsym wrappers: symbols bind at once and stay local, and a null argument gives
 * null.
 */
#include "platform/system_library.h"

#include <dlfcn.h>

namespace QEL {

void* OpenSystemLibrary(const char* soname) {
    return soname ? dlopen(soname, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* FindSystemLibrarySymbol(void* library, const char* name) {
    return library && name ? dlsym(library, name) : nullptr;
}

} // namespace QEL
