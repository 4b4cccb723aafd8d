// A small event with uploads for the download-files and student activity tests:
//
//   uploads (list order)      created (UTC)   due (UTC)    checked out   status
//   Ann (1234)                10:00:00        10:30:00     09:00:00      On-Time
//   Bob (5678)                11:00:30        11:00:00     09:10:00      LATE, 0 minutes
//   Bob (5678-2)              11:05:30        11:00:00     09:10:00      LATE, 5 minutes
//   Eve (0001)                10:10:00        10:30:00     never         On-Time (not started)
//   Zed (9)                   10:20:00        10:00:00     never         LATE (not started), 20
//
//   students: Ann, Bob (uploaded); Cy (checked out 09:20, no upload); Dee (never started)
//
// All on 15 January 2026, so 10:00 UTC is 05:00 in New York (the tests' time zone).
#pragma once

#include "foundation/Zolt_DateTime.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "support/StudentTestKit.h"

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <ostream>

// Readable failures (PrintTo for QString comes with the student test kit).
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']';
}

namespace FilesFixture {

inline TDateTime At(int h, int mi, int s = 0)
{
    return ZoltTime::EncodeDateTime(2026, 1, 15, h, mi, s);
}

inline std::unique_ptr<TDO_UploadedFile> Upload(const QString& student, const QString& info, int copy,
                                                 TDateTime created, TDateTime due, TDateTime checkedOut,
                                                 const QString& fileName)
{
    auto u = std::make_unique<TDO_UploadedFile>();
    u->SetEventID(QStringLiteral("ABC123"));
    u->SetStudentID(student);
    u->SetProtectedInfo(info);
    u->SetCopyNumber(copy);
    u->SetCreatedUTC(created);
    u->SetSubmitDueUTC(due);
    u->SetCheckedOutUTC(checkedOut);
    u->SetFilename(fileName);
    return u;
}

inline std::unique_ptr<TDO_Event_StudentEntry> Student(const QString& id, TDateTime checkedOut)
{
    auto s = std::make_unique<TDO_Event_StudentEntry>();
    s->SetID(id);
    s->SetPassword(QStringLiteral("pw-") + id);
    s->SetCheckedOutUTC(checkedOut);
    return s;
}

// The bytes stored for an upload: different for every file.
inline QByteArray DataFor(const TDO_UploadedFile& u)
{
    QByteArray data = (u.StudentID() + QLatin1Char('|') + QString::number(u.CopyNumber())).toUtf8();
    for (int i = 0; i < 300; ++i)
        data.append(char((i * 7 + u.CopyNumber()) & 0xFF));
    return data;
}

// The plain event (as the event server stores it), with its students.
inline std::unique_ptr<TDO_Event> PlainEvent(bool withStudents = true)
{
    auto e = std::make_unique<TDO_Event>();
    e->SetID(QStringLiteral("ABC123"));
    e->SetName(QStringLiteral("Midterm <b>Exam</b>"));
    e->SetPassword(QStringLiteral("secret"));
    e->SetAccommPIN(QStringLiteral("Pin7"));
    e->Quorvel()->SetResourceFilename(QStringLiteral("questions.pdf"));
    e->Quorvel()->SetAvailabilityStartUTC(At(9, 0));
    e->Quorvel()->SetAvailabilityStopUTC(At(11, 0));
    e->Quorvel()->SetDurationLimit_InMinutes(90);
    if (withStudents) {
        e->Students()->AddEntry(Student(QStringLiteral("Ann"), At(9, 0)));
        e->Students()->AddEntry(Student(QStringLiteral("Bob"), At(9, 10)));
        e->Students()->AddEntry(Student(QStringLiteral("Cy"), At(9, 20)));
        e->Students()->AddEntry(Student(QStringLiteral("Dee"), 0));
    }
    return e;
}

// The five uploads of the table above, without file data.
inline std::vector<std::unique_ptr<TDO_UploadedFile>> Uploads()
{
    std::vector<std::unique_ptr<TDO_UploadedFile>> out;
    out.push_back(Upload("Ann", "1234", 1, At(10, 0), At(10, 30), At(9, 0), "answer.pdf"));
    out.push_back(Upload("Bob", "5678", 1, At(11, 0, 30), At(11, 0), At(9, 10), "bob.docx"));
    out.push_back(Upload("Bob", "5678", 2, At(11, 5, 30), At(11, 0), At(9, 10), "bob.docx"));
    out.push_back(Upload("Eve", "0001", 1, At(10, 10), At(10, 30), 0, "eve.txt"));
    out.push_back(Upload("Zed", "9", 1, At(10, 20), At(10, 0), 0, "zed.pdf"));
    return out;
}

// The event with its uploads and its students split as the server splits them.
inline std::unique_ptr<TDO_Event_WithUploadedList> Event(bool withStudents = true, bool withUploads = true)
{
    auto plain = PlainEvent(withStudents);
    auto e = std::make_unique<TDO_Event_WithUploadedList>(*plain);
    if (withUploads)
        for (auto& u : Uploads())
            e->Upload_AddEntry(std::move(u));
    for (const auto& s : plain->Students()->Entries()) {
        auto copy = std::make_unique<TDO_Event_StudentEntry>(*s);
        if (e->Upload_FindIndex_ByStudentIDONLY(s->ID()) >= 0)
            e->Students_WhoHaveUploaded_AddEntry(std::move(copy));
        else
            e->Students_WithoutAnUpload_AddEntry(std::move(copy));
    }
    return e;
}

} // namespace FilesFixture
