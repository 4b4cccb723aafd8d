// Helpers for the student-side widget tests: question documents made with QPdfWriter, a
// pinned clock, a throw-away configuration folder, and the scene of the upload receipt. Header-only: it needs Qt Gui, which
// only the widget tests link.
#pragma once

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"
#include "ui/kit/Form_Seams.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTemporaryDir>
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

// The upload and its event that the receipt tests show: an event name with markup
// characters, a student with a disambiguator, a configuration folder with a space and
// parentheses (as in "Documents (work)"), the seams answered by test doubles and the clock
// pinned at 2024-03-10 18:05:09 UTC, 14:05:09 in New York (daylight saving began that
// morning).
struct TUploadReceiptScene {
    QTemporaryDir temp;
    QString configFolder = temp.path() + QStringLiteral("/My Docs (work)/Tovra");
    TDO_ClientConfig config;
    TDO_Event event;
    TDO_UploadedFile upload;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestDialogs dialogs;
    Seams::TTestLauncher launcher;
    Seams::TTestClipboard clipboard;
    TPinnedClock clock{ZoltTime::EncodeDateTime(2024, 3, 10, 18, 5, 9)};

    TUploadReceiptScene()
    {
        event.SetID(QStringLiteral("abc123"));
        event.SetName(QStringLiteral("Torts & <Remedies>"));
        upload.SetEventID(QStringLiteral("ABC123"));
        upload.SetStudentID(QStringLiteral("S17"));
        upload.SetProtectedInfo(QStringLiteral("1234"));
        upload.SetFilename(QStringLiteral("answer.pdf"));
        upload.FileData()->SetData(QByteArray(1500, 'x'));
        upload.SetCreatedUTC(ZoltTime::EncodeDateTime(2024, 3, 10, 18, 4, 59, 400));
        upload.PaymentCharge()->SetID(QStringLiteral("Coupon Code: FREE; Transaction ID: T-9"));
    }
};

} // namespace StudentTestKit
