// Small helpers for widget tests: finding, typing into and choosing in a form's controls
// by name, clicking a control through its window, a server address where nothing listens,
// waiting for every agent to end, a clipboard that takes nothing, and a temporary switch of
// the local time zone.
#pragma once

#include "support/FakeHttpServer.h"

#include "model/Agent_Thread.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "ui/kit/Form_Seams.h"

#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace FormTestKit {

// The control of that class and objectName below d; a failed expectation when none.
template <class T = QWidget>
T* Find(QWidget* d, const char* name)
{
    T* w = d->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Empties the named edit, then types text into it key by key.
inline void Type(QWidget* d, const char* name, const QString& text)
{
    QLineEdit* edit = Find<QLineEdit>(d, name);
    ASSERT_NE(edit, nullptr) << name;
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Selects the item with that text in the named list; a failed assertion when none.
inline void Choose(QWidget* d, const char* name, const QString& item)
{
    QComboBox* list = Find<QComboBox>(d, name);
    const int index = list->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    list->setCurrentIndex(index);
}

// Fills the card dialog's billing address (cardholder name given) and card fields with
// demo values the fake card provider accepts; the expiry year is always a few years ahead.
inline void FillCardAddress(QWidget* d, const QString& name = QStringLiteral("Ann Example & Co"))
{
    Type(d, "txtCardName", name);
    Type(d, "txtCardAddress1", QStringLiteral("101 Main Street"));
    Type(d, "txtCardCity", QStringLiteral("Anytown"));
    Choose(d, "lstCardState", QStringLiteral("New York - NY"));
    Type(d, "txtCardZip", QStringLiteral("10019"));
    Type(d, "txtCardEmail", QStringLiteral("ann@example.com"));
}
inline void FillCardNumber(QWidget* d, const QString& number = QStringLiteral("4242-4242-4242-4242"))
{
    Type(d, "txtCardNumber", number);
    Choose(d, "lstCardExpMonth", QStringLiteral("12"));
    Choose(d, "lstCardExpYear", QString::number(QDate::currentDate().year() + 3));
    Type(d, "txtCardCVC", QStringLiteral("123"));
}

// The customer ID and the coupon redeemer (a New York university) the form tests use.
inline void SetTestCustomer(TDO_ClientConfig& config)
{
    config.SetCustomerID(QStringLiteral("CUST-0042"));
    TDO_Coupon_Redeemer* r = config.CouponRedeemer();
    r->SetInstitutionName(QStringLiteral("Erewhon University"));
    r->SetInstitutionKind(TDO_Coupon_Redeemer::ikTertiary);
    r->SetCountry(QStringLiteral("United States"));
    r->SetState(QStringLiteral("NY"));
    r->SetZip(QStringLiteral("10019"));
}

// Clicks the control as a user's mouse does: at its centre, through its top-level window,
// which finds whatever lies under that point (a control covered by another, or inside a
// widget that lets no mouse through, never gets the click). Two quick clicks on one spot
// make a double click, which a button takes as a click too. False when the window never
// showed. ClickThroughWindowAt clicks at a point of the control's own (a check box's box).
inline bool ClickThroughWindowAt(QWidget* control, const QPoint& point, Qt::MouseButton button = Qt::LeftButton,
                                 int delayMs = -1)
{
    if (control == nullptr)
        return false;
    QWidget* top = control->window();
    if (!top->isVisible())
        top->show();
    if (!QTest::qWaitForWindowExposed(top) || top->windowHandle() == nullptr)
        return false;
    QTest::mouseClick(top->windowHandle(), button, {}, control->mapTo(top, point), delayMs);
    return true;
}

inline bool ClickThroughWindow(QWidget* control, Qt::MouseButton button = Qt::LeftButton, int delayMs = -1)
{
    return control != nullptr && ClickThroughWindowAt(control, control->rect().center(), button, delayMs);
}

// Clicks the named button through its window; a failed assertion when there is none or it
// is disabled.
inline void Click(QWidget* d, const char* name)
{
    QPushButton* b = Find<QPushButton>(d, name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    ASSERT_TRUE(ClickThroughWindow(b)) << name;
}

// True when a click at the control's centre reaches it (or a child of it).
inline bool ReachableByClick(QWidget* control)
{
    QWidget* top = control->window();
    QWidget* hit = top->childAt(control->mapTo(top, control->rect().center()));
    return hit != nullptr && (hit == control || control->isAncestorOf(hit));
}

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

// A clipboard that takes nothing (as one the platform does not offer): installed for its
// lifetime, it reads back empty whatever was put on it.
class TRefusingClipboard : public Seams::TClipboardService {
public:
    TRefusingClipboard() : FPrevious(Seams::SetClipboardService(this)) {}
    ~TRefusingClipboard() override { Seams::SetClipboardService(FPrevious); }
    TRefusingClipboard(const TRefusingClipboard&) = delete;
    TRefusingClipboard& operator=(const TRefusingClipboard&) = delete;
    QString Text() override { return QString(); }
    void SetText(const QString&) override { ++Offered; }
    int Offered = 0;

private:
    Seams::TClipboardService* FPrevious;
};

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
