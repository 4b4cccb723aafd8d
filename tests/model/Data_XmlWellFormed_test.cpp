// Every record writes a document that a strict XML 1.0 parser accepts, whatever characters
// its texts hold: the characters XML cannot carry are dropped on writing, the rest survive
// a save and a load unchanged.
#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The characters XML 1.0 cannot hold, each with a name for the failure messages.
struct TForbidden {
    // Not unique: the control characters share one name, so the field check also prints the code
    // point.
    const char* Name;
    // May hold more than one UTF-16 unit; the reversed surrogates are two.
    QString Text;
};

std::vector<TForbidden> Forbidden()
{
    std::vector<TForbidden> r;
    // Of the 32 control characters, tab, LF and CR are allowed in XML, which leaves 29. With the
    // five entries below, the list has 34.
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            r.push_back({"control character", QString(QChar(c))});
    r.push_back({"U+FFFE", QString(QChar(0xFFFE))});
    r.push_back({"U+FFFF", QString(QChar(0xFFFF))});
    r.push_back({"lone high surrogate", QString(QChar(0xD800))});
    r.push_back({"lone low surrogate", QString(QChar(0xDC00))});
    // Two surrogates in the wrong order do not form a character, so both must be dropped and not
    // joined into one.
    r.push_back({"low before high surrogate", QString(QChar(0xDFFF)) + QChar(0xDBFF)});
    return r;
}

// A text that carries the forbidden character c between characters that must survive: a
// NUL must not cut it short, and a pair of surrogates next to a lone one stays whole.
QString Holding(const QString& c, const QString& tag)
{
    // U+1F600 is itself a surrogate pair in UTF-16, and the second c follows it directly. With c
    // as D800 the units are D83D DE00 D800: a writer must take the first two as one character and
    // drop only the third.
    return tag + QStringLiteral("a") + c + QStringLiteral("b\u00e9\U0001F600") + c + QStringLiteral("z");
}

QString Clean(const QString& tag)
{
    // Must stay equal to Holding with c taken out; a change to one text needs the same change in
    // the other.
    return tag + QStringLiteral("ab\u00e9\U0001F600z");
}

// One kind of record: fill it with a text in every field the test covers, save it as a
// plain document, and read back the fields of a loaded copy.
struct TKind {
    const char* Name;
    // Passes the text through the record's own setters, so the result holds what they make of it.
    std::function<std::unique_ptr<TDOX_BaseCorvantis>(const QString& text)> Make;
    // A new record of the same kind, used as the target of a load.
    std::function<std::unique_ptr<TDOX_BaseCorvantis>()> Empty;
    // The fields of a loaded record, each with the tag that was put in front of its text.
    std::function<std::vector<std::pair<QString, QString>>(const TDOX_BaseCorvantis&)> Fields;
};

// The main test treats the kinds alike through their base class, so a new kind only needs an entry
// here. Tags must differ within one kind, because the expected value is looked up by its tag.
std::vector<TKind> Kinds()
{
    std::vector<TKind> kinds;
    kinds.push_back({
        "event",
        [](const QString& t) {
            auto e = std::make_unique<TDO_Event>();
            e->SetID(QStringLiteral("ID") + t);
            e->SetName(QStringLiteral("name ") + t);
            e->SetPassword(QStringLiteral("pw ") + t);
            e->Quorvel()->SetResourceFilename(QStringLiteral("file ") + t);
            auto s = std::make_unique<TDO_Event_StudentEntry>();
            s->SetID(QStringLiteral("student") + t);
            // The list takes over the entry, so s is empty after this and must not be used again.
            e->Students()->AddEntry(std::move(s));
            return std::unique_ptr<TDOX_BaseCorvantis>(std::move(e));
        },
        [] { return std::unique_ptr<TDOX_BaseCorvantis>(std::make_unique<TDO_Event>()); },
        [](const TDOX_BaseCorvantis& r) {
            // A cast to a reference throws if the record is of another type, so a mismatched kind
            // cannot go unnoticed.
            const auto& e = dynamic_cast<const TDO_Event&>(r);
            // The first student is read only if there is one. A lost entry then gives an empty
            // text that differs from the expected one, and not an access past the end.
            return std::vector<std::pair<QString, QString>>{
                {QStringLiteral("ID"), e.ID()},
                {QStringLiteral("name "), e.Name()},
                {QStringLiteral("pw "), e.Password()},
                {QStringLiteral("file "), e.Quorvel()->ResourceFilename()},
                {QStringLiteral("student"),
                 e.Students()->Entries().empty() ? QString() : e.Students()->Entries()[0]->ID()},
            };
        },
    });
    kinds.push_back({
        "student list",
        [](const QString& t) {
            auto l = std::make_unique<TDO_Event_StudentList>();
            auto s = std::make_unique<TDO_Event_StudentEntry>();
            s->SetID(QStringLiteral("id") + t);
            s->SetPassword(QStringLiteral("pw ") + t);
            l->AddEntry(std::move(s));
            return std::unique_ptr<TDOX_BaseCorvantis>(std::move(l));
        },
        [] { return std::unique_ptr<TDOX_BaseCorvantis>(std::make_unique<TDO_Event_StudentList>()); },
        [](const TDOX_BaseCorvantis& r) {
            const auto& l = dynamic_cast<const TDO_Event_StudentList&>(r);
            if (l.Entries().size() != 1)
                return std::vector<std::pair<QString, QString>>{{QStringLiteral("entries"), QString()}};
            return std::vector<std::pair<QString, QString>>{
                {QStringLiteral("id"), l.Entries()[0]->ID()},
                {QStringLiteral("pw "), l.Entries()[0]->Password()},
            };
        },
    });
    kinds.push_back({
        "upload request",
        [](const QString& t) {
            auto u = std::make_unique<TDO_UploadedFile_Request>();
            u->SetEventID(QStringLiteral("event ") + t);
            u->SetStudentID(QStringLiteral("student ") + t);
            u->SetProtectedInfo(QStringLiteral("pin ") + t);
            u->SetFilename(QStringLiteral("answer ") + t);
            u->SetPassword(QStringLiteral("pw ") + t);
            // The length is given because the data contains a NUL: without it the array would stop
            // after 9 bytes instead of 16. It also checks that dropping NUL from texts leaves file
            // data alone.
            u->FileData()->Write(QByteArray("%PDF-1.4 \0 bytes", 16));
            return std::unique_ptr<TDOX_BaseCorvantis>(std::move(u));
        },
        [] { return std::unique_ptr<TDOX_BaseCorvantis>(std::make_unique<TDO_UploadedFile_Request>()); },
        [](const TDOX_BaseCorvantis& r) {
            const auto& u = dynamic_cast<const TDO_UploadedFile_Request&>(r);
            // File data is not text, so its comparison is turned into a word. The clean record
            // also yields "unchanged", which lets the common check cover it.
            return std::vector<std::pair<QString, QString>>{
                {QStringLiteral("event "), u.EventID()},
                {QStringLiteral("student "), u.StudentID()},
                {QStringLiteral("pin "), u.ProtectedInfo()},
                {QStringLiteral("answer "), u.Filename()},
                {QStringLiteral("pw "), u.Password()},
                {QStringLiteral("data"), u.FileData()->Data() == QByteArray("%PDF-1.4 \0 bytes", 16)
                                             ? QStringLiteral("unchanged")
                                             : QStringLiteral("changed")},
            };
        },
    });
    kinds.push_back({
        "client configuration",
        [](const QString& t) {
            auto c = std::make_unique<TDO_ClientConfig>();
            // The text goes into the record itself and into three of its nested parts, since each
            // of them has texts of its own to write.
            c->SetCustomerID(QStringLiteral("customer ") + t);
            c->Brand()->SetLabel_Text(QStringLiteral("brand ") + t);
            c->BillingAddress()->SetName(QStringLiteral("name ") + t);
            c->BillingAddress()->SetCity(QStringLiteral("city ") + t);
            c->CouponRedeemer()->SetInstitutionName(QStringLiteral("school ") + t);
            return std::unique_ptr<TDOX_BaseCorvantis>(std::move(c));
        },
        [] { return std::unique_ptr<TDOX_BaseCorvantis>(std::make_unique<TDO_ClientConfig>()); },
        [](const TDOX_BaseCorvantis& r) {
            const auto& c = dynamic_cast<const TDO_ClientConfig&>(r);
            return std::vector<std::pair<QString, QString>>{
                {QStringLiteral("customer "), c.CustomerID()},
                {QStringLiteral("brand "), c.Brand()->Label_Text()},
                {QStringLiteral("name "), c.BillingAddress()->Name()},
                {QStringLiteral("city "), c.BillingAddress()->City()},
                {QStringLiteral("school "), c.CouponRedeemer()->InstitutionName()},
            };
        },
    });
    return kinds;
}

// Parses every file with Python's xml.dom.minidom (expat, which refuses anything that is
// not well-formed XML 1.0); the names of the files it refused, with the reason.
QStringList RefusedByStrictParser(const QStringList& files, QString& error)
{
    // The script catches each parse error and prints one line for it, so a refused file does not
    // stop the others and does not change the exit code.
    const QString script = QStringLiteral(
        "import sys, xml.dom.minidom\n"
        "for f in sys.argv[1:]:\n"
        "    try:\n"
        "        xml.dom.minidom.parse(f)\n"
        "    except Exception as e:\n"
        "        print(f + ': ' + str(e))\n");
    QProcess p;
    p.start(QStringLiteral(TOVRA_PYTHON_BIN), QStringList{QStringLiteral("-c"), script} + files);
    // A failed run must not look like a clean result. The returned entry makes the list non-empty,
    // so the caller's comparison with an empty list fails and shows the error output.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000) || p.exitCode() != 0) {
        error = QString::fromUtf8(p.readAllStandardError());
        return {QStringLiteral("python did not run")};
    }
    // Without SkipEmptyParts, empty output would split into one empty entry, and a run that
    // refused nothing would look like a refusal.
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class RecordsWriteWellFormedXml : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the first test of this suite. A file already chosen in the environment
        // is kept; otherwise the development settings are used.
        if (qEnvironmentVariableIsEmpty("TOVRA_INSTALLATION_FILE"))
            qputenv("TOVRA_INSTALLATION_FILE", TOVRA_SOURCE_DIR "/config/installation.dev.ini");
    }
};

} // namespace

TEST_F(RecordsWriteWellFormedXml, EveryForbiddenCharacterIsDroppedFromEveryRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    struct TSaved {
        // Points into kinds, which is const and lives until the end of the test, so the address
        // stays valid.
        const TKind* Kind;
        QString Char;
        QByteArray Bytes;
    };
    std::vector<TSaved> saved;
    const std::vector<TKind> kinds = Kinds();
    const std::vector<TForbidden> forbidden = Forbidden();
    for (const TKind& kind : kinds) {
        for (const TForbidden& f : forbidden) {
            const auto record = kind.Make(Holding(f.Text, QString()));
            TMemoryStream s;
            ASSERT_TRUE(record->SaveTo_Stream(&s, QString())) << kind.Name << " " << f.Name;
            // The running count keeps the names unique: 4 kinds with 34 entries each give doc0.xml
            // to doc135.xml.
            const QString path = dir.filePath(QStringLiteral("doc%1.xml").arg(files.size()));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(s.Data());
            // Closing flushes the bytes to disk; the Python process opens these files later by
            // their path.
            out.close();
            files << path;
            saved.push_back({&kind, f.Text, s.Data()});
        }
    }

    QString error;
    // One Python process checks all the files, which avoids 136 starts. As this is an EXPECT, the
    // loading checks below still run after a refusal.
    EXPECT_EQ(RefusedByStrictParser(files, error), QStringList()) << error.toStdString();

    for (const TSaved& s : saved) {
        auto back = s.Kind->Empty();
        TMemoryStream in(s.Bytes);
        ASSERT_TRUE(back->LoadFrom_Stream(&in, QString())) << s.Kind->Name;
        for (const auto& [tag, value] : s.Kind->Fields(*back)) {
            // Codes are stored in upper case and IDs without blanks: compare what the
            // record's own setter makes of the clean text.
            const auto clean = s.Kind->Make(Clean(QString()));
            QString expected;
            for (const auto& [t, v] : s.Kind->Fields(*clean))
                if (t == tag)
                    expected = v;
            // Prints the first unit in hexadecimal, so the reversed surrogates appear as dfff.
            EXPECT_EQ(value, expected) << s.Kind->Name << ", field " << tag.toStdString() << ", char U+"
                                       << QString::number(s.Char.at(0).unicode(), 16).toStdString();
        }
    }
}

// Tab, LF and CR are characters XML holds: they survive in attributes (as references) and
// inside texts.
TEST_F(RecordsWriteWellFormedXml, TabLineFeedAndCarriageReturnStay)
{
    TDO_Event_StudentList list;
    auto s = std::make_unique<TDO_Event_StudentEntry>();
    // Covers each character alone and then CR and LF together, since a pair that was merged into
    // one line end would otherwise go unseen.
    s->SetPassword(QStringLiteral("a\tb\nc\rd\r\ne"));
    list.AddEntry(std::move(s));
    TMemoryStream bytes;
    ASSERT_TRUE(list.SaveTo_Stream(&bytes, QString()));
    // The references are needed: an XML parser turns a bare tab or line break in an attribute into
    // a space, and reads a bare CR LF as one LF. The pair must therefore be written as two
    // references.
    EXPECT_TRUE(bytes.Data().contains("password=\"a&#9;b&#10;c&#13;d&#13;&#10;e\"")) << bytes.Data().constData();
    TDO_Event_StudentList back;
    bytes.SetPosition(0);
    ASSERT_TRUE(back.LoadFrom_Stream(&bytes, QString()));
    ASSERT_EQ(back.Entries().size(), 1u);
    EXPECT_EQ(back.Entries()[0]->Password(), QStringLiteral("a\tb\nc\rd\r\ne"));
}
