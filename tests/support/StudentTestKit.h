// Helpers for the student-side widget tests: question documents made with QPdfWriter, a
// pinned clock, and a throw-away configuration folder. Header-only: it needs Qt Gui, which
// only the widget tests link.
#pragma once

#include "foundation/Zolt_DateTime.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTest>

#include <functional>
#include <ostream>
#include <sys/stat.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace StudentTestKit {

// The permission bits of a file or folder (-1 when it cannot be read).
inline int ModeBits(const QString& path)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A real PDF of the given number of pages, each with a line of text.
inline QByteArray MakePdf(int pages, const QString& text = QStringLiteral("Question"))
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(text);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawText(200, 400, text + QStringLiteral(" page ") + QString::number(i + 1));
        }
    }
    return bytes;
}

// Runs the event loop until pred holds; false on time-out (QTRY_* would not report to
// GoogleTest: see support/WaitFor.h).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

// Pins the clock every layer reads (ZoltTime::NowUtc) for the lifetime of the object.
class TPinnedClock {
public:
    explicit TPinnedClock(TDateTime utc) : FNow(utc)
    {
        ZoltTime::SetClockForTests([this] { return FNow; });
    }
    ~TPinnedClock() { ZoltTime::SetClockForTests({}); }
    TPinnedClock(const TPinnedClock&) = delete;
    TPinnedClock& operator=(const TPinnedClock&) = delete;
    void Set(TDateTime utc) { FNow = utc; }
    TDateTime Now() const { return FNow; }

private:
    TDateTime FNow;
};

} // namespace StudentTestKit
