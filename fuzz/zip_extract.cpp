// libFuzzer target: extraction of an arbitrary archive (the first byte picks whether a password
// is given) into a scratch folder, which is emptied after every run.
#include "foundation/zip_archive.h"
#include "fuzz_files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::SilenceReports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string archive = QELFuzz::FuzzFile("in.zip");
    if (!QELFuzz::WriteBytes(archive, data + 1, size - 1)) return 0;
    const std::string out = QELFuzz::FuzzFile("out");
    QEL::ExtractZip(("raw:" + archive).c_str(), ("raw:" + out).c_str(), (data[0] & 1) ? "secret" : nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    return 0;
}
