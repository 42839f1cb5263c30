#pragma once
// Taking the app's files from the IDE over the IDE link and loading the app: the file receiver
// works on the link on its own thread (it never owns it), writing into the current folder (the
// app's "media" folder), and once it has ended the app's "bytecode.byc" is pre-read (which loads
// its plugins from the write folder) and loaded. Main thread only; while the transfer runs the
// link belongs to the receiver's thread and nobody else touches it.

#include "net/file_receiver.h"

namespace QEL {

class QELSocket;
class ScriptProgram;

class AppDownload {
public:
    AppDownload() = default;
    AppDownload(const AppDownload&) = delete;
    AppDownload& operator=(const AppDownload&) = delete;

    // Starts receiving over the link, which stays the caller's.
    void Start(QELSocket& link);
    bool IsRunning() const { return receiver_.IsRunning(); }
    // The share of the announced bytes received so far, 0 to 100 (100 when not running).
    int GetProgressPercent() const;
    // Once the transfer has ended: the receiver forgets the link; true when every file arrived
    // whole and the app pre-reads and loads into the program (emptied first, so nothing of an
    // earlier app, its plugins included, stays).
    bool Finish(ScriptProgram& program);
    // Shutdown: a running transfer is stopped, the link is closed so that a receive blocked on it
    // returns, and the thread is waited for. The link is not deleted.
    void Abort(QELSocket* link);

private:
    cFileReceiver receiver_;
};

} // namespace QEL
