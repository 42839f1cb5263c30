// Plugins through dlopen, and calls built with libffi for the System V convention (integers and
// pointers in the integer registers, floats in the vector registers, the rest on the stack), so
// the signature can come from the bytecode instead of the compiler.
#include "platform/plugin_library.h"

#include <dlfcn.h>
#include <ffi.h>

#include <cstring>

namespace QEL {

namespace {
thread_local const char* g_lastError = "";
}

void* OpenPluginLibrary(const char* path) {
    if (!path) return nullptr;
    // Local symbols: two plugins may export the same command names without clashing.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const char* error = library ? nullptr : dlerror();
    g_lastError = error ? error : "";
    return library;
}

void* FindPluginSymbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    dlerror();
    return dlsym(library, name);
}

void ClosePluginLibrary(void* library) {
    if (library) dlclose(library);
}

const char* GetPluginLibraryError() {
    return g_lastError;
}

namespace {
ffi_type* FfiType(uint8_t type) {
    switch (type) {
    case kNativeInt32:
        return &ffi_type_sint32;
    case kNativeFloat:
        return &ffi_type_float;
    case kNativePointer:
        return &ffi_type_pointer;
    default:
        return &ffi_type_void;
    }
}
} // namespace

uint64_t CallNative(uint32_t argumentCount, const uint64_t* values, const uint8_t* types, uint8_t resultType,
                    void* function) {
    constexpr uint32_t kMaxArguments = 32;
    if (!function || argumentCount > kMaxArguments) return 0;

    ffi_type* argumentTypes[kMaxArguments];
    void* argumentValues[kMaxArguments];
    // Each value is copied to storage of exactly its type, so that no type punning reaches libffi.
    int32_t ints[kMaxArguments];
    float floats[kMaxArguments];
    void* pointers[kMaxArguments];
    for (uint32_t i = 0; i < argumentCount; ++i) {
        uint32_t low = static_cast<uint32_t>(values[i]);
        switch (types[i]) {
        case kNativeFloat:
            std::memcpy(&floats[i], &low, 4);
            argumentTypes[i] = &ffi_type_float;
            argumentValues[i] = &floats[i];
            break;
        case kNativePointer:
            std::memcpy(&pointers[i], &values[i], sizeof(void*));
            argumentTypes[i] = &ffi_type_pointer;
            argumentValues[i] = &pointers[i];
            break;
        default:
            ints[i] = static_cast<int32_t>(low);
            argumentTypes[i] = &ffi_type_sint32;
            argumentValues[i] = &ints[i];
            break;
        }
    }

    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, argumentCount, FfiType(resultType), argumentTypes) != FFI_OK)
        return 0;

    // libffi widens small integer results to a full ffi_arg.
    union {
        ffi_arg integer;
        float real;
        void* pointer;
        uint64_t bits;
    } result{};
    ffi_call(&cif, reinterpret_cast<void (*)()>(function), &result, argumentValues);

    switch (resultType) {
    case kNativeInt32:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(result.integer)));
    case kNativeFloat: {
        uint32_t bits;
        std::memcpy(&bits, &result.real, 4);
        return bits;
    }
    case kNativePointer:
        return reinterpret_cast<uintptr_t>(result.pointer);
    default:
        return 0;
    }
}

} // namespace QEL
