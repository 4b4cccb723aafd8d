// Running agents in tests as a form does: connect finished() with a receiver as context,
// start, spin the main thread's event loop until the handler ran, then let the agent free
// itself.
//
//   TOutcome out;
//   ASSERT_TRUE(RunAgent(agent, [&](auto* a) { out = Snapshot(a); }));
//   ASSERT_TRUE(WaitForAgentsFreed());
#pragma once

#include "model/Agent_Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

// Spins the event loop (posted events, deferred deletes included) until pred() holds or
// timeoutMs pass; returns pred().
inline bool SpinUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Waits until every agent and card thread has freed itself.
inline bool WaitForAgentsFreed(int timeoutMs = 10000)
{
    return SpinUntil([] { return TAgent_Thread::LiveCount() == 0; }, timeoutMs);
}

// Starts agent with handler connected to finished() (context: a receiver that lives for
// the call), and spins until the handler has run. False on time-out.
template <class A, class F>
bool RunAgent(A* agent, F&& handler, int timeoutMs = 15000)
{
    QObject receiver;
    bool done = false;
    QObject::connect(agent, &QThread::finished, &receiver, [&done, agent, &handler] {
        handler(agent);
        done = true;
    });
    agent->start();
    return SpinUntil([&done] { return done; }, timeoutMs);
}

// A port that refuses connections: bound, never listening, held for the object's life.
class TRefusingPort {
public:
    TRefusingPort()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
    }
    ~TRefusingPort() { ::close(FFd); }
    TRefusingPort(const TRefusingPort&) = delete;
    TRefusingPort& operator=(const TRefusingPort&) = delete;
    quint16 Port() const { return FPort; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

private:
    int FFd = -1;
    quint16 FPort = 0;
};
