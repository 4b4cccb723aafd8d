#include "model/Agent_Thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr int kDefaultConnectTimeoutMs = 15000;
constexpr int kDefaultTransferTimeoutMs = 120000;

std::atomic<int> GConnectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<int> GTransferTimeoutMs{kDefaultTransferTimeoutMs};

// Every thread between its constructor and its destructor.
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}
std::vector<TAgent_Thread*>& Registry()
{
    static std::vector<TAgent_Thread*> r;
    return r;
}

bool IsRegistered(TAgent_Thread* t)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto& r = Registry();
    return std::find(r.begin(), r.end(), t) != r.end();
}

} // namespace

TAgent_Thread::TAgent_Thread()
    : QThread(nullptr)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().push_back(this);
}

TAgent_Thread::~TAgent_Thread()
{
    // A thread deleted while it runs would take the process down; the self-deletion only
    // happens after the body has returned, so this waits at most for QThread's own wrap-up.
    if (isRunning())
        wait();
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void TAgent_Thread::run()
{
    try {
        Execute();
    } catch (...) {
        // Execute reports every failure in its own fields; nothing may leave the thread.
    }
    // Posted before finished() is emitted, so the deferred deletion it schedules comes
    // after every queued finished() handler (and deleteLater never runs inside a nested
    // event loop that such a handler opens).
    QMetaObject::invokeMethod(this, [this] { deleteLater(); }, Qt::QueuedConnection);
}

void TAgent_Thread::Stop()
{
    if (FStopped.exchange(true))
        return;
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (!isRunning() && !isFinished()) {
        // Never started: no body will run to schedule the deletion.
        deleteLater();
        return;
    }
    requestInterruption();
}

void TAgent_Thread::StopAllAndWait(int msecs)
{
    std::vector<TAgent_Thread*> threads;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        threads = Registry();
    }
    for (TAgent_Thread* t : threads) {
        t->FAbortNow.store(true);
        t->Stop();
        t->requestInterruption();
    }
    QDeadlineTimer deadline(std::max(0, msecs));
    for (TAgent_Thread* t : threads) {
        if (t->isRunning())
            t->wait(deadline);
    }
    // Free what has ended (or never ran); a thread that is still running is left alone.
    for (TAgent_Thread* t : threads) {
        if (!IsRegistered(t))
            continue;
        if (t->thread() != QThread::currentThread())
            continue;
        if (!t->isRunning())
            delete t;
    }
}

int TAgent_Thread::LiveCount()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return int(Registry().size());
}

int TAgent_Thread::ConnectTimeoutMs()
{
    return GConnectTimeoutMs.load();
}

int TAgent_Thread::TransferTimeoutMs()
{
    return GTransferTimeoutMs.load();
}

void TAgent_Thread::SetTimeoutsForTests(int connectMs, int transferMs)
{
    GConnectTimeoutMs.store(connectMs > 0 ? connectMs : kDefaultConnectTimeoutMs);
    GTransferTimeoutMs.store(transferMs > 0 ? transferMs : kDefaultTransferTimeoutMs);
}
