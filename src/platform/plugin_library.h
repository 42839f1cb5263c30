#pragma once
// Native plugin libraries: loading, symbol lookup and calls whose signature is known only at run
// time. A plugin lives in "/Plugins/<name>/" + kPluginLibraryFileName below the read or write
// folder; the file receiver filters on the same name.

#include <cstdint>

namespace QEL {

// The plugin library's file name on this platform.
inline constexpr const char kPluginLibraryFileName[] = "Linux64.so";

// Loads the library at an absolute system path, resolving every symbol now; null on failure.
void* OpenPluginLibrary(const char* path);
// The exported symbol, or null.
void* FindPluginSymbol(void* library, const char* name);
void ClosePluginLibrary(void* library);
// The loader's description of the last failure (empty when none).
const char* GetPluginLibraryError();

// Argument and result types of CallNative.
enum NativeType : uint8_t {
    kNativeVoid = 0,    // results only
    kNativeInt32 = 1,   // the low 32 bits of the value
    kNativeFloat = 2,   // a 32-bit float in the low 32 bits of the value
    kNativePointer = 3, // all 64 bits
};

// Calls function(args...) with the platform's native calling convention: argument i has type
// types[i] and its value in values[i]. The result: an int32 sign-extended, a float's bits in the
// low 32 bits, a pointer, or 0 for void. At most 32 arguments.
uint64_t CallNative(uint32_t argumentCount, const uint64_t* values, const uint8_t* types, uint8_t resultType,
                    void* function);

} // namespace QEL
