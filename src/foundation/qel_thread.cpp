#include "foundation/qel_thread.h"

#include "foundation/app_errors.h"

#include <chrono>
#include <system_error>

namespace QEL {

QELThread::QELThread() {
    PlatformInit();
}

QELThread::~QELThread() {
    stopRequested_.store(true, std::memory_order_release);
    PlatformStop();
    if (IsRunning()) Join();
    PlatformTerminate();
    PlatformCleanUp();
}

void QELThread::Start() {
    if (IsRunning()) return;
    stopRequested_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    if (!PlatformStart()) {
        running_.store(false, std::memory_order_release);
        ReportWarning("Failed to start a thread");
    }
}

void QELThread::Stop() {
    stopRequested_.store(true, std::memory_order_release);
    PlatformStop();
}

void QELThread::Join() {
    // A body joining itself would wait forever.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool QELThread::SleepUnlessStopped(unsigned ms) {
    std::unique_lock<std::mutex> lock(eventMutex_);
    bool signalled =
        eventCondition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return eventSignalled_; });
    if (signalled) eventSignalled_ = false;
    return signalled;
}

unsigned QELThread::EntryPoint(QELThread* thread) {
    if (!thread) return 0;
    unsigned code = 0;
    if (!thread->IsStopRequested()) code = thread->Run();
    thread->exitCode_.store(code, std::memory_order_release);
    // Last touch of the object: once running is clear the owner may destroy it.
    thread->running_.store(false, std::memory_order_release);
    return code;
}

void QELThread::PlatformInit() {
    std::lock_guard<std::mutex> lock(eventMutex_);
    eventSignalled_ = false;
}

bool QELThread::PlatformStart() {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        eventSignalled_ = false;
    }
    ReleaseThreadHandle(true);
    try {
        thread_ = std::thread([this] { EntryPoint(this); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void QELThread::PlatformStop() {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        eventSignalled_ = true;
    }
    eventCondition_.notify_one();
}

void QELThread::PlatformTerminate() {
    if (thread_.joinable() && IsRunning()) {
        ReportWarning("Forcing a thread to terminate, this may cause a crash...");
    }
}

void QELThread::PlatformCleanUp() {
    ReleaseThreadHandle(!IsRunning());
}

void QELThread::ReleaseThreadHandle(bool bodyEnded) {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id() || !bodyEnded) {
        // Still inside its body (a destructor run by the thread itself, or a body that ignored
        // the stop request): it cannot be waited for here.
        thread_.detach();
    } else {
        // The body has returned; the OS thread is only finishing its exit.
        thread_.join();
    }
}

} // namespace QEL
