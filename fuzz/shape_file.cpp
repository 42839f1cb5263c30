// libFuzzer target: a shape file through the checker and, when it passes, the library's importer
// and the copy the player keeps.
#include "foundation/app_errors.h"
#include "physics3d/shape_builders3d.h"
#include "physics3d/shape_files3d.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    QEL::DeleteCollisionShape3D(QEL::ImportShape3D(data, size, reason));
    return 0;
}
