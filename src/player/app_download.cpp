/*
 * Drives the file receiver for one app download: Start hands it the link and starts its thread,
 * Finish loads the bytecode once the thread has ended, and Abort stops and joins it.
 */
#include "player/app_download.h"

#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"
#include "net/qel_socket.h"

namespace QEL {
namespace {

constexpr const char* kBytecodeName = "bytecode.byc";

} // namespace

void AppDownload::Start(QELSocket& link) {
    receiver_.SetSender(&link, false);
    receiver_.Start();
}

int AppDownload::GetProgressPercent() const {
    return static_cast<int>(receiver_.GetProgress());
}

bool AppDownload::Finish(ScriptProgram& program) {
    receiver_.Reset();
    if (!receiver_.IsSuccessful()) return false;
    program.UnloadProgram();
    return PreloadBytecode(program, kBytecodeName) != 0 && LoadBytecode(program, kBytecodeName) != 0;
}

void AppDownload::Abort(QELSocket* link) {
    if (receiver_.IsRunning()) {
        receiver_.Stop();
        if (link) link->Close();
    }
    receiver_.Join();
    // Reset only when Join has really left the receiver idle.
    if (!receiver_.IsRunning()) receiver_.Reset();
}

} // namespace QEL
