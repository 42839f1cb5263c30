// libFuzzer target: the JSON reader on arbitrary text, and the conversion of what it accepts into
// a script array and back to text.
#include "foundation/app_errors.h"
#include "foundation/json.h"
#include "interpreter/script_program.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<QEL::JSONElement> root(QEL::ParseJSON(text.c_str()));
    if (!root) return 0;
    static QEL::ScriptProgram* program = new QEL::ScriptProgram();
    // A two-dimensional string array takes any shape of nested arrays.
    QEL::ScriptArray array{};
    int32_t bounds[2] = {-1, -1};
    program->DimArray(&array, 2, bounds, 3, 0);
    program->ArrayFromJSON(&array, root.get());
    QEL::Utf8String out;
    program->ArrayToJSON(&array, out, 0);
    program->FreeArray(&array);
    return 0;
}
