// TAgent_Thread: the life of every worker thread that performs exchanges for a form (the
// agents of Agent_Client and the card thread of Payment_Stripe_Tools).
//
//   auto* a = new TSomeAgent(...);            // copies its inputs; nothing is sent yet
//   connect(a, &QThread::finished, form, [form, a]{ form->AgentTerminated(a); });
//   a->start();
//
// - start() (this class's own, hiding QThread's) starts the thread. When the system
//   cannot make it, no body runs and QThread would stay silent: the thread is then told
//   the failure (ReportFailure) and finished() is emitted all the same, later, from the
//   event loop, so that its owner hears of it as of any other ending.
// - run() calls Execute() once, on the thread. Anything Execute() throws is told to
//   ReportFailure, so that no result of a half-done body stands as a success.
// - The thread frees itself (deleteLater on the thread it was created on) after finished()
//   has been delivered to every receiver connected at the time, and after every handler
//   holding a THandlerScope has returned; a handler copies what it keeps. The self-deletion
//   does not depend on any connection, so Stop() cannot lose it. While a handler holds
//   the thread (a message box open in it) nothing polls: the last scope to end frees it.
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

    // Starts the thread; see above. False when it could not be started (the failure has
    // been reported and finished() follows from the event loop). Main thread.
    bool start(QThread::Priority priority = InheritPriority);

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
        ~THandlerScope() { FAgent->HandlerReturned(); }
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
    // Tests: while on, start() asks the system for a thread it cannot make (a stack below
    // the smallest one allowed), so that QThread::start itself fails.
    static void SetStartFailureForTests(bool on);
    // Main-thread wake-ups spent waiting to free a thread whose handler still runs (tests).
    static int DeletionRetries();

    // Why the body did not run through, as told to ReportFailure.
    enum TFailure {
        fNotStarted,    // the system could not make the thread
        fOutOfMemory,   // Execute() ran out of memory
        fException      // Execute() threw something else
    };
    // The failure's text for the user: "The program ran out of memory", "The program could
    // not start a new thread for this request (nothing was sent)", or the exception's text.
    static QString FailureText(TFailure failure, const QString& detail);

protected:
    // The thread body; runs once.
    virtual void Execute() = 0;
    // The body did not run through: the thread's results must say so. On the thread for a
    // failure of Execute(), on the main thread (within start()) for fNotStarted. The
    // default does nothing. Must not throw.
    virtual void ReportFailure(TFailure failure, const QString& detail);

private:
    void run() final;
    void ScheduleSelfDelete();
    void DeleteOnceHandled();
    void HandlerReturned();
    void FinishWithoutRunning();
    bool NeverStarted() const;

    std::atomic<bool> FStopped{false};
    int FHandlersRunning = 0;       // main thread only
    bool FDeletionWaits = false;    // main thread only: freed when the last handler returns
};
