// libFuzzer target: extraction of an arbitrary archive (the first byte picks whether a password
// is given) into a scratch folder, which is emptied after every run.
#include "foundation/app_errors.h"
#include "foundation/zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    char pattern[] = "/tmp/qel-fuzz-zip-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_folder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string archive = g_folder + "/in.zip";
    std::FILE* file = std::fopen(archive.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    const std::string out = g_folder + "/out";
    QEL::ExtractZip(("raw:" + archive).c_str(), ("raw:" + out).c_str(), (data[0] & 1) ? "secret" : nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    return 0;
}
