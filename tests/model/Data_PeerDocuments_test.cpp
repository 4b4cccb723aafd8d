// Documents as another server's writer writes them: characters XML 1.0 cannot hold stand
// raw in values (our writer drops them). Such an event is fetched by its instructor and by
// its students, over the real exchange, with those characters dropped; a structural fault
// in the same reply is still refused.
#include "model/Agent_Client.h"

#include "foundation/Zolt_Application_Version.h"
#include "model/Data_Event.h"
#include "support/AgentRun.h"
#include "support/FakeEventServer.h"

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("secret-pw");

class PeerDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAgent_Thread::SetTimeoutsForTests(5000, 10000);
        ASSERT_TRUE(Server.Start());
        TDO_Event event;
        event.SetName(QStringLiteral("Exam_One"));
        event.SetPassword(kPassword);
        event.Quorvel()->SetResourceFilename(QStringLiteral("question_file.pdf"));
        event.Quorvel()->ResourceFileData()->SetData(QByteArray("%PDF-1.4 question"));
        auto student = std::make_unique<TDO_Event_StudentEntry>();
        student->SetID(QStringLiteral("1001"));
        student->SetPassword(QStringLiteral("pw1001"));
        event.Students()->AddEntry(std::move(student));
        EventID = Server.AddEvent(event);
    }
    void TearDown() override
    {
        Server.SetReplyFilter(nullptr);
        EXPECT_TRUE(WaitForAgentsFreed());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    // Every event reply goes out with marker replaced by raw in its plain document.
    void WriteRaw(const QByteArray& marker, const QByteArray& raw)
    {
        Server.SetReplyFilter([this, marker, raw](const FakeRequest& rq, FakeResponse reply) {
            if (rq.Path != "/v1/event" || reply.Status != 200)
                return reply;
            QByteArray plain = Server.DecipherBytes(reply.Body);
            EXPECT_TRUE(plain.contains(marker));
            return Server.EncipheredBytesReply(plain.replace(marker, raw));
        });
    }

    std::unique_ptr<TDO_Event_Request> Fetch(TDO_Event_Request::TAction action) const
    {
        auto rq = std::make_unique<TDO_Event_Request>();
        rq->SetAction(action);
        rq->SetID(EventID);
        rq->SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
        if (action == TDO_Event_Request::raFetch) {
            rq->SetPassword(kPassword);
        } else {
            rq->SetStudentID(QStringLiteral("1001"));
            rq->SetStudentPassword(QStringLiteral("pw1001"));
        }
        return rq;
    }

    struct TFetched {
        bool Success = false;
        qint32 StatusCode = 0;
        QString StatusText;
        QString Name;
        QString ResourceFilename;
    };

    TFetched Run(const std::unique_ptr<TDO_Event_Request>& rq)
    {
        TFetched f;
        EXPECT_TRUE(RunAgent(new TAgent_Client_Event(Server.BaseUrl(), *rq), [&f](TAgent_Client_Event* a) {
            f.Success = a->Success();
            f.StatusCode = a->StatusCode();
            f.StatusText = a->StatusText();
            if (a->Event()) {
                f.Name = a->Event()->Name();
                f.ResourceFilename = a->Event()->Quorvel()->ResourceFilename();
            }
        }));
        return f;
    }

    FakeEventServer Server;
    QString EventID;
};

} // namespace

TEST_F(PeerDocuments, AnEventWithRawControlCharactersIsFetchedByItsInstructorAndItsStudents)
{
    const struct {
        const char* What;
        QByteArray Raw;
    } writes[] = {
        {"vertical tab", "Exam\x0BOne"},
        {"form feed and a C0 control", "\x0C" "Exam\x01One\x1F"},
        {"U+FFFE and U+FFFF", "Exam\xEF\xBF\xBEOne\xEF\xBF\xBF"},
    };
    for (const auto& w : writes) {
        WriteRaw("Exam_One", w.Raw);
        for (auto action : {TDO_Event_Request::raFetch, TDO_Event_Request::raFetchForStudent_IncludeResources}) {
            const TFetched f = Run(Fetch(action));
            EXPECT_TRUE(f.Success) << w.What << ": " << f.StatusCode << " " << f.StatusText.toStdString();
            EXPECT_EQ(f.Name, QStringLiteral("ExamOne")) << w.What;
        }
    }
    // Inside element text too: the question's file name is a child element's text.
    WriteRaw("question_file.pdf", "question\x0B_file.pdf");
    const TFetched f = Run(Fetch(TDO_Event_Request::raFetchForStudent_IncludeResources));
    EXPECT_TRUE(f.Success);
    EXPECT_EQ(f.ResourceFilename, QStringLiteral("question_file.pdf"));
}

// Only values are read that way: the same character in a name or between attributes
// leaves a document that is not XML, refused as before (own code 4).
TEST_F(PeerDocuments, TheSameCharactersOutsideValuesAreStillRefused)
{
    const struct {
        const char* What;
        QByteArray Marker;
        QByteArray Raw;
    } writes[] = {
        {"in an element name", "<event_quorvel", "<event\x0B_quorvel"},
        {"between attributes", " name=\"Exam_One\"", "\x0Bname=\"Exam_One\""},
        {"a reference to one", "Exam_One", "Exam&#x0B;One"},
    };
    for (const auto& w : writes) {
        WriteRaw(w.Marker, w.Raw);
        const TFetched f = Run(Fetch(TDO_Event_Request::raFetch));
        EXPECT_FALSE(f.Success) << w.What;
        EXPECT_EQ(f.StatusCode, 4) << w.What;
        EXPECT_TRUE(f.Name.isEmpty()) << w.What;
    }
}
