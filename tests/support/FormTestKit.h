// Small helpers for widget tests: a server address where nothing listens, waiting for
// every agent to end, and a temporary switch of the local time zone.
#pragma once

#include "support/FakeHttpServer.h"

#include "model/Agent_Thread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <cstdlib>
#include <ctime>

namespace FormTestKit {

// "http://127.0.0.1:<port>" of a port that was just free: connections are refused.
inline QString RefusingBaseUrl()
{
    FakeHttpServer probe;
    if (!probe.Start())
        return QStringLiteral("http://127.0.0.1:9");
    const QString url = probe.BaseUrl();
    probe.Stop();
    return url;
}

// Runs the event loop until no agent thread is alive (or the time is up); true when none.
inline bool WaitForAgentsToEnd(int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (TAgent_Thread::LiveCount() > 0 && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
    // Deliveries queued by the last thread's end.
    QTest::qWait(30);
    return TAgent_Thread::LiveCount() == 0;
}

// Sets TZ for its lifetime (the local zone every conversion reads) and puts it back.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        FHad = old != nullptr;
        if (FHad)
            FOld = old;
        qputenv("TZ", tz);
        tzset();
    }
    ~TScopedTimeZone()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    bool FHad = false;
    QByteArray FOld;
};

} // namespace FormTestKit
