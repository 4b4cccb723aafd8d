// TFormAgent: the one agent (any TAgent_Thread: an event-server client, the card thread) a
// form or frame waits for.
//
//     TFormAgent FAgent{this};                           // member of the form
//     void StartAgent(const TDO_Event_Request& rq) {
//         FAgent.Stop();
//         FCommon->SetBusy(true);
//         FAgent.Start(new TAgent_Client_Event(url, rq),
//                      [this](TAgent_Client_Event* a) { AgentTerminated(a); });
//     }
//
// The handler runs on the main thread once the agent has finished (also when its thread
// could not be started: the agent then carries that failure, see TAgent_Thread::start),
// and only while the form still holds that very agent: a stopped agent, or one whose queued result arrives
// after a newer start, is never handed back. When the handler runs the form no longer
// holds the agent (IsBusy() is false); the agent frees itself after the handler has
// returned, so the handler copies what it keeps. The connections live with the context
// object (the form): a destroyed form is never reached, and the destructor of TFormAgent
// stops what still runs.
#pragma once

#include "model/Agent_Client.h"
#include "model/Agent_Thread.h"

#include <QObject>
#include <functional>

class TFormAgent {
public:
    explicit TFormAgent(QObject* context);
    ~TFormAgent();   // Stop()
    TFormAgent(const TFormAgent&) = delete;
    TFormAgent& operator=(const TFormAgent&) = delete;

    // Stops the agent held, then holds and starts this one (nullptr: only the stop).
    template <class TAgent>
    void Start(TAgent* agent, std::function<void(TAgent*)> onTerminated)
    {
        Stop();
        if (agent == nullptr)
            return;
        HoldAndStart(agent, [onTerminated = std::move(onTerminated)](TAgent_Thread* a) {
            if (onTerminated)
                onTerminated(static_cast<TAgent*>(a));
        });
    }

    // Detaches and stops the agent held: its exchange runs out and its outcome is dropped.
    void Stop();
    bool IsBusy() const { return FAgent != nullptr; }
    // The event-server client held, or nullptr (as well while another kind of agent is held).
    TAgent_Client_Base* Agent() const { return qobject_cast<TAgent_Client_Base*>(FAgent); }

private:
    void HoldAndStart(TAgent_Thread* agent, std::function<void(TAgent_Thread*)> handler);

    QObject* FContext;
    TAgent_Thread* FAgent = nullptr;
    quint64 FGeneration = 0;
};
