// A native plugin for the interpreter tests: receives the command lookup, calls engine commands
// through it, and exports commands taking and returning every kind of value.
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using FindCommand = void* (*)(const char* key);
using CreateString = char* (*)(int size);
using DeleteString = void (*)(const char* text);
using StringOfInt = char* (*)(int value);

FindCommand g_find = nullptr;
CreateString g_createString = nullptr;
DeleteString g_deleteString = nullptr;
int g_receiveCount = 0;

char* NewText(const char* text) {
    char* out = g_createString(static_cast<int>(std::strlen(text)) + 1);
    std::memcpy(out, text, std::strlen(text) + 1);
    return out;
}

} // namespace

#define QEL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

QEL_PLUGIN_EXPORT void ReceiveQELPtr(void* find) {
    g_find = reinterpret_cast<FindCommand>(find);
    g_createString = reinterpret_cast<CreateString>(g_find("CREATESTRING_S_L"));
    g_deleteString = reinterpret_cast<DeleteString>(g_find("DELETESTRING_0_S"));
    ++g_receiveCount;
}

QEL_PLUGIN_EXPORT int ReceiveCount() {
    return g_receiveCount;
}

QEL_PLUGIN_EXPORT int AddInts(int a, int b) {
    return a + b;
}

// Position-weighted, so that any argument in the wrong place shows.
QEL_PLUGIN_EXPORT int WeighSix(int a, int b, int c, int d, int e, int f) {
    return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}

QEL_PLUGIN_EXPORT float Mix(float a, int b, const char* s, float d) {
    return a * 1000.0f + static_cast<float>(b) * 100.0f + static_cast<float>(std::strlen(s)) * 10.0f + d;
}

// More floats and integers than the argument registers hold.
QEL_PLUGIN_EXPORT float WeighMany(float f1, int i1, float f2, int i2, float f3, int i3, float f4, int i4,
                                  float f5, int i5, float f6, int i6, float f7, int i7, float f8, int i8,
                                  float f9, int i9, float f10) {
    float floats = f1 + 2 * f2 + 3 * f3 + 4 * f4 + 5 * f5 + 6 * f6 + 7 * f7 + 8 * f8 + 9 * f9 + 10 * f10;
    int ints = i1 + 2 * i2 + 3 * i3 + 4 * i4 + 5 * i5 + 6 * i6 + 7 * i7 + 8 * i8 + 9 * i9;
    return floats * 1000.0f + static_cast<float>(ints);
}

QEL_PLUGIN_EXPORT char* Join(const char* a, const char* b) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s+%s", a, b);
    return NewText(buffer);
}

// Calls an engine command found by name and frees its string result as the contract says.
QEL_PLUGIN_EXPORT char* EngineUpper(const char* text) {
    using Upper = char* (*)(const char*);
    auto upper = reinterpret_cast<Upper>(g_find("UPPER_S_S"));
    char* result = upper(text);
    char* copy = NewText(result ? result : "");
    g_deleteString(result);
    return copy;
}

QEL_PLUGIN_EXPORT void Nothing() {}

// Fails as a command that runs out of memory would: with an exception that carries no engine error.
QEL_PLUGIN_EXPORT void RunOutOfMemory() {
    throw std::bad_alloc();
}
