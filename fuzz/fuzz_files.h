#pragma once
// For the fuzz targets of this folder: reports silenced, and for those that read through the
// engine's file paths one folder of this run (removed at exit) with whole files written into it.
// Script paths name them as "raw:" + the path.
#include "foundation/app_errors.h"
#include "platform/message_box.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace QELFuzz {

// Errors, warnings and message boxes go nowhere: the targets look only at what a call leaves.
inline void SilenceReports() {
    QEL::SetErrorMode(0);
    QEL::InstallWarningHandler([](const char*) {});
    QEL::SetMessageBoxProvider([](const char*, const char*, QEL::MessageBoxIcon) {});
}

inline bool WriteBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The path of a file in the run's folder.
inline std::string FuzzFile(const std::string& name) {
    // Kept for the whole run (and reachable, for the leak checker).
    static const std::string* folder = [] {
        // TMPDIR when set (the smoke run gives each target its own and checks that it is left
        // empty), else memory-backed when the system has it: a file rewritten on disk each run
        // is slow.
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = !std::getenv("TMPDIR") && std::filesystem::is_directory(shm, error)
                                               ? shm
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "qel-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        auto* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return made;
    }();
    return *folder + "/" + name;
}

} // namespace QELFuzz
