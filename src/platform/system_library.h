#pragma once
// Heavy system libraries opened by soname when first needed, instead of linked: a program that never
// uses one does not map and relocate it, nor the libraries it depends on, at start-up. Each user
// keeps a table of the functions it calls, declared from the library's headers, filled all or
// nothing once per process. Libraries are never closed, even one that lacks a function: what their
// initialisers set up stays theirs, and the answer stands for the process.

namespace QEL {

// The library with every symbol resolved now and kept local to it; null when it cannot be loaded.
void* OpenSystemLibrary(const char* soname);
void* FindSystemLibrarySymbol(void* library, const char* name);

// Fills slot with the library's function of that name; false (slot unchanged) when it is missing.
template <typename Function>
bool ResolveSystemFunction(void* library, const char* name, Function& slot) {
    void* symbol = FindSystemLibrarySymbol(library, name);
    if (!symbol) return false;
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

} // namespace QEL
