#pragma once
// The engine's worker-thread base class and its lock convention.
//
// One QELThread object is one OS thread that runs Run() once per Start(). Stopping is cooperative:
// Stop() sets a flag and signals an auto-reset event that the body polls (IsStopRequested) or
// waits on (SleepUnlessStopped); nothing ever kills a thread. Shared data is guarded by a
// CriticalSection entered through a ScopedLock.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace QEL {

// A recursive lock: a thread that holds it may enter again (a report made from inside an error
// callback re-enters the error lock). Windows' spin count has no counterpart here.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Enters the critical section where it is made and leaves it when its scope ends, also through an
// exception. ReleaseScopedLock leaves early; the destructor then does nothing more.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : section_(&section) { section_->Enter(); }
    ~ScopedLock() { ReleaseScopedLock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void ReleaseScopedLock() {
        if (section_) {
            section_->Leave();
            section_ = nullptr;
        }
    }

private:
    CriticalSection* section_;
};

class QELThread {
public:
    QELThread();
    QELThread(const QELThread&) = delete;
    QELThread& operator=(const QELThread&) = delete;

    // The thread body; its result is the thread's exit code.
    virtual unsigned Run() = 0;
    // Requests a stop and waits for a running thread. A subclass destructor must first stop and
    // join its own thread, since the body may use the subclass's members.
    virtual ~QELThread();
    // Starts the thread unless it is running. When the OS refuses a thread the object stays not
    // running and a warning is reported.
    virtual void Start();
    // Requests a stop and wakes the body; does not wait.
    virtual void Stop();

    // Waits without limit for the thread started last to end (at once when there is none).
    void Join();
    // Waits on the stop event for at most ms milliseconds; true when the event woke it.
    bool SleepUnlessStopped(unsigned ms);

    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    std::thread::id GetThreadId() const { return thread_.get_id(); }
    // Exit code of the body that ended last (0 when it never ran).
    unsigned GetExitCode() const { return exitCode_.load(std::memory_order_acquire); }

protected:
    void PlatformInit();
    bool PlatformStart();
    void PlatformStop();
    void PlatformTerminate();
    void PlatformCleanUp();

    static unsigned EntryPoint(QELThread* thread);

    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};

private:
    // Joins the OS thread once its body has ended (it is only finishing its exit), else lets go.
    void ReleaseThreadHandle(bool bodyEnded);

    std::thread thread_;
    std::atomic<unsigned> exitCode_{0};

    // The auto-reset stop event: one signal releases one wait, or the next wait when nobody waits.
    std::mutex eventMutex_;
    std::condition_variable eventCondition_;
    bool eventSignalled_ = false;
};

} // namespace QEL
