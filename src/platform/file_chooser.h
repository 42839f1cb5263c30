#pragma once
// The system's open-file dialog. On this platform a dialog program (zenity, else kdialog) is run
// with an argument vector, never through a shell, when one is installed and a display exists;
// otherwise the chooser answers at once that no file was chosen, so a run without a display never
// blocks. With a dialog the calling thread waits until the user closes it.

#include <string>

namespace QEL {

struct FileChooserOutcome {
    bool chosen = false; // a file was chosen; path holds its absolute path
    std::string path;
    int errorCode = 0; // when nothing was chosen: 0 for a plain cancel, else the dialog's failure code
};

// filterName is the text shown for the filter, patterns a ';'-separated list of wildcards such as
// "*.png;*.jpg" ("*.*" and "*" mean every file). Only an existing file counts as chosen. The
// dialog opens in initialFolder when one is given (an absolute path), else in the home folder.
FileChooserOutcome ShowOpenFileChooser(const char* filterName, const char* patterns,
                                       const std::string& initialFolder = std::string());

} // namespace QEL
