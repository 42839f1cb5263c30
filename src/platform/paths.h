#pragma once
// Where the program and the user's folders are. Every path is UTF-8 with '/' separators and
// without a trailing '/'.

#include <string>

namespace QEL {

// Absolute path of the running executable file; empty when the system cannot tell.
std::string GetExecutablePath();

// The user's local application-data folder: $XDG_DATA_HOME, else ~/.local/share. It is created
// when missing. False (and out untouched) when there is no home or the folder cannot be made.
bool GetLocalAppDataFolder(std::string& out);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents, created when missing.
// False (and out untouched) when there is none.
bool GetDocumentsFolder(std::string& out);

// The user's pictures folder: $XDG_PICTURES_DIR, else ~/Pictures, created when missing. False
// (and out untouched) when there is none.
bool GetPicturesFolder(std::string& out);

} // namespace QEL
