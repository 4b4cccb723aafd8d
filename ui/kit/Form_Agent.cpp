#include "ui/kit/Form_Agent.h"

TFormAgent::TFormAgent(QObject* context) : FContext(context) {}

TFormAgent::~TFormAgent()
{
    Stop();
}

void TFormAgent::HoldAndStart(TAgent_Thread* agent, std::function<void(TAgent_Thread*)> handler)
{
    FAgent = agent;
    const quint64 generation = ++FGeneration;
    // The result is queued to the main thread; by the time it is delivered the form may
    // have stopped this agent or started another one: then it is dropped.
    QObject::connect(agent, &QThread::finished, FContext,
                     [this, agent, generation, handler = std::move(handler)]() {
                         if (FAgent != agent || FGeneration != generation)
                             return;
                         FAgent = nullptr;
                         const TAgent_Thread::THandlerScope scope(agent);
                         handler(agent);
                     },
                     Qt::QueuedConnection);
    agent->start();
}

void TFormAgent::Stop()
{
    if (FAgent == nullptr)
        return;
    TAgent_Thread* agent = FAgent;
    FAgent = nullptr;
    ++FGeneration;
    agent->Stop();
}
