#pragma once
// A fresh pair of roots for every test: the read folder is a temporary folder, the write folder is
// built below a temporary XDG_DATA_HOME. Errors and warnings reported meanwhile are collected.

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "foundation/raw_folder.h"
#include "support/captured_reports.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QELTest {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QEL::SetReadFolder(read_.Path().c_str());
        QEL::SetCompanyFolderName(nullptr);
        QEL::MakeWritePath();
        QEL::SetFolder("");
        QEL::RebuildFolderListing();   // no walk left over from an earlier test
        QEL::MarkFolderListingStale(); // files the test makes are seen by the first listing
        reports_.emplace(1);
    }

    void TearDown() override {
        QEL::DeleteAllFiles();
        QEL::DeleteAllRawFolders();
        reports_.reset();
        QEL::SetErrorMode(1);
        QEL::SetReadFolder(nullptr);
    }

    static std::vector<std::string>& Errors() { return CapturedReports::Errors(); }
    static std::vector<std::string>& Warnings() { return CapturedReports::Warnings(); }
    // The errors reported so far, emptied.
    static std::vector<std::string> TakeErrors() { return CapturedReports::TakeErrors(); }

    // System paths in the two roots and the data folder.
    std::string InRead(const std::string& path) const { return QEL::GetReadFolder() + path; }
    std::string InWrite(const std::string& path) const { return QEL::GetWriteFolder() + path; }
    const std::string& DataHome() const { return data_.Path(); }
    // A scratch folder outside both roots, for "raw:" paths.
    const std::string& Outside() const { return outside_.Path(); }

private:
    TempDir read_;
    TempDir data_;
    ScopedEnv dataHome_{"XDG_DATA_HOME", data_.Path().c_str()};
    TempDir outside_;
    std::optional<CapturedReports> reports_;
};

// Takes a new[] text returned by a command.
inline std::string Take(char* text) {
    std::string copy = text ? text : "";
    delete[] text;
    return copy;
}

} // namespace QELTest
