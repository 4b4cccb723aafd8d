// TAgent_Thread: the life of every worker thread that performs exchanges for a form (the
// agents of Agent_Client and the card thread of Payment_Stripe_Tools).
//
//   auto* a = new TSomeAgent(...);            // copies its inputs; nothing is sent yet
//   connect(a, &QThread::finished, form, [form, a]{ form->AgentTerminated(a); });
//   a->start();
//
// - run() calls Execute() once, on the thread; no exception leaves it.
// - The thread frees itself (deleteLater on the thread it was created on) after finished()
//   has been delivered to every receiver connected at the time, and after every handler
//   holding a THandlerScope has returned; a handler copies what it keeps. The self-deletion does not depend on any connection, so Stop() cannot lose it.
// - Stop(): detaches every receiver of the thread's signals and forgets the thread; the
//   exchange in hand runs to its end (a request the server may be performing is never cut
//   off), and the thread frees itself when its work ends. Never waits. The body may look at
//   IsStopped() to start no further work. A thread that was
//   never started is freed at once (deleteLater). A queued finished() already on its way
//   may still reach a receiver: handlers compare the sender with the thread they hold
//   before touching it.
// - StopAllAndWait(msecs) (program exit, main thread): stops every live thread, requests
//   its interruption (which cuts off its exchange), waits at most msecs in total, and frees
//   those that ended. Interruption is requested nowhere else.
#pragma once

#include <QThread>
#include <atomic>

class TAgent_Thread : public QThread {
    Q_OBJECT
public:
    TAgent_Thread();
    ~TAgent_Thread() override;

    // See above. Call from the thread that created this object (the main thread).
    void Stop();
    // True once Stop() (or StopAllAndWait) was called.
    bool IsStopped() const { return FStopped.load(); }

    static void StopAllAndWait(int msecs);

    // Held by a finished() handler while it reads the agent (main thread): the agent is not
    // freed before the scope ends, even when the handler opens a nested event loop.
    class THandlerScope {
    public:
        explicit THandlerScope(TAgent_Thread* agent) : FAgent(agent) { ++FAgent->FHandlersRunning; }
        ~THandlerScope() { --FAgent->FHandlersRunning; }
        THandlerScope(const THandlerScope&) = delete;
        THandlerScope& operator=(const THandlerScope&) = delete;

    private:
        TAgent_Thread* FAgent;
    };
    // Threads created and not yet freed (for tests and the exit path).
    static int LiveCount();

    // The time-outs of every exchange: to connect, and the longest stall of a transfer.
    static int ConnectTimeoutMs();
    static int TransferTimeoutMs();
    // Tests shorten them; values <= 0 restore the defaults (15 s and 120 s).
    static void SetTimeoutsForTests(int connectMs, int transferMs);
    // An exchange's whole-exchange deadline: ownMs, or a shorter one a test set.
    static int DeadlineMs(int ownMs);
    // Tests: every exchange's deadline at most ms; <= 0 restores each exchange's own.
    static void SetDeadlineForTests(int ms);

protected:
    // The thread body; runs once. Must not throw (run() catches what slips through).
    virtual void Execute() = 0;

private:
    void run() final;
    void ScheduleSelfDelete();
    void DeleteOnceHandled();
    bool NeverStarted() const;

    std::atomic<bool> FStopped{false};
    int FHandlersRunning = 0;   // main thread only
};
