#pragma once
// A worker thread that takes a set of app files from a peer over one TCP connection and writes
// them into the app's write folder. The sender offers its files (id, name, size, modified time);
// the receiver asks for those it lacks or holds in another size or an older form; the sender then
// streams exactly those, in the order asked for. The connection is left open and exactly the
// transfer's bytes are consumed, so the same link can carry the IDE's commands afterwards.
//
// Received names must be the names offered, and an offered name is taken only when it stays
// inside the app's write folder: no "raw:" prefix and no ".." part. A file that cannot be written
// whole fails the transfer.

#include "foundation/qel_thread.h"
#include "foundation/utf8_string.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace QEL {

class QELSocket;

class cFileReceiver : public QELThread {
public:
    static constexpr uint32_t kPieceSize = 1500;

    cFileReceiver();
    // Stops, closes and deletes an owned sender, waits for the thread.
    ~cFileReceiver() override;

    unsigned Run() override;

    // The connection to receive over; an owned one is closed and deleted by the receiver.
    // Refused (with an error) while running or for a null socket.
    void SetSender(QELSocket* sender, bool ownsSender);
    // Where to connect when Run starts without a sender. Only while not running.
    void SetConnectAddress(const char* address, uint32_t port, uint32_t timeoutMs);
    // Forgets the sender (deleting an owned one) and zeroes the counters. Refused while running.
    void Reset();
    // Stops the transfer; closes an owned sender so that a blocked receive returns. No wait.
    void Stop() override;

    bool IsFinished() const { return !IsRunning(); }
    // Meaningful once IsFinished is true.
    bool IsSuccessful() const { return m_bSuccess.load(std::memory_order_acquire); }
    // 0 to 100: 100 when not running or nothing is expected yet.
    float GetProgress() const;

private:
    struct Wanted;
    bool Transfer();
    bool StopRequested();
    void DropSender();

    // Guards the sender pointer between Stop (any thread) and the thread taking or letting go of it.
    std::mutex m_SenderLock;
    QELSocket* m_pSender = nullptr;
    Utf8String m_sConnectAddress;
    uint32_t m_iConnectPort = 0;
    uint32_t m_iConnectTimeout = 3000;
    std::atomic<bool> m_bSuccess{false};
    bool m_bOwnsSender = true;
    std::atomic<uint32_t> m_iExpected{0};
    std::atomic<uint32_t> m_iReceived{0};
    char m_Buffer[kPieceSize];
};

} // namespace QEL
