// The script commands of raw TCP sockets. Reads never block the frame for a value that has not
// fully arrived: each asks for the waiting byte count first (a string's body excepted).
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "foundation/utf8_string.h"
#include "net/socket_table.h"

#include <cstdint>
#include <memory>

namespace QEL {
namespace {

QELSocket* FindSocket(int id) {
    return SocketTable().Find(static_cast<uint32_t>(id));
}

// The socket with the ID, or null after reporting that the action failed for want of it.
QELSocket* SocketFor(int id, const char* action) {
    QELSocket* socket = FindSocket(id);
    if (!socket) ReportErrorF("Failed to %s, socket ID %d does not exist", action, id);
    return socket;
}

} // namespace

IdTable<QELSocket>& SocketTable() {
    static IdTable<QELSocket> table(64);
    return table;
}

void DeleteAllSockets() {
    SocketTable().DestroyWithItems();
}

// The connect only begins here and goes on in the socket's own thread, so a return of 1 means the
// attempt started; scripts poll GETSOCKETCONNECTED to learn the outcome. An ID of 0 is refused
// before any socket exists.
int CONNECTSOCKET_L_L_S_L_L(int id, const char* address, int port, int timeout) {
    if (id == 0) {
        ReportError("Failed to create socket, socket ID must be greater than 0");
        return 0;
    }
    // Owned here until the table takes it: a refused address reports, and the report may end the run.
    auto socket = std::make_unique<QELSocket>();
    // On a refused start the unique_ptr still owns the socket and deletes it as the function
    // returns.
    if (!socket->ConnectASync(address, port, static_cast<uint32_t>(timeout))) return 0;
    SocketTable().Insert(socket.release(), static_cast<uint32_t>(id));
    return 1;
}

// The free ID is chosen before the socket exists and is returned only when the connect began;
// otherwise the result is 0.
int CONNECTSOCKET_L_S_L_L(const char* address, int port, int timeout) {
    uint32_t id = SocketTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (CONNECTSOCKET_L_L_S_L_L(static_cast<int>(id), address, port, timeout) == 0) return 0;
    return static_cast<int>(id);
}

// The socket that Erase hands back is destroyed here, and its destructor cancels a connect still
// in progress.
void DELETESOCKET_0_L(int id) {
    delete SocketTable().Erase(static_cast<uint32_t>(id));
}

int FLUSHSOCKET_L_L(int id) {
    QELSocket* socket = SocketFor(id, "flush socket");
    if (!socket) return 0;
    return socket->Flush() ? 1 : 0;
}

int GETSOCKETBYTESAVAILABLE_L_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket bytes available");
    if (!socket) return 0;
    return socket->GetBytesAvailable();
}

// RecvChar blocks in the OS until data comes, so the waiting count is checked first and an empty
// stream yields 0 at once. The byte is sign-extended: 0xFF comes back as -1.
int GETSOCKETBYTE_L_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket byte");
    if (!socket) return 0;
    if (socket->GetBytesAvailable() < 1) return 0;
    return static_cast<signed char>(socket->RecvChar());
}

int GETSOCKETINTEGER_L_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket integer");
    if (!socket) return 0;
    // With fewer than 4 bytes waiting nothing is consumed and 0 is returned, so a value is never
    // half read; a received 0 looks the same.
    if (socket->GetBytesAvailable() < 4) return 0;
    return socket->RecvInt();
}

float GETSOCKETFLOAT_F_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket float");
    if (!socket) return 0.0f;
    if (socket->GetBytesAvailable() < 4) return 0.0f;
    return socket->RecvFloat();
}

char* GETSOCKETSTRING_S_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket string");
    if (!socket) return NewCommandText("");
    // Only the 4-byte count is required to be waiting. RecvString then blocks until the whole body
    // has arrived, up to kMaxStringLength bytes.
    if (socket->GetBytesAvailable() < 4) return NewCommandText("");
    Utf8String text;
    socket->RecvString(text);
    return NewCommandText(text.GetText());
}

int GETSOCKETCONNECTED_L_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket connected status");
    if (!socket) return 0;
    // A lost link answers -1, kept apart from 0, which also covers a connect still under way.
    if (socket->GetDisconnected()) return -1;
    return socket->IsConnected() ? 1 : 0;
}

int GETSOCKETEXISTS_L_L(int id) {
    // FindSocket is used instead of SocketFor, so asking about a missing ID reports no error.
    return FindSocket(id) ? 1 : 0;
}

char* GETSOCKETREMOTEIP_S_L(int id) {
    QELSocket* socket = SocketFor(id, "get socket remote IP");
    if (!socket) return NewCommandText("");
    return NewCommandText(socket->GetRemoteIP());
}

int SENDSOCKETBYTE_L_L_L(int id, int value) {
    QELSocket* socket = SocketFor(id, "send socket byte");
    if (!socket) return 0;
    // Only the low byte is sent: a value of 300 (0x12C) sends 44 (0x2C).
    return socket->SendChar(static_cast<char>(value)) ? 1 : 0;
}

int SENDSOCKETINTEGER_L_L_L(int id, int value) {
    QELSocket* socket = SocketFor(id, "send socket integer");
    if (!socket) return 0;
    return socket->SendInt(value) ? 1 : 0;
}

int SENDSOCKETFLOAT_L_L_F(int id, float value) {
    QELSocket* socket = SocketFor(id, "send socket float");
    if (!socket) return 0;
    return socket->SendFloat(value) ? 1 : 0;
}

int SENDSOCKETSTRING_L_L_S(int id, const char* text) {
    QELSocket* socket = SocketFor(id, "send socket string");
    if (!socket) return 0;
    return socket->SendString(text) ? 1 : 0;
}

} // namespace QEL
