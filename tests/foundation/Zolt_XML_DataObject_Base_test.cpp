// The record base: the byte-exact document form, typed values, saves and loads.
#include "foundation/Zolt_XML_DataObject_Base.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SaveFileStream.h"
#include "foundation/Zolt_XML_WellFormed.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class TDO_TestChild : public TDOX_Base {
public:
    TDO_TestChild() : TDOX_Base(QStringLiteral("child")) { ResetChild(); }
    void Initialize() override { TDOX_Base::Initialize(); ResetChild(); }
    void Duplicate(const TDOX_Base* obj) override
    {
        if (obj == this)
            return;
        TDOX_Base::Duplicate(obj);
        if (auto o = dynamic_cast<const TDO_TestChild*>(obj)) {
            FN = o->FN;
            FText = o->FText;
        }
    }
    void WriteToNode(PXMLNode node) const override
    {
        Attribute_Write_AsInteger(node, QStringLiteral("n"), FN);
        ChildNode_Write_AsString(node, QStringLiteral("text"), FText);
    }
    void ReadFromNode(PXMLNode node) override
    {
        TDOX_Base::ReadFromNode(node);
        FN = Attribute_Read_AsInteger(node, QStringLiteral("n"), -1);
        FText = ChildNode_Read_AsString(node, QStringLiteral("text"), QStringLiteral("?"));
    }
    qint32 FN;
    QString FText;

private:
    void ResetChild() { FN = 0; FText.clear(); }
};

class TDO_TestRecord : public TDOX_Base {
public:
    explicit TDO_TestRecord(const QString& name = QStringLiteral("test_record")) : TDOX_Base(name)
    {
        FChild = std::make_unique<TDO_TestChild>();
        ResetRecord();
    }
    void Initialize() override
    {
        TDOX_Base::Initialize();
        ResetRecord();
        FChild->Initialize();
    }
    void Duplicate(const TDOX_Base* obj) override
    {
        if (obj == this)
            return;
        TDOX_Base::Duplicate(obj);
        if (auto o = dynamic_cast<const TDO_TestRecord*>(obj)) {
            FName = o->FName;
            FNote = o->FNote;
            FEmpty = o->FEmpty;
            FCount = o->FCount;
            FFlag = o->FFlag;
            FWhen = o->FWhen;
            FChild->Duplicate(o->FChild.get());
        }
    }
    void WriteToNode(PXMLNode node) const override
    {
        if (FThrowOnWrite)
            throw EZoltError(QStringLiteral("boom"));
        Attribute_Write_AsString(node, QStringLiteral("name"), FName);
        Attribute_Write_AsInteger(node, QStringLiteral("count"), FCount);
        Attribute_Write_AsBoolean(node, QStringLiteral("flag"), FFlag);
        Attribute_Write_AsDateTime(node, QStringLiteral("when"), FWhen);
        ChildNode_Write_AsString(node, QStringLiteral("note"), FNote);
        ChildNode_Write_AsString(node, QStringLiteral("empty"), FEmpty);
        ChildNode_AddAndWrite(node, FChild.get());
    }
    void ReadFromNode(PXMLNode node) override
    {
        TDOX_Base::ReadFromNode(node);
        FName = Attribute_Read_AsString(node, QStringLiteral("name"), QString());
        FCount = Attribute_Read_AsInteger(node, QStringLiteral("count"), 0);
        FFlag = Attribute_Read_AsBoolean(node, QStringLiteral("flag"), false);
        FWhen = Attribute_Read_AsDateTime(node, QStringLiteral("when"), 0);
        FNote = ChildNode_Read_AsString(node, QStringLiteral("note"), QStringLiteral("?"));
        FEmpty = ChildNode_Read_AsString(node, QStringLiteral("empty"), QStringLiteral("?"));
        ChildNode_FindAndRead(node, FChild.get());
    }

    QString FName, FNote, FEmpty;
    qint32 FCount;
    bool FFlag;
    TDateTime FWhen;
    std::unique_ptr<TDO_TestChild> FChild;
    bool FThrowOnWrite = false;

private:
    void ResetRecord()
    {
        FName.clear();
        FNote.clear();
        FEmpty.clear();
        FCount = 0;
        FFlag = false;
        FWhen = 0;
    }
};

void Fill(TDO_TestRecord& r)
{
    r.FName = QStringLiteral("a&b<c>d\"e\tf\ng\rh'i \u00e9");
    r.FNote = QStringLiteral("  two words \t");
    r.FEmpty = QString();
    r.FCount = -42;
    r.FFlag = true;
    r.FWhen = ZoltTime::EncodeDateTime(2020, 3, 5, 21, 4, 7);
    r.FChild->FN = 7;
    r.FChild->FText = QStringLiteral("x > y & z < w");
}

const char* const kGolden =
    "\xEF\xBB\xBF"
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
    "<Configuration>"
    "<test_record name=\"a&amp;b&lt;c&gt;d&quot;e&#9;f&#10;g&#13;h'i \xC3\xA9\" count=\"-42\" flag=\"true\""
    " when=\"2020/03/05 - 9:04:07 PM\">"
    "<note>two words</note>"
    "<empty/>"
    "<child n=\"7\"><text>x &gt; y &amp; z &lt; w</text></child>"
    "</test_record>"
    "</Configuration>";

} // namespace

TEST(DOXBase, GoldenDocumentAndRoundTrip)
{
    TDO_TestRecord r;
    Fill(r);
    TMemoryStream s;
    ASSERT_TRUE(r.SaveTo_Stream(&s));
    EXPECT_EQ(s.Data(), QByteArray(kGolden));
    EXPECT_EQ(r.SaveTo_String().toUtf8(), QByteArray(kGolden));

    TDO_TestRecord back;
    s.SetPosition(0);
    ASSERT_TRUE(back.LoadFrom_Stream(&s));
    EXPECT_EQ(back.FName, r.FName);           // attributes unchanged, tab/CR/LF included
    EXPECT_EQ(back.FNote, QStringLiteral("two words"));
    EXPECT_EQ(back.FEmpty, QString());         // empty element: empty string, not the default
    EXPECT_EQ(back.FCount, -42);
    EXPECT_TRUE(back.FFlag);
    EXPECT_EQ(back.FWhen, r.FWhen);
    EXPECT_EQ(back.FChild->FN, 7);
    EXPECT_EQ(back.FChild->FText, r.FChild->FText);

    // Copies and self-copies.
    TDO_TestRecord copy;
    copy.Duplicate(&back);
    EXPECT_EQ(copy.SaveTo_String(), back.SaveTo_String());
    copy.Duplicate(&copy);
    EXPECT_EQ(copy.SaveTo_String(), back.SaveTo_String());
    copy.SetWriteBOM(false);
    EXPECT_EQ(copy.SaveTo_String().toUtf8(), QByteArray(kGolden + 3));
    copy.Duplicate(nullptr);
    EXPECT_TRUE(copy.WriteBOM());
    EXPECT_EQ(copy.FCount, 0);
    EXPECT_EQ(copy.FChild->FN, 0);
}

TEST(DOXBase, DocumentEdgeCases)
{
    // A record without content, saved with a blank document name.
    TDOX_Base empty(QStringLiteral("payment_requirements"));
    EXPECT_EQ(empty.SaveTo_String(QStringLiteral("  ")),
              QString(QChar(0xFEFF)) + QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
                                                      "<Configuration><payment_requirements/></Configuration>"));
    EXPECT_EQ(empty.SaveTo_String(QStringLiteral(" Tovra ")).mid(1 + 55),
              QStringLiteral("<Tovra><payment_requirements/></Tovra>"));
    EXPECT_THROW(TDOX_Base(), EZoltError);
    try {
        TDOX_Base b;
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Do NOT use the Parameterless constructor!"));
    }

    struct Row {
        const char* doc;
        bool loads;
        qint32 count;      // FCount after the load (7 = untouched)
    } rows[] = {
        {"<Other><test_record count=\"3\"/></Other>", true, 3},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><x><y/><test_record count=\"4\"/><test_record count=\"5\"/></x>", true, 4},
        {"<x><wrap><test_record count=\"3\"/></wrap></x>", false, 7},
        {"<x><Test_Record count=\"3\"/></x>", false, 7},
        {"<x><test_record count=\"3\"></x>", false, 7},
        {"", false, 7},
        {"<test_record count=\"3\"/>", false, 7},        // the record is never the root
    };
    for (const Row& row : rows) {
        TDO_TestRecord r;
        r.FCount = 7;
        EXPECT_EQ(r.LoadFrom_String(QString::fromUtf8(row.doc)), row.loads) << row.doc;
        EXPECT_EQ(r.FCount, row.count) << row.doc;
    }
    // Bytes that are not UTF-8 do not load.
    TDO_TestRecord r;
    TMemoryStream bad(QByteArray("<x><test_record count=\"3\" name=\"\xFF\"/></x>"));
    EXPECT_FALSE(r.LoadFrom_Stream(&bad));
    EXPECT_FALSE(r.LoadFrom_Stream(nullptr));
    EXPECT_FALSE(r.SaveTo_Stream(nullptr));
}

namespace {
// The typed reads in a locale with a decimal comma.
class DOXTypedReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSaved = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { QLocale::setDefault(FSaved); }
    QLocale FSaved;
};
} // namespace

TEST_F(DOXTypedReads, Table)
{
    using B = TDOX_Base;
    const QString a = QStringLiteral("a");
    struct Row {
        const char* element;
        std::function<QString(PXMLNode)> read;
        const char* expected;
    } rows[] = {
        {"<r a=\"True\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsBoolean(n, a, true)); }, "1"},
        {"<r a=\"tRUE\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsBoolean(n, a, false)); }, "1"},
        {"<r a=\" True\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsBoolean(n, a, true)); }, "0"},
        {"<r a=\"yes\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsBoolean(n, a, true)); }, "0"},
        {"<r a=\"\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsBoolean(n, a, true)); }, "0"},
        {"<r/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsBoolean(n, a, true)); }, "1"},
        {"<r><a> true </a></r>", [&](PXMLNode n) { return QString::number(B::ChildNode_Read_AsBoolean(n, a, false)); }, "1"},
        {"<r a=\"12a\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "99"},
        {"<r a=\"\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "99"},
        {"<r a=\"-17\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "-17"},
        {"<r a=\"2147483647\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "2147483647"},
        {"<r a=\"-2147483648\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "-2147483648"},
        {"<r a=\"2147483648\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "99"},
        {"<r a=\"1 \"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "99"},
        {"<r a=\"1.0\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsInteger(n, a, 99)); }, "99"},
        {"<r><a>\n 12 </a></r>", [&](PXMLNode n) { return QString::number(B::ChildNode_Read_AsInteger(n, a, 99)); }, "12"},
        {"<r><a/></r>", [&](PXMLNode n) { return QString::number(B::ChildNode_Read_AsInteger(n, a, 99)); }, "99"},
        {"<r a=\"-9223372036854775808\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsLongInt(n, a, 1)); }, "-9223372036854775808"},
        {"<r a=\"9223372036854775808\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsLongInt(n, a, 1)); }, "1"},
        {"<r a=\"3,25\"/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsDouble(n, a, 1)); }, "3.25"},
        {"<r><a>-0,5</a></r>", [&](PXMLNode n) { return QString::number(B::ChildNode_Read_AsDouble(n, a, 1)); }, "-0.5"},
        {"<r/>", [&](PXMLNode n) { return QString::number(B::Attribute_Read_AsDouble(n, a, 1.5)); }, "1.5"},
        {"<r a=\"  word  \"/>", [&](PXMLNode n) { return B::Attribute_Read_AsString(n, a, QStringLiteral("d")); }, "  word  "},
        {"<r><a>  word  </a></r>", [&](PXMLNode n) { return B::ChildNode_Read_AsString(n, a, QStringLiteral("d")); }, "word"},
        {"<r><b>x</b></r>", [&](PXMLNode n) { return B::ChildNode_Read_AsString(n, a, QStringLiteral("d")); }, "d"},
        {"<r a=\"2020/03/05\"/>", [&](PXMLNode n) { return TDateTimeTool::DateTimeZ_ToString(B::Attribute_Read_AsDate(n, a, 0)); }, "2020/03/05 - 00:00:00.000"},
        {"<r a=\"9:04:07 PM\"/>", [&](PXMLNode n) { return TDateTimeTool::DateTimeZ_ToString(B::Attribute_Read_AsTime(n, a, 0)); }, "1899/12/30 - 21:04:07.000"},
        {"<r a=\"2020/03/05 - 21:04:07.250\"/>", [&](PXMLNode n) { return TDateTimeTool::DateTimeZ_ToString(B::Attribute_Read_AsDateTimeZ(n, a, 0)); }, "2020/03/05 - 21:04:07.250"},
        {"<r a=\"2020/03/05 - 9:04:07 PM\"/>", [&](PXMLNode n) { return TDateTimeTool::DateTimeZ_ToString(B::Attribute_Read_AsDateTime(n, a, 0)); }, "2020/03/05 - 21:04:07.000"},
        {"<r a=\"2020/13/05 - 9:04:07 PM\"/>", [&](PXMLNode n) { return TDateTimeTool::DateTimeZ_ToString(B::Attribute_Read_AsDateTime(n, a, 1.5)); }, "1899/12/31 - 12:00:00.000"},
    };
    for (const Row& row : rows) {
        pugi::xml_document doc;
        ASSERT_TRUE(ZoltXml::Parse(QString::fromUtf8(row.element), doc)) << row.element;
        EXPECT_EQ(row.read(doc.document_element()), QString::fromUtf8(row.expected)) << row.element;
    }
    // A nil element: writes do nothing, reads give the default.
    EXPECT_EQ(B::Attribute_Read_AsInteger(PXMLNode(), a, 5), 5);
    EXPECT_FALSE(B::ChildNode_Write_AsString(PXMLNode(), a, QStringLiteral("x")));

    // Doubles are written in the user's number format and a text that does not convert raises.
    pugi::xml_document doc;
    PXMLNode r = doc.append_child("r");
    B::Attribute_Write_AsDouble(r, a, 3.25);
    B::Attribute_Write_AsDouble(r, QStringLiteral("big"), 1234567.125);
    B::ChildNode_Write_AsDouble(r, QStringLiteral("third"), 1.0 / 3);
    EXPECT_EQ(ZoltXml::NodeToText(r), QStringLiteral("<r a=\"3,25\" big=\"1234567,125\"><third>0,333333333333333</third></r>"));
    B::Attribute_Write_AsString(r, a, QStringLiteral("3.25"));
    EXPECT_THROW(B::Attribute_Read_AsDouble(r, a, 0), EZoltError);
    EXPECT_EQ(B::Attribute_Read_AsSingle(r, QStringLiteral("absent"), 2.5f), 2.5f);
    EXPECT_FLOAT_EQ(B::Attribute_Read_AsSingle(r, QStringLiteral("big"), 0), 1234567.125f);
}

TEST(DOXBase, Base64ChildInLinesOf76)
{
    QByteArray data;
    for (int i = 0; i < 120; ++i)
        data.append(char(255 - i));
    TMemoryStream src(QByteArray("skip") + data);
    src.SetPosition(4);                               // from the current position to the end
    pugi::xml_document doc;
    PXMLNode r = doc.append_child("r");
    PXMLNode e = TDOX_Base::ChildNode_Write_AsBase64(r, QStringLiteral("bin"), &src);
    const QString text = ZoltXml::FromUtf8(e.text().get());
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 76);
    EXPECT_EQ(lines[1].size(), 76);
    EXPECT_EQ(lines[2], QString::fromLatin1(data.mid(114).toBase64()));

    TMemoryStream dst(QByteArray("ab"));
    dst.SetPosition(2);
    PXMLNode found;
    ASSERT_TRUE(TDOX_Base::ChildNode_Read_AsBase64(r, QStringLiteral("bin"), &dst, found));
    EXPECT_EQ(found, e);
    EXPECT_EQ(dst.Data(), QByteArray("ab") + data);
    EXPECT_EQ(dst.Position(), 0);

    TMemoryStream none;
    EXPECT_FALSE(TDOX_Base::ChildNode_Read_AsBase64(r, QStringLiteral("missing"), &none));
    EXPECT_FALSE(TDOX_Base::ChildNode_Read_AsBase64(r, QStringLiteral("bin"), nullptr));
    TDOX_Base::ChildNode_Write_AsString(r, QStringLiteral("junk"), QStringLiteral("not*base64"));
    EXPECT_FALSE(TDOX_Base::ChildNode_Read_AsBase64(r, QStringLiteral("junk"), &none));
}

TEST(DOXBase, FilesAndFailedSaves)
{
    QTemporaryDir dir;
    TDO_TestRecord r;
    Fill(r);
    EXPECT_FALSE(r.LoadFrom_File(dir.filePath(QStringLiteral("missing.xml"))));

    const QString path = dir.filePath(QStringLiteral("new/deeper/rec.xml"));
    ASSERT_TRUE(r.SaveTo_File(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    EXPECT_EQ(old, QByteArray(kGolden));
    TDO_TestRecord back;
    ASSERT_TRUE(back.LoadFrom_File(path));
    EXPECT_EQ(back.SaveTo_String(), r.SaveTo_String());

    auto unchanged = [&] {
        QFile g(path);
        return g.open(QIODevice::ReadOnly) && g.readAll() == old;
    };
    // The document could not be made: nothing is written anywhere.
    TDO_TestRecord failing;
    failing.FThrowOnWrite = true;
    EXPECT_EQ(failing.SaveTo_String(), QString());
    EXPECT_FALSE(failing.SaveTo_File(path));
    EXPECT_TRUE(unchanged());
    TMemoryStream s(QByteArray("keep"));
    EXPECT_FALSE(failing.SaveTo_Stream(&s));
    EXPECT_EQ(s.Data(), QByteArray("keep"));

    // The disk takes no more than 64 bytes per file (root is not stopped by a read-only
    // folder, a file-size limit stops everyone): the old file stays whole.
    TDO_TestRecord big;
    big.FNote = QString(5000, u'x');
    {
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = saved;
        lim.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        const bool ok = big.SaveTo_File(path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
    }
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("new/deeper"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("rec.xml")});           // no temporary left behind

    // A path that is a folder.
    EXPECT_FALSE(r.SaveTo_File(dir.filePath(QStringLiteral("new"))));
    EXPECT_FALSE(r.LoadFrom_File(dir.filePath(QStringLiteral("new"))));
}

// Records hold personal data: a saved record is owner-only, so are the folders its save
// makes, and what an interrupted save of the file left beside it goes; nothing else does.
TEST(DOXBase, SavedFilesAreOwnerOnlyAndLeaveNoTemporaries)
{
    QTemporaryDir dir;
    TDO_TestRecord r;
    Fill(r);
    const QString path = dir.filePath(QStringLiteral("made/rec.xml"));
    const mode_t oldMask = ::umask(022);
    const bool saved = r.SaveTo_File(path);
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("made"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    for (const QString& name : {TSaveFileStream::TemporaryNameFor(QStringLiteral("rec.xml")), QStringLiteral("rec.xml.backup")}) {
        QFile f(dir.filePath(QStringLiteral("made/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml a copy");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ASSERT_TRUE(r.SaveTo_File(path));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("made"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("rec.xml"), QStringLiteral("rec.xml.backup")}));
}

TEST(DOXBase, PrettyFormat)
{
    EXPECT_EQ(TDOX_Base::XmlToPrettyFormat(QStringLiteral("<?xml version=\"1.0\"?><a x=\"1\"><b>t &amp; u</b><c><d/></c></a>")),
              QStringLiteral("<?xml version=\"1.0\"?>\r\n<a x=\"1\">\r\n  <b>t &amp; u</b>\r\n  <c>\r\n    <d/>\r\n  </c>\r\n</a>"));
    EXPECT_EQ(TDOX_Base::XmlToPrettyFormat(QStringLiteral("<a><b></a>")), QString());
}

// Reading is XML 1.0: whatever a conforming parser refuses does not load, from text or
// from bytes, and leaves the record as it was.
TEST(DOXBase, NotWellFormedDocumentsDoNotLoad)
{
    const char* const bad[] = {
        "<x><test_record count='3' count='4'/></x>",             // duplicate attribute
        "<x a='1' b='2' a='3'><test_record count='3'/></x>",
        "<x><test_record count='3' name='a<b'/></x>",            // raw '<' in a value
        "<x><test_record count='3' name=\"a\"b\"/></x>",
        "<x><test_record count='3'/>&undefined;</x>",             // undefined entity
        "<x><test_record count='3' name='&nbsp;'/></x>",
        "<x><test_record count='3'/>&amp</x>",                    // reference without ';'
        "<x><test_record count='3'/> & </x>",
        "<x><test_record count='3'/></x>trailing text",           // text after the root
        "<x><test_record count='3'/></x><y/>",                    // a second element
        "text<x><test_record count='3'/></x>",                     // text before the root
        "<?xml version='1.0'?><?xml version='1.0'?><x><test_record count='3'/></x>",
        " <?xml version='1.0'?><x><test_record count='3'/></x>",  // declaration not first
        "<x><test_record count='3'/></x><?xml version='1.0'?>",
        "<?xml version='2.0'?><x><test_record count='3'/></x>",
        "<?xml encoding='utf-8' version='1.0'?><x><test_record count='3'/></x>",
        "<?xml version='1.0' standalone='maybe'?><x><test_record count='3'/></x>",
        "<x><test_record count='3'/>]]></x>",                      // "]]>" in text
        "<x><!-- a -- b --><test_record count='3'/></x>",          // "--" in a comment
        "<x><test_record count='3'/><!-- open</x>",
        // A character XML cannot hold anywhere but inside a value.
        "<x><test\x01_record count='3'/></x>",                     // in an element name
        "<x><test_record co\x0Bunt='3'/></x>",                     // in an attribute name
        "<x><test_record count='3'\x0C name='a'/></x>",            // between attributes
        "<x><test_record count='3'/></x\x01>",                     // in an end tag
        "<x\xEF\xBF\xBE><test_record count='3'/></x>",             // U+FFFE in a name
        "\x01<x><test_record count='3'/></x>",                     // before the root
        "<x><test_record count='3'/></x>\x0B",                     // after the root
        "<x><!-- \x01 --><test_record count='3'/></x>",             // in a comment
        "<x><?pi \x0C?><test_record count='3'/></x>",               // in a processing instruction
        "<?xml version='1.0'\x01?><x><test_record count='3'/></x>", // in the declaration
        "<x><test_record count='3' name='&am\x01p;'/></x>",        // dropping it forges no reference
        "<x><test_record count='3' name='&#0;'/></x>",             // reference to U+0000
        "<x><test_record count='3' name='&#x1F;'/></x>",
        "<x><test_record count='3' name='&#xD800;'/></x>",         // to a surrogate
        "<x><test_record count='3' name='&#x110000;'/></x>",
        "<x><test_record count='3' name='&#;'/></x>",
        "<x><test_record count=3/></x>",                           // unquoted value
        "<x><test_record count/></x>",
        "<x><test_record count='3'name='a'/></x>",                 // no blank between
        "<x><test_record count='3'/></X>",                         // end tag mismatch
        "<x><test_record count='3'></x>",
        "<x><1a/><test_record count='3'/></x>",                    // name starting with a digit
        "<x><test_record count='3'/><?xml version='1.0'?></x>",    // "xml" as a PI target
        "<!DOCTYPE x [<!ENTITY e 'y'>]><x><test_record count='3' name='&e;'/></x>",
        "<x><![CDATA[ open <test_record count='3'/></x>",
        "<x><test_record count='3'/></x>\xEF\xBB\xBF",
        "",
        "   ",
        "<?xml version='1.0'?>",
    };
    for (const char* doc : bad) {
        TDO_TestRecord r;
        r.FCount = 7;
        EXPECT_FALSE(r.LoadFrom_String(QString::fromUtf8(doc))) << doc;
        EXPECT_FALSE(r.LoadFrom_Utf8(QByteArray(doc))) << doc;
        EXPECT_EQ(r.FCount, 7) << doc;
    }
    // Bytes that are not strict UTF-8: overlong forms, encoded surrogates, beyond U+10FFFF,
    // a cut sequence.
    for (const char* bytes : {"\xC0\xBC", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", "\xEF\xBF"}) {
        const QByteArray doc = QByteArray("<x><test_record count='3' name='") + bytes + "'/></x>";
        TDO_TestRecord r;
        EXPECT_FALSE(r.LoadFrom_Utf8(doc)) << QByteArray(bytes).toHex().constData();
        TMemoryStream s(doc);
        EXPECT_FALSE(r.LoadFrom_Stream(&s)) << QByteArray(bytes).toHex().constData();
    }
    // A lone surrogate in a text is no document either.
    TDO_TestRecord r;
    EXPECT_FALSE(r.LoadFrom_String(QStringLiteral("<x><test_record name='") + QChar(0xD800) + QStringLiteral("'/></x>")));
}

namespace {
// The bytes of a literal, NUL bytes inside it included.
template <size_t N>
QByteArray Bytes(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));
}
} // namespace

// Other writers leave the characters XML 1.0 cannot hold raw inside values, where ours drops
// them: such a document is read with them dropped from attribute values and element text
// (and sections), as our writer would have written it. The strict check still refuses it.
TEST(DOXBase, CharactersXmlCannotHoldAreReadAndDroppedInsideValues)
{
    struct Row {
        QByteArray doc;
        const char* name;
        const char* note;
    } rows[] = {
        {"<x><test_record name='Exam\x0BOne'/></x>", "ExamOne", "?"},
        {"<x><test_record name=\"\x01" "a\x0C\x1F\x08" "b\x7F\"/></x>", "ab\x7F", "?"},
        {Bytes("<x><test_record name='a\0b'/></x>"), "ab", "?"},
        {"<x><test_record name='\xEF\xBF\xBE" "a\xEF\xBF\xBF\xEF\xBF\xBD'/></x>", "a\xEF\xBF\xBD", "?"},
        {"<x><test_record><note>Bill\x0B Smith\x0C</note></test_record></x>", "", "Bill Smith"},
        {"<x>\x01<test_record name='n'>\x0B</test_record>\x0C</x>", "n", "?"},
        {"<x><test_record><note><![CDATA[a\x01<b>]]></note></test_record></x>", "", "a<b>"},
        {"<x><test_record><note>]]\x01&gt;]\x0B]></note></test_record></x>", "", "]]>]]>"},
        {"\xEF\xBB\xBF<?xml version='1.0'?><x><test_record name='\x02'/></x>", "", "?"},
    };
    for (const Row& row : rows) {
        const std::string trace = row.doc.toHex(' ').toStdString();
        EXPECT_FALSE(ZoltXml::IsWellFormed(row.doc.constData() + (row.doc.startsWith("\xEF\xBB\xBF") ? 3 : 0),
                                           size_t(row.doc.size()) - (row.doc.startsWith("\xEF\xBB\xBF") ? 3 : 0)))
            << trace;
        TDO_TestRecord fromBytes;
        ASSERT_TRUE(fromBytes.LoadFrom_Utf8(row.doc)) << trace;
        EXPECT_EQ(fromBytes.FName, QString::fromUtf8(row.name)) << trace;
        EXPECT_EQ(fromBytes.FNote, QString::fromUtf8(row.note)) << trace;
        TDO_TestRecord fromText;
        ASSERT_TRUE(fromText.LoadFrom_String(QString::fromUtf8(row.doc))) << trace;
        EXPECT_EQ(fromText.FName, fromBytes.FName) << trace;
        EXPECT_EQ(fromText.FNote, fromBytes.FNote) << trace;
        TMemoryStream s(row.doc);
        TDO_TestRecord fromStream;
        ASSERT_TRUE(fromStream.LoadFrom_Stream(&s)) << trace;
        EXPECT_EQ(fromStream.FName, fromBytes.FName) << trace;
        // Written again, it is what our writer makes of the raw value: the same value.
        TDO_TestRecord again;
        ASSERT_TRUE(again.LoadFrom_String(fromBytes.SaveTo_String())) << trace;
        EXPECT_EQ(again.FName, fromBytes.FName) << trace;
    }
    // Parsed in place, names stay where they lie in the bytes, whatever is dropped before
    // them (readers find an element by where its name stands).
    QByteArray bytes = Bytes("<x a='\x01\0\x0B'><y b='\x0C'>\x01t\x1F</y><filedata>QUJD</filedata></x>");
    const qsizetype at = bytes.indexOf("filedata");
    pugi::xml_document doc;
    ASSERT_TRUE(ZoltXml::ParseInPlace(bytes.data(), size_t(bytes.size()), doc));
    const pugi::xml_node data = ZoltXml::FindChildElement(doc.document_element(), "filedata");
    EXPECT_EQ(data.name(), bytes.constData() + at);
    EXPECT_STREQ(doc.document_element().attribute("a").value(), "");
    EXPECT_STREQ(doc.document_element().child("y").text().get(), "t");
    EXPECT_STREQ(data.text().get(), "QUJD");
}

// What XML 1.0 allows still loads, with references and sections read as their characters.
TEST(DOXBase, WellFormedVariantsLoad)
{
    struct Row {
        const char* doc;
        const char* name;
    } rows[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='no' ?>\n<!-- c --><?pi data?>\n"
         "<x><test_record name = 'a&lt;&gt;&amp;&apos;&quot;&#x41;&#66;' count='1'/></x>\n<!-- after -->\n",
         "a<>&'\"AB"},
        {"<x><test_record name=\"it's &#x1F600;\"/><![CDATA[ <not markup> ]]><?t ?></x>", "it's \U0001F600"},
        {"\xEF\xBB\xBF<x\n\t a='1'><test_record name='\xC3\xA9\xE2\x82\xAC'></test_record ></x >", "\u00e9\u20ac"},
        {"<x><y><test_record name='outer only'/></y><test_record name='z'/></x>", "z"},
        {"<x><test_record name='a]]b ]'>]] ] &gt;</test_record></x>", "a]]b ]"},
    };
    for (const Row& row : rows) {
        TDO_TestRecord r;
        ASSERT_TRUE(r.LoadFrom_Utf8(QByteArray(row.doc))) << row.doc;
        EXPECT_EQ(r.FName, QString::fromUtf8(row.name)) << row.doc;
        TDO_TestRecord s;
        EXPECT_TRUE(s.LoadFrom_String(QString::fromUtf8(row.doc))) << row.doc;
    }
}

// Writing drops what XML 1.0 cannot hold, from attributes and texts alike, and keeps the
// rest of the value: a NUL does not cut it short.
TEST(DOXBase, ForbiddenCharactersAreDroppedOnWriting)
{
    std::vector<QString> forbidden;
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            forbidden.push_back(QString(QChar(c)));
    forbidden.push_back(QString(QChar(0xFFFE)));
    forbidden.push_back(QString(QChar(0xFFFF)));
    forbidden.push_back(QString(QChar(0xDBFF)));
    forbidden.push_back(QString(QChar(0xDC00)));
    for (const QString& c : forbidden) {
        TDO_TestRecord r;
        r.FName = QStringLiteral("ab") + c + QStringLiteral("cd\t") + c;
        r.FNote = QStringLiteral("x") + c + QStringLiteral("y");
        const QString text = r.SaveTo_String();
        TDO_TestRecord back;
        ASSERT_TRUE(back.LoadFrom_String(text)) << int(c.at(0).unicode());
        EXPECT_EQ(back.FName, QStringLiteral("abcd\t")) << int(c.at(0).unicode());
        EXPECT_EQ(back.FNote, QStringLiteral("xy")) << int(c.at(0).unicode());
    }
    TDO_TestRecord r;
    r.FName = QString::fromUtf16(u"ab\0cd", 5);
    EXPECT_TRUE(r.SaveTo_String().contains(QStringLiteral("name=\"abcd\""))) << r.SaveTo_String().toStdString();
    // Characters beyond the basic plane are written whole.
    r.FName = QStringLiteral("\U0001F600\uFFFD");
    TDO_TestRecord back;
    ASSERT_TRUE(back.LoadFrom_String(r.SaveTo_String()));
    EXPECT_EQ(back.FName, r.FName);
}

// A value that begins with U+FEFF keeps it (a byte-order mark in front of the document
// itself is still ignored).
TEST(DOXBase, LeadingFeffOfAValueIsKept)
{
    for (int marks : {1, 2, 3}) {
        const QString feff(marks, QChar(0xFEFF));
        TDO_TestRecord r;
        r.FName = feff + QStringLiteral("name") + feff;
        r.FNote = feff + QStringLiteral("note");
        r.FChild->FText = feff;
        TDO_TestRecord back;
        ASSERT_TRUE(back.LoadFrom_String(r.SaveTo_String())) << marks;
        EXPECT_EQ(back.FName, r.FName) << marks;
        EXPECT_EQ(back.FNote, r.FNote) << marks;
        EXPECT_EQ(back.FChild->FText, r.FChild->FText) << marks;
        TMemoryStream s;
        ASSERT_TRUE(r.SaveTo_Stream(&s));
        s.SetPosition(0);
        TDO_TestRecord fromBytes;
        ASSERT_TRUE(fromBytes.LoadFrom_Stream(&s)) << marks;
        EXPECT_EQ(fromBytes.FName, r.FName) << marks;
        EXPECT_EQ(fromBytes.FNote, r.FNote) << marks;
    }

    TDO_TestRecord r;
    r.FName = QStringLiteral("\uFEFFname");
    r.FNote = QStringLiteral("\uFEFFnote");
    r.FChild->FText = QStringLiteral("\uFEFF");
    const QString text = r.SaveTo_String();
    ASSERT_TRUE(text.startsWith(QChar(0xFEFF)));
    TDO_TestRecord back;
    ASSERT_TRUE(back.LoadFrom_String(text));
    EXPECT_EQ(back.FName, r.FName);
    EXPECT_EQ(back.FNote, r.FNote);
    EXPECT_EQ(back.FChild->FText, r.FChild->FText);
    TMemoryStream s;
    ASSERT_TRUE(r.SaveTo_Stream(&s));
    s.SetPosition(0);
    TDO_TestRecord fromBytes;
    ASSERT_TRUE(fromBytes.LoadFrom_Stream(&s));
    EXPECT_EQ(fromBytes.FName, r.FName);
}

// XML reads a raw CR in text as LF: inside element text a CR is written as a reference,
// as in attribute values, and reads back as it was; tab and LF stay raw in text.
TEST(DOXBase, CarriageReturnInTextIsWrittenAsAReference)
{
    TDO_TestRecord r;
    r.FNote = QStringLiteral("line 1\rline 2\r\nline 3\n\tend");
    r.FChild->FText = QStringLiteral("\r\r");     // blanks and controls at the ends are trimmed
    const QString text = r.SaveTo_String();
    EXPECT_TRUE(text.contains(QStringLiteral("<note>line 1&#13;line 2&#13;\nline 3\n\tend</note>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<text/>"))) << text.toStdString();
    TDO_TestRecord back;
    ASSERT_TRUE(back.LoadFrom_String(text));
    EXPECT_EQ(back.FNote, r.FNote);
    EXPECT_EQ(back.FChild->FText, QString());
    // A raw CR another writer left in text still reads as XML says: as a line end.
    ASSERT_TRUE(back.LoadFrom_Utf8("<x><test_record><note>a\rb\r\nc</note></test_record></x>"));
    EXPECT_EQ(back.FNote, QStringLiteral("a\nb\nc"));
}

// Deep nesting neither exhausts the stack nor grows the pretty form faster than the
// document: indentation stops growing at some depth.
TEST(DOXBase, PrettyFormatOfDeepNestingIsLinear)
{
    for (int depth : {30000, 60000}) {
        QString doc;
        doc.reserve(depth * 8);
        for (int i = 0; i < depth; ++i)
            doc += QStringLiteral("<a>");
        doc += QStringLiteral("t");
        for (int i = 0; i < depth; ++i)
            doc += QStringLiteral("</a>");
        const QString pretty = TDOX_Base::XmlToPrettyFormat(doc);
        ASSERT_FALSE(pretty.isEmpty()) << depth;
        EXPECT_LT(pretty.size(), qsizetype(depth) * 300) << depth;   // quadratic would be ~depth * depth
        EXPECT_TRUE(pretty.endsWith(QStringLiteral("</a>\r\n</a>"))) << depth;
        // The records' own reader takes such a document too (and finds no record in it).
        TDO_TestRecord r;
        EXPECT_FALSE(r.LoadFrom_String(doc));
        EXPECT_TRUE(r.LoadFrom_String(QStringLiteral("<x>") + doc + QStringLiteral("<test_record/></x>")));
    }
    // The shallow levels are indented by two blanks per level as before.
    EXPECT_EQ(TDOX_Base::XmlToPrettyFormat(QStringLiteral("<a><b><c>t</c><d/></b></a>")),
              QStringLiteral("<a>\r\n  <b>\r\n    <c>t</c>\r\n    <d/>\r\n  </b>\r\n</a>"));
}

// An element read where it lies gives what the document model gives for it: its name, its
// text (first run of text or CDATA, references resolved, line ends made LF, blank runs left
// out), each attribute (references resolved, tab, LF and CR as blanks), its children found
// by name. The typed reads of both views agree too.
TEST(DOXBase, IndexedElementsGiveWhatTheModelGives)
{
    const char* const documents[] = {
        "<r a=\"1\" b='two' c=\"t&#9;a\tb\nc\rd\r\ne\" d=\"&lt;&gt;&amp;&apos;&quot;&#xE9;&#233;&#x1F600;\">text</r>",
        "<r>a\rb\r\nc\n\rd</r>",
        "<r>  <x/>  after</r>",
        "<r> \n\t </r>",
        "<r><![CDATA[ raw <&> \r\n ]]>tail</r>",
        "<r>first<!-- c -->second</r>",
        "<r><?pi x?>after pi</r>",
        "<r>&#65;&amp;B<x>in</x>C</r>",
        "<r><x n=\"1\"/><y/><x n=\"2\"><x n=\"3\"/></x><z>&#13;</z></r>",
        "<r a=\"\" b=\"   \" c=\"2020/03/05 - 9:04:07 PM\" d=\"2147483648\" e=\"-12\" f=\"True\"/>",
        "<r>\xEF\xBB\xBF lead</r>",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        ZoltXml::TDocumentIndex index;
        ASSERT_EQ(ZoltXml::CheckDocument(text, std::strlen(text), index), ZoltXml::TDocumentCheck::WellFormed);
        ASSERT_TRUE(index.Complete);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text));
        const TXmlIndexedDocument indexed{text, std::strlen(text), &index};

        // The elements in document order, on both sides.
        std::vector<pugi::xml_node> nodes;
        for (pugi::xml_node n = doc.document_element(); n;) {
            if (n.type() == pugi::node_element)
                nodes.push_back(n);
            pugi::xml_node next = n.first_child();
            for (pugi::xml_node up = n; !next && up; up = up.parent())
                next = up.next_sibling();
            n = next;
        }
        ASSERT_EQ(nodes.size(), index.Elements.size());
        auto indexOf = [&](const pugi::xml_node& n) {
            return n ? quint32(std::find(nodes.begin(), nodes.end(), n) - nodes.begin()) : quint32(999);
        };
        for (quint32 i = 0; i < nodes.size(); ++i) {
            const TXmlElement e(&indexed, i);
            const pugi::xml_node n = nodes[i];
            EXPECT_EQ(std::string(e.Name()), n.name());
            std::string storage;
            EXPECT_EQ(std::string(e.Text(storage)), n.text().get());
            const TXmlElementAttributes attributes(e);
            const TXmlAttributeView view(n);
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                std::string_view v;
                ASSERT_TRUE(attributes.Value(a.name(), v)) << a.name();
                EXPECT_EQ(std::string(v), a.value()) << a.name();
                EXPECT_EQ(attributes.String(a.name(), QStringLiteral("?")), view.String(a.name(), QStringLiteral("?")));
                EXPECT_EQ(attributes.Integer(a.name(), 7), view.Integer(a.name(), 7));
                EXPECT_EQ(attributes.Boolean(a.name(), true), view.Boolean(a.name(), true));
                EXPECT_EQ(attributes.DateTime(a.name(), 1.5), view.DateTime(a.name(), 1.5));
            }
            std::string_view none;
            EXPECT_FALSE(attributes.Value("absent", none));
            for (const char* child : {"x", "y", "z", "absent"}) {
                const TXmlElement c = e.FirstChild(child);
                EXPECT_EQ(c ? c.Element() : 999u, indexOf(n.child(child))) << child;
                if (c) {
                    EXPECT_EQ(c.NextSibling(child) ? c.NextSibling(child).Element() : 999u,
                              indexOf(n.child(child).next_sibling(child))) << child;
                }
            }
        }
    }
}
