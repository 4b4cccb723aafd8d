#include "model/Agent_Thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <new>
#include <mutex>
#include <vector>

namespace {

constexpr int kDefaultConnectTimeoutMs = 15000;
constexpr int kDefaultTransferTimeoutMs = 120000;

std::atomic<int> GConnectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<int> GTransferTimeoutMs{kDefaultTransferTimeoutMs};
std::atomic<int> GDeadlineForTestsMs{0};
std::atomic<bool> GStartFailureForTests{false};
std::atomic<int> GDeletionRetries{0};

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

bool TAgent_Thread::start(QThread::Priority priority)
{
    if (GStartFailureForTests.load())
        setStackSize(1);
    QThread::start(priority);
    if (isRunning() || isFinished())
        return true;
    // QThread has warned and gives up without a word to anyone else: no finished() would
    // ever come, and the owner would wait for ever.
    ReportFailure(fNotStarted, QString());
    QMetaObject::invokeMethod(this, [this] { FinishWithoutRunning(); }, Qt::QueuedConnection);
    return false;
}

void TAgent_Thread::FinishWithoutRunning()
{
    // Queued connections to finished() are delivered after this call returns; the
    // deletion is queued behind them (ScheduleSelfDelete: a thread that never ran counts
    // as ended). A thread stopped meanwhile has no receivers left and goes the same way.
    QMetaObject::invokeMethod(this, "finished", Qt::DirectConnection);
    ScheduleSelfDelete();
}

QString TAgent_Thread::FailureText(TFailure failure, const QString& detail)
{
    switch (failure) {
    case fNotStarted:
        return QStringLiteral("The program could not start a new thread for this request (nothing was sent)");
    case fOutOfMemory:
        return QStringLiteral("The program ran out of memory");
    case fException:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("Unknown error") : detail;
}

void TAgent_Thread::ReportFailure(TFailure, const QString&) {}

void TAgent_Thread::run()
{
    // Whatever Execute throws is a failure of the thread's work, and its results must say
    // so; nothing may leave the thread.
    try {
        Execute();
    } catch (const std::bad_alloc&) {
        ReportFailure(fOutOfMemory, QString());
    } catch (const std::exception& e) {
        ReportFailure(fException, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportFailure(fException, QString());
    }
    // Runs on the owning thread once the body has returned; see ScheduleSelfDelete. No
    // connection is involved, so Stop()'s disconnect cannot lose it.
    QMetaObject::invokeMethod(this, [this] { ScheduleSelfDelete(); }, Qt::QueuedConnection);
}

void TAgent_Thread::ScheduleSelfDelete()
{
    // finished() is emitted after the body returns; its queued deliveries are posted during
    // that emission. Only once the thread is fully done (wait(0) true) are they all in the
    // queue. The deletion is then queued as an ordinary call behind them, so every one of
    // them has been dispatched before deleteLater is even asked for: a deferred deletion
    // flushed on its own (QCoreApplication::sendPostedEvents(nullptr, DeferredDelete), as
    // QTest::qWait does after each round) can no longer overtake a handler.
    if (wait(QDeadlineTimer(0))) {
        QMetaObject::invokeMethod(this, [this] { DeleteOnceHandled(); }, Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(1, this, [this] { ScheduleSelfDelete(); });
}

void TAgent_Thread::DeleteOnceHandled()
{
    // A handler that opened a modal box (a nested event loop) is still on the stack and
    // still reads this agent: the last scope to end frees it (HandlerReturned).
    if (FHandlersRunning > 0) {
        GDeletionRetries.fetch_add(1);
        FDeletionWaits = true;
        return;
    }
    deleteLater();
}

void TAgent_Thread::HandlerReturned()
{
    --FHandlersRunning;
    if (FHandlersRunning == 0 && FDeletionWaits) {
        FDeletionWaits = false;
        deleteLater();
    }
}

void TAgent_Thread::Stop()
{
    if (FStopped.exchange(true))
        return;
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    if (NeverStarted()) {
        // Never started: no body will run to schedule the deletion.
        deleteLater();
    }
    // No interruption: the exchange in hand finishes, and its outcome goes nowhere.
}

void TAgent_Thread::StopAllAndWait(int msecs)
{
    std::vector<TAgent_Thread*> threads;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        threads = Registry();
    }
    for (TAgent_Thread* t : threads) {
        t->Stop();
        t->requestInterruption();
    }
    // Free what has ended (or never ran); a thread that is still running is left alone.
    QDeadlineTimer deadline(std::max(0, msecs));
    for (TAgent_Thread* t : threads) {
        if (!IsRegistered(t) || t->thread() != QThread::currentThread())
            continue;
        if (t->NeverStarted() || t->wait(deadline))
            delete t;
    }
}

bool TAgent_Thread::NeverStarted() const
{
    // isFinished() also covers a thread that is winding up after its body.
    return !isRunning() && !isFinished();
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

int TAgent_Thread::DeadlineMs(int ownMs)
{
    const int forTests = GDeadlineForTestsMs.load();
    return forTests > 0 && (ownMs <= 0 || forTests < ownMs) ? forTests : ownMs;
}

void TAgent_Thread::SetStartFailureForTests(bool on)
{
    GStartFailureForTests.store(on);
}

int TAgent_Thread::DeletionRetries()
{
    return GDeletionRetries.load();
}

void TAgent_Thread::SetDeadlineForTests(int ms)
{
    GDeadlineForTestsMs.store(ms > 0 ? ms : 0);
}

void TAgent_Thread::SetTimeoutsForTests(int connectMs, int transferMs)
{
    GConnectTimeoutMs.store(connectMs > 0 ? connectMs : kDefaultConnectTimeoutMs);
    GTransferTimeoutMs.store(transferMs > 0 ? transferMs : kDefaultTransferTimeoutMs);
}
