/*
 * Runs a worker thread that receives app files from a peer over one QELSocket link and writes the
 * ones it asks for into the write folder. Run gets a sender: either the one given to SetSender, or
 * a new socket it connects to the SetConnectAddress target. It then hands over to Transfer, which
 * reads the offer, filters it, sends back the wanted ids and reads each file in that order.
 * m_SenderLock guards the sender pointer and ownership flag shared by Stop, DropSender, SetSender
 * and Run. m_iExpected and m_iReceived feed GetProgress from other threads, and m_bSuccess records
 * any failure seen. SetSender, SetConnectAddress and Reset do nothing while the thread runs.
 */
#include "net/file_receiver.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "net/qel_socket.h"
#include "platform/plugin_library.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace QEL {

// One accepted offer entry. It holds the sender's id, which is echoed back in the request, and the
// modified time to stamp on the written file. It also holds the name as its own copy, because the
// receive buffer `name` is reused for every record.
struct cFileReceiver::Wanted {
    uint32_t id;
    int modified;
    std::string name;
};

namespace {

// A name the receiver may write: not absolute ("raw:") and without a ".." part, so that it always
// lands inside the app's write folder.
bool StaysInAppFolder(const char* name) {
    // A name with the raw prefix is rejected before any of its parts is examined.
    if (std::strncmp(name, "raw:", 4) == 0) return false;
    const char* part = name;
    // Walks the name once, treating both '/' and '\\' as separators, with `part` marking where the
    // current segment starts. Example: for "a/../b", at the second '/' p - part is 2 and the
    // segment is "..", so the result is false. A segment such as "..x" is three long and passes.
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) return true;
            part = p + 1;
        }
    }
}

// Only the plugin libraries of this platform are taken from the plugin folders.
bool IsWantedPluginName(const char* name) {
    // Names outside "/Plugins/" are always accepted; inside it, only names that contain
    // kPluginLibraryFileName are.
    if (std::strncmp(name, "/Plugins/", 9) != 0) return true;
    return std::strstr(name, kPluginLibraryFileName) != nullptr;
}

// True only when a local file exists with exactly the offered size and a modified time at least as
// new as the offered one. Failing to read the size or the time counts as not current, so the file
// is requested.
bool LocalFileIsCurrent(const char* name, uint32_t size, int modified) {
    if (!GetFileExists(name)) return false;
    if (GetFileSizeByName(name) != size) return false;
    int local = 0;
    if (!GetFileModifiedTime(name, local)) return false;
    return modified <= local;
}

} // namespace

cFileReceiver::cFileReceiver() = default;

// Stop closes an owned socket so that a receive blocked in Run returns. Join then waits for the
// thread before DropSender deletes the socket the thread may still have been using.
cFileReceiver::~cFileReceiver() {
    Stop();
    Join();
    DropSender();
}

// Detaches the sender under the lock but deletes it outside the lock; Stop reads the pointer under
// the same lock and so finds null from here on. m_bOwnsSender is left unchanged, because SetSender
// and Run set it again with the next sender.
void cFileReceiver::DropSender() {
    QELSocket* sender;
    bool owned;
    {
        std::lock_guard<std::mutex> lock(m_SenderLock);
        sender = m_pSender;
        owned = m_bOwnsSender;
        m_pSender = nullptr;
    }
    if (sender && owned) delete sender;
}

void cFileReceiver::SetSender(QELSocket* sender, bool ownsSender) {
    if (IsRunning()) {
        ReportError(
            "Cannot change file receiver sender whilst it is running, you must wait for IsFinished() to "
            "return true");
        return;
    }
    if (!sender) {
        ReportError("Failed to set sender for file receiver, invalid pointer");
        return;
    }
    // Passing the current socket again keeps it instead of deleting it. Only a different socket
    // makes the old one, if owned, get released first.
    if (sender != m_pSender) DropSender();
    std::lock_guard<std::mutex> lock(m_SenderLock);
    m_pSender = sender;
    m_bOwnsSender = ownsSender;
    // Counters are zeroed so GetProgress reports 100 until the next Run starts.
    m_iExpected.store(0, std::memory_order_release);
    m_iReceived.store(0, std::memory_order_release);
}

void cFileReceiver::SetConnectAddress(const char* address, uint32_t port, uint32_t timeoutMs) {
    // Ignored without any report while running, unlike SetSender and Reset, which report an error.
    if (IsRunning()) return;
    m_sConnectAddress.Assign(address);
    m_iConnectPort = port;
    m_iConnectTimeout = timeoutMs;
}

void cFileReceiver::Reset() {
    if (IsRunning()) {
        ReportError(
            "Cannot reset the file receiver whilst it is running, you must wait for IsFinished() to return "
            "true");
        return;
    }
    m_iExpected.store(0, std::memory_order_release);
    m_iReceived.store(0, std::memory_order_release);
    DropSender();
}

void cFileReceiver::Stop() {
    // Closing an owned socket unblocks a pending RecvUInt or RecvData in the worker. A socket that
    // is not owned is left open, so a receive blocked on it waits for data or a disconnect.
    QELThread::Stop();
    std::lock_guard<std::mutex> lock(m_SenderLock);
    if (m_pSender && m_bOwnsSender) m_pSender->Close();
}

float cFileReceiver::GetProgress() const {
    uint32_t expected = m_iExpected.load(std::memory_order_acquire);
    // Example: 3000 of 12000 bytes received gives 25. Run sets expected to 1 while the offer is
    // exchanged, so progress reads 0 until the real total is stored.
    if (!IsRunning() || expected == 0) return 100.0f;
    float progress = static_cast<float>(m_iReceived.load(std::memory_order_acquire)) * 100.0f /
                     static_cast<float>(expected);
    // Clamped because the per-file lengths read in the file phase can add up to more than the
    // offered sizes counted in m_iExpected.
    return progress > 100.0f ? 100.0f : progress;
}

// Checks the thread's stop flag and, when it is set, also marks the run unsuccessful, so every
// early return after a stop leaves IsSuccessful false.
bool cFileReceiver::StopRequested() {
    if (!IsStopRequested()) return false;
    m_bSuccess.store(false, std::memory_order_release);
    return true;
}

unsigned cFileReceiver::Run() {
    // Success starts true and each failure path clears it. Expected starts at 1 rather than 0 so
    // that GetProgress shows 0, not 100, during the offer.
    m_bSuccess.store(true, std::memory_order_release);
    m_iReceived.store(0, std::memory_order_release);
    m_iExpected.store(1, std::memory_order_release);

    // With no sender set, the receiver connects by itself and then owns the socket, which
    // DropSender or the destructor deletes.
    if (!m_pSender) {
        QELSocket* socket = new (std::nothrow) QELSocket();
        // An empty connect address fails without trying to connect.
        bool connected =
            socket && !m_sConnectAddress.IsEmpty() &&
            socket->Connect(m_sConnectAddress.GetText(), static_cast<int>(m_iConnectPort), m_iConnectTimeout);
        if (!connected) {
            delete socket;
            ReportWarning("Failed to connect file receiver");
            m_bSuccess.store(false, std::memory_order_release);
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(m_SenderLock);
            // Published under the lock so that a concurrent Stop can close it.
            m_pSender = socket;
            m_bOwnsSender = true;
        }
        // A Stop that arrived during the connect found no socket to close, so it is checked here
        // before Transfer blocks on a receive.
        if (StopRequested()) return 0;
    }

    // A worker must never let an exception escape (an allocation failure on a huge offer).
    bool finishedFilePhase = false;
    try {
        finishedFilePhase = Transfer();
    } catch (...) {
        m_bSuccess.store(false, std::memory_order_release);
    }
    // After the file phase the sender is released, and an owned socket is deleted. On earlier
    // returns the sender stays set, so a link that carried no files remains attached.
    if (finishedFilePhase) DropSender();
    return 0;
}

// Returns true when the run reached the file phase, after which the sender is let go.
bool cFileReceiver::Transfer() {
    // m_pSender is non-null here, because Run either had one or has just set it.
    QELSocket& link = *m_pSender;
    uint32_t count = link.RecvUInt();
    if (StopRequested()) return false;
    if (link.GetDisconnected()) {
        m_bSuccess.store(false, std::memory_order_release);
        return false;
    }
    // An empty offer ends the run with success still true and no reply sent.
    if (count == 0) return false;

    // Grows with the records that actually arrive; the announced count sizes nothing.
    std::vector<Wanted> wanted;
    uint32_t total = 0;
    Utf8String name;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = link.RecvUInt();
        if (StopRequested()) return false;
        // Once the link is disconnected, the later receives in the record are skipped and their
        // values taken as 0. The check after the reads then fails the run instead of using that
        // record.
        if (!link.GetDisconnected()) link.RecvString(name);
        if (StopRequested()) return false;
        uint32_t size = link.GetDisconnected() ? 0 : link.RecvUInt();
        if (StopRequested()) return false;
        int modified = link.GetDisconnected() ? 0 : link.RecvInt();
        if (StopRequested()) return false;
        if (link.GetDisconnected()) {
            m_bSuccess.store(false, std::memory_order_release);
            return false;
        }
        const char* text = name.GetText();
        // Skipped entries are still read in full, which keeps the stream aligned. An entry with an
        // empty name or a zero size is never requested.
        if (name.IsEmpty() || size == 0) continue;
        if (!StaysInAppFolder(text) || !IsWantedPluginName(text)) continue;
        if (LocalFileIsCurrent(text, size, modified)) continue;
        wanted.push_back(Wanted{id, modified, text});
        // Example: wanting entries of 1000 and 2500 bytes makes total 3500, the figure GetProgress
        // divides by.
        total += size;
    }

    // The reply is the number of wanted entries followed by their ids in offer order, and the file
    // phase checks against that same order.
    link.SendUInt(static_cast<uint32_t>(wanted.size()));
    for (const Wanted& entry : wanted) link.SendUInt(entry.id);
    link.Flush();
    if (link.GetDisconnected()) {
        m_bSuccess.store(false, std::memory_order_release);
        return false;
    }
    // Nothing is wanted: the reply has gone out with a zero count, and the run ends with success
    // intact and the sender kept.
    if (wanted.empty()) return false;
    m_iExpected.store(total, std::memory_order_release);

    for (const Wanted& entry : wanted) {
        // Each file record is a name, then a 32-bit length, then that many raw bytes.
        int length = link.RecvString(name);
        if (StopRequested()) return false;
        // The file records must come in the order asked for, under the names offered.
        if (length <= 0 || name.Compare(entry.name.c_str()) != 0) {
            m_bSuccess.store(false, std::memory_order_release);
            // Returning true releases the sender, since the position in the stream is no longer
            // known.
            return true;
        }

        cFile file;
        bool opened = file.OpenToWrite(entry.name.c_str(), false);
        // A file that cannot be written is still read off the link, which carries more after it.
        if (!opened) m_bSuccess.store(false, std::memory_order_release);
        uint32_t remaining = link.RecvUInt();
        if (StopRequested()) return false;
        // A zero-length file is left created but empty; a disconnect noticed at this point fails
        // the run.
        if (remaining == 0) {
            file.Close();
            if (link.GetDisconnected()) {
                m_bSuccess.store(false, std::memory_order_release);
                return true;
            }
            continue;
        }

        uint32_t written = 0;
        bool broken = false;
        while (remaining > 0) {
            // Each read asks for at most kPieceSize bytes into m_Buffer. Example: 3200 remaining
            // is read as 1500, 1500 and 200 when every read fills its request.
            int piece = static_cast<int>(remaining < kPieceSize ? remaining : kPieceSize);
            int got = link.RecvData(m_Buffer, piece);
            if (StopRequested()) return false;
            if (got <= 0) {
                m_bSuccess.store(false, std::memory_order_release);
                broken = true;
                break;
            }
            // Bytes are consumed and counted even when the file could not be opened, so progress
            // and the stream stay in step.
            if (opened) file.WriteData(m_Buffer, static_cast<uint32_t>(got));
            written += static_cast<uint32_t>(got);
            m_iReceived.fetch_add(static_cast<uint32_t>(got), std::memory_order_acq_rel);
            remaining -= static_cast<uint32_t>(got);
        }
        // The size on disk after the flush tells whether every byte reached the file.
        if (opened && file.GetSize() != written) m_bSuccess.store(false, std::memory_order_release);
        file.Close();
        // Stamps the offered modified time, so LocalFileIsCurrent finds modified <= local and
        // skips this file on the next offer.
        if (opened) SetFileModifiedTime(entry.name.c_str(), entry.modified);
        // A broken read leaves the remaining records unread, so the run ends here and the sender
        // is released.
        if (broken) return true;
    }
    return true;
}

} // namespace QEL
