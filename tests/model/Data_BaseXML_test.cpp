// The enciphered document envelope: plain and enciphered forms, the refused unkeyed loads,
// bulk data and colours.
#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_SaveFileStream.h"
#include "model/Data_BaseXML.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

// A small record with a text, a colour and bulk data.
class TDO_EnvelopeProbe : public TDOX_BaseCorvantis {
public:
    // FData has to exist before the body runs, because ResetProbe dereferences it.
    TDO_EnvelopeProbe() : TDOX_BaseCorvantis(QStringLiteral("probe")), FData(std::make_unique<TMemoryStream>()) { ResetProbe(); }
    void Initialize() override
    {
        TDOX_BaseCorvantis::Initialize();
        ResetProbe();
    }
    // Name and brand become attributes and the bytes a child element. The plain-form test compares
    // whole documents, so changing this order or these names changes its expected text.
    void WriteToNode(PXMLNode node) const override
    {
        Attribute_Write_AsString(node, QStringLiteral("name"), FName);
        Attribute_Write_AsAlphaColor(node, QStringLiteral("brand"), FBrand);
        ChildNode_Write_AsBinary(node, QStringLiteral("data"), FData.get());
    }
    // A missing name reads as empty and a missing brand as opaque black, the same defaults
    // ResetProbe sets. The result of the binary read is dropped here, so the failed load that
    // BinaryData expects for corrupt Base64 has to be signalled in some other way than this return
    // value.
    void ReadFromNode(PXMLNode node) override
    {
        TDOX_BaseCorvantis::ReadFromNode(node);
        FName = Attribute_Read_AsString(node, QStringLiteral("name"), QString());
        FBrand = Attribute_Read_AsAlphaColor(node, QStringLiteral("brand"), 0xFF000000u);
        PXMLNode found;
        ChildNode_Read_AsBinary(node, QStringLiteral("data"), FData.get(), found);
    }

    QString FName;
    TAlphaColor FBrand = 0;
    std::unique_ptr<TMemoryStream> FData;

private:
    // Empties the stream but keeps the object, so FData stays non-null for the life of the record.
    void ResetProbe()
    {
        FName.clear();
        FBrand = 0xFF000000u;
        FData->Clear();
    }
};

// The start codes are read from the installation settings at the time of the call, so the tests
// hold no copy of them.
QString ConfigCode() { return TInstallationSettings::Instance().ConfigStartCode; }
QString ExchangeCode() { return TInstallationSettings::Instance().ExchangeStartCode; }

// The name holds non-ASCII letters and characters that XML must escape. The data starts with a
// zero byte, so its length of 10 (three control bytes and the seven of " binary") is given
// explicitly; without it the array would end up empty.
std::unique_ptr<TDO_EnvelopeProbe> Sample()
{
    auto r = std::make_unique<TDO_EnvelopeProbe>();
    r->FName = QStringLiteral("Ünïcode & <tags>");
    r->FBrand = 0xFFE1AF00u;
    r->FData->Write(QByteArray("\x00\x01\x02 binary", 10));
    return r;
}

// Uses EXPECT and not ASSERT, since a fatal assertion returns without a value and will not compile
// in a function that returns one. After a failed save the caller still gets whatever bytes were
// written.
QByteArray Save(const TDO_EnvelopeProbe& r, const QString& startCode)
{
    TMemoryStream s;
    EXPECT_TRUE(r.SaveTo_Stream(&s, startCode));
    return s.Data();
}

// Wraps the bytes in a fresh stream for every call, so the position left by one load cannot affect
// the next.
bool Load(TDO_EnvelopeProbe& r, const QByteArray& bytes, const QString& startCode)
{
    TMemoryStream s(bytes);
    return r.LoadFrom_Stream(&s, startCode);
}

// The position check matters as well as the bytes: a load has to leave the data rewound, ready to
// be read from its start.
void ExpectSample(const TDO_EnvelopeProbe& r)
{
    EXPECT_EQ(r.FName, QStringLiteral("Ünïcode & <tags>"));
    EXPECT_EQ(r.FBrand, 0xFFE1AF00u);
    EXPECT_EQ(r.FData->Data(), QByteArray("\x00\x01\x02 binary", 10));
    EXPECT_EQ(r.FData->Position(), 0);
}

} // namespace

TEST(Envelope, PlainFormIsTheFlatDocumentUnderTovra)
{
    const auto r = Sample();
    const QByteArray plain = Save(*r, QString());
    // The literal is split after \xAF because a hex escape takes in all hex digits that follow,
    // and the "c" of "code" is one. The ten data bytes become the 16 Base64 characters ending in
    // "==".
    EXPECT_EQ(plain, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
                                "<Tovra><probe name=\"\xC3\x9Cn\xC3\xAF" "code &amp; &lt;tags&gt;\" brand=\"FFE1AF00\">"
                                "<data>AAECIGJpbmFyeQ==</data></probe></Tovra>"));
    EXPECT_EQ(r->SaveTo_String(QString()).toUtf8(), plain);

    TDO_EnvelopeProbe back;
    EXPECT_TRUE(Load(back, plain, QString()));
    ExpectSample(back);
    // A document without the "TVC1" mark is refused under a known code and not read as plain, and
    // the record keeps its empty name.
    TDO_EnvelopeProbe keyed;
    EXPECT_FALSE(Load(keyed, plain, ConfigCode()));      // "TVC1" missing
    EXPECT_TRUE(keyed.FName.isEmpty());
    // A code that is not in the table is the plain form in both directions.
    EXPECT_EQ(Save(*r, QStringLiteral("NOT-A-CODE")), plain);
    TDO_EnvelopeProbe unknown;
    EXPECT_TRUE(Load(unknown, plain, QStringLiteral("NOT-A-CODE")));
    ExpectSample(unknown);
}

TEST(Envelope, EncipheredFormAndWrongKeys)
{
    const auto r = Sample();
    const QByteArray a = Save(*r, ConfigCode());
    const QByteArray b = Save(*r, ConfigCode());
    ASSERT_EQ(a.left(4), QByteArray("TVC1"));
    EXPECT_NE(a, b);   // a new IV every save

    TDO_EnvelopeProbe back;
    EXPECT_TRUE(Load(back, a, ConfigCode()));
    ExpectSample(back);
    // The code is matched without regard to case or a leading blank. This uses the second save, so
    // both differing byte strings are shown to load.
    TDO_EnvelopeProbe lower;
    EXPECT_TRUE(Load(lower, b, QStringLiteral(" ") + ConfigCode().toLower()));
    ExpectSample(lower);

    struct Case { const char* name; QByteArray bytes; QString code; };
    // The rows all start from the same good bytes, so a failure comes from the one thing changed.
    // An unknown code means the plain form, so that row tries to read enciphered bytes as a
    // document. Dropping 1 byte leaves a broken block, while dropping 16 leaves whole blocks with
    // the end missing, which a check on length alone would let through.
    const Case failing[] = {
        {"no start code", a, QString()},
        {"another valid start code", a, ExchangeCode()},
        {"unknown start code", a, QStringLiteral("NOPE")},
        {"cut inside the header", a.left(20), ConfigCode()},
        {"cut inside a block", a.left(a.size() - 1), ConfigCode()},
        {"one block short", a.left(a.size() - 16), ConfigCode()},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        // A new record for each row, so nothing loaded earlier can hide a failure.
        TDO_EnvelopeProbe r2;
        EXPECT_FALSE(Load(r2, c.bytes, c.code));
    }
    TDO_EnvelopeProbe none;
    // A null stream is reported as false in both directions.
    EXPECT_FALSE(none.LoadFrom_Stream(nullptr, ConfigCode()));
    EXPECT_FALSE(r->SaveTo_Stream(nullptr, ConfigCode()));

    // The text form under a start code is reversible.
    const QString text = r->SaveTo_String(ExchangeCode());
    EXPECT_FALSE(text.contains(QLatin1String("Tovra")));
    TDO_EnvelopeProbe fromText;
    EXPECT_TRUE(fromText.LoadFrom_String(text, ExchangeCode()));
    ExpectSample(fromText);
    TDO_EnvelopeProbe wrongText;
    EXPECT_FALSE(wrongText.LoadFrom_String(text, ConfigCode()));
}

TEST(Envelope, LoadsWithoutStartCodeAreRefused)
{
    const auto r = Sample();
    const QString plain = r->SaveTo_String(QString());
    // The stream and the file both hold a good plain document, so the refusals below come from the
    // missing start code and not from the content.
    TMemoryStream s(plain.toUtf8());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.xml"));
    ASSERT_TRUE(r->SaveTo_File(file, QString()));
    TDO_EnvelopeProbe target;
    TDOX_Base& asBase = target;   // also through the base class
    // The lambdas have different types, so std::function gives the list one element type. The
    // qualified call names the overload of TDOX_BaseCorvantis directly; the other two go through
    // the base reference.
    for (const std::function<void()>& call : std::initializer_list<std::function<void()>>{
             [&] { target.TDOX_BaseCorvantis::LoadFrom_String(plain); },
             [&] { asBase.LoadFrom_Stream(&s); },
             [&] { asBase.LoadFrom_File(file); }}) {
        try {
            call();
            // Reached when the call returns normally, which would mean the load was accepted.
            ADD_FAILURE() << "no exception";
        } catch (const EZoltError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unsupported - We always want to Cypher"));
        }
    }
    // The refusal comes before anything is read into the record.
    EXPECT_TRUE(target.FName.isEmpty());
}

TEST(Envelope, RootNameIsNotLookedAtAndPositionsMatter)
{
    TDO_EnvelopeProbe r;
    // The root may have any name, and the unknown element before the record is skipped.
    EXPECT_TRUE(r.LoadFrom_String(QStringLiteral("<Other><x/><probe name=\"n\"/></Other>"), QString()));
    EXPECT_EQ(r.FName, QStringLiteral("n"));
    // The record must be a direct child of the root; one level deeper it is not found. The next
    // case shows that its name is case-sensitive.
    EXPECT_FALSE(r.LoadFrom_String(QStringLiteral("<Tovra><Tovra><probe name=\"n\"/></Tovra></Tovra>"), QString()));
    EXPECT_FALSE(r.LoadFrom_String(QStringLiteral("<Tovra><Probe/></Tovra>"), QString()));
    EXPECT_FALSE(r.LoadFrom_String(QStringLiteral("not xml"), QString()));

    // Unkeyed stream loads read the stream's size from its position: one not at its start fails.
    const QByteArray plain = Save(*Sample(), QString());
    TMemoryStream s(plain);
    s.SetPosition(3);
    EXPECT_FALSE(r.LoadFrom_Stream(&s, QString()));
    // Keyed loads decipher from the start whatever the position.
    TMemoryStream e(Save(*Sample(), ExchangeCode()));
    e.SetPosition(e.Size());
    EXPECT_TRUE(r.LoadFrom_Stream(&e, ExchangeCode()));
    // Saves append at the stream's position.
    TMemoryStream out(QByteArray("HEAD"));
    // Position 4 is the end of "HEAD", so the saved document follows it and overwrites nothing.
    out.SetPosition(4);
    ASSERT_TRUE(Sample()->SaveTo_Stream(&out, QString()));
    EXPECT_EQ(out.Data(), QByteArray("HEAD") + plain);
    // Bytes that are not UTF-8 fail the load.
    EXPECT_FALSE(Load(r, QByteArray("<Tovra><probe name=\"\xFF\"/></Tovra>"), QString()));
}

TEST(Envelope, FilesUnderAStartCode)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new/folders/config.dat"));
    const auto r = Sample();
    // Neither "new" nor "folders" exists yet, so the save has to create both.
    ASSERT_TRUE(r->SaveTo_File(file, ConfigCode()));
    EXPECT_TRUE(TquilCryptoFileTool::IsValid(file));
    TDO_EnvelopeProbe back;
    EXPECT_TRUE(back.LoadFrom_File(file, ConfigCode()));
    ExpectSample(back);
    TDO_EnvelopeProbe plainLoad;
    EXPECT_FALSE(plainLoad.LoadFrom_File(file, QString()));   // how the configuration tells the forms apart
    EXPECT_FALSE(plainLoad.LoadFrom_File(dir.filePath(QStringLiteral("missing")), ConfigCode()));

    // Saving again replaces the file whole.
    r->FData->Clear();
    // A plain save over an enciphered file. The emptied data must also come back as an empty
    // stream.
    ASSERT_TRUE(r->SaveTo_File(file, QString()));
    TDO_EnvelopeProbe again;
    EXPECT_TRUE(again.LoadFrom_File(file, QString()));
    EXPECT_EQ(again.FData->Size(), 0);
    // A folder that cannot be made fails without writing.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(r->SaveTo_File(blocker + QStringLiteral("/x.dat"), ConfigCode()));
}

// An enveloped record saved to a file is owner-only, in owner-only folders of its save's
// making, and what an interrupted save of the file left beside it goes; nothing else does.
TEST(Envelope, SavedFilesAreOwnerOnlyAndLeaveNoTemporaries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made/config.dat"));
    const auto r = Sample();
    // With mask 022 the usual creation modes would give 0644 and 0755, so finding 0600 and 0700
    // below shows that the save narrows them itself. The mask belongs to the whole process, so it
    // is put back before an assertion can leave the test.
    const mode_t oldMask = ::umask(022);
    const bool saved = r->SaveTo_File(path, ConfigCode());
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("made"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Two neighbours of the saved file: one with the name a save gives its temporary, which must
    // go, and one that merely looks related, which must stay.
    for (const QString& name : {TSaveFileStream::TemporaryNameFor(QStringLiteral("config.dat")), QStringLiteral("config.dat.backup")}) {
        QFile f(dir.filePath(QStringLiteral("made/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("TVC1 a copy");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ASSERT_TRUE(r->SaveTo_File(path, QString()));
    // Hidden files are listed too, or a leftover whose name starts with a dot would go unnoticed.
    // Sorting by name makes the comparison independent of directory order.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("made"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("config.dat"), QStringLiteral("config.dat.backup")}));
}

TEST(Envelope, BinaryData)
{
    pugi::xml_document doc;
    PXMLNode node = doc.append_child("n");
    // The values 0 to 199 cover zero bytes and bytes above 127. As Base64 they take 268
    // characters, which is three full lines of 76 and one of 40.
    QByteArray big(200, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i);
    TMemoryStream value(big);
    value.SetPosition(value.Size());   // at its end: still all of it is written
    PXMLNode child = TDOX_BaseCorvantis::ChildNode_Write_AsBinary(node, QStringLiteral("bin"), &value);
    ASSERT_TRUE(child);
    EXPECT_EQ(value.Position(), 200);
    const QByteArray text(child.text().get());
    EXPECT_EQ(text, Zolt::Base64Lines(big));
    EXPECT_TRUE(text.contains('\n'));   // lines of 76 characters

    TMemoryStream empty;
    PXMLNode found;
    EXPECT_TRUE(TDOX_BaseCorvantis::ChildNode_Read_AsBinary(node, QStringLiteral("bin"), &empty, found));
    EXPECT_EQ(found, child);
    EXPECT_EQ(empty.Data(), big);
    EXPECT_EQ(empty.Position(), 0);

    // Decoded bytes go in at the stream's position; then the position is 0.
    TMemoryStream held(QByteArray("xyz"));
    // Writing from position 1 keeps "x" and overwrites "yz", giving 201 bytes in all.
    held.SetPosition(1);
    EXPECT_TRUE(TDOX_BaseCorvantis::ChildNode_Read_AsBinary(node, QStringLiteral("bin"), &held));
    EXPECT_EQ(held.Data(), QByteArray("x") + big);
    EXPECT_EQ(held.Position(), 0);

    // A missing child also resets the node handed back, which still held the child found earlier.
    EXPECT_FALSE(TDOX_BaseCorvantis::ChildNode_Read_AsBinary(node, QStringLiteral("other"), &empty, found));
    EXPECT_FALSE(found);
    // A null stream or a null node gives false, or a null node when writing.
    EXPECT_FALSE(TDOX_BaseCorvantis::ChildNode_Read_AsBinary(node, QStringLiteral("bin"), nullptr));
    EXPECT_FALSE(TDOX_BaseCorvantis::ChildNode_Read_AsBinary(PXMLNode(), QStringLiteral("bin"), &empty));
    EXPECT_FALSE(TDOX_BaseCorvantis::ChildNode_Write_AsBinary(PXMLNode(), QStringLiteral("bin"), &value));

    // Corrupt Base64 fails the record's load instead of giving wrong bytes.
    TDO_EnvelopeProbe r;
    // Padding in the middle of a group is not valid Base64. An empty element, by contrast, is
    // valid and means no bytes.
    EXPECT_FALSE(r.LoadFrom_String(QStringLiteral("<Tovra><probe name=\"a\"><data>AA=A</data></probe></Tovra>"), QString()));
    TDO_EnvelopeProbe emptyData;
    EXPECT_TRUE(emptyData.LoadFrom_String(QStringLiteral("<Tovra><probe><data/></probe></Tovra>"), QString()));
    EXPECT_EQ(emptyData.FData->Size(), 0);
}

TEST(Envelope, Colours)
{
    pugi::xml_document doc;
    PXMLNode node = doc.append_child("n");
    TDOX_BaseCorvantis::Attribute_Write_AsAlphaColor(node, QStringLiteral("a"), 0xFFE1AF00u);
    EXPECT_STREQ(node.attribute("a").value(), "FFE1AF00");
    // A leading "#" and lower-case digits are accepted. In the next value the eight-digit run is
    // found inside other text, and stray hex letters such as the "e" of "the" are passed over.
    // Seven digits are too few, so the default is returned.
    node.append_attribute("b") = "#ffe1af00";
    node.append_attribute("c") = "the colour 80112233 it is";
    node.append_attribute("d") = "FFE1AF0";
    struct Case { const char* attr; TAlphaColor expected; };
    // The default differs from every stored colour, so a fallback cannot be mistaken for a value
    // that was read.
    for (const Case c : {Case{"a", 0xFFE1AF00u}, Case{"b", 0xFFE1AF00u}, Case{"c", 0x80112233u},
                         Case{"d", 0x12345678u}, Case{"absent", 0x12345678u}}) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(TDOX_BaseCorvantis::Attribute_Read_AsAlphaColor(node, QString::fromLatin1(c.attr), 0x12345678u), c.expected);
    }
    EXPECT_EQ(TDOX_BaseCorvantis::Attribute_Read_AsAlphaColor(PXMLNode(), QStringLiteral("a"), 7u), 7u);

    // TColor keeps red in its lowest byte while the text puts red first, so 0x030201 is written as
    // "010203". Alpha colours are written in the order of their hex digits, without such a swap.
    const TColor rgb = 0x030201u;   // red 1, green 2, blue 3
    TDOX_BaseCorvantis::Attribute_Write_AsColor(node, QStringLiteral("rgb"), rgb);
    EXPECT_STREQ(node.attribute("rgb").value(), "010203");
    EXPECT_EQ(TDOX_BaseCorvantis::Attribute_Read_AsColor(node, QStringLiteral("rgb"), 0u), rgb);

    PXMLNode child = TDOX_BaseCorvantis::ChildNode_Write_AsAlphaColor(node, QStringLiteral("ac"), 0x01020304u);
    // Leading zeros are kept, so the text has eight digits even for small values.
    EXPECT_STREQ(child.text().get(), "01020304");
    PXMLNode found;
    EXPECT_EQ(TDOX_BaseCorvantis::ChildNode_Read_AsAlphaColor(node, QStringLiteral("ac"), 0u, found), 0x01020304u);
    EXPECT_EQ(found, child);
    EXPECT_EQ(TDOX_BaseCorvantis::ChildNode_Read_AsAlphaColor(node, QStringLiteral("none"), 9u, found), 9u);
    EXPECT_FALSE(found);
    TDOX_BaseCorvantis::ChildNode_Write_AsColor(node, QStringLiteral("c6"), rgb);
    EXPECT_EQ(TDOX_BaseCorvantis::ChildNode_Read_AsColor(node, QStringLiteral("c6"), 0u), rgb);
    // Of "01020304" the part "010203" is read as red 1, green 2, blue 3, and the final "04" is
    // ignored.
    EXPECT_EQ(TDOX_BaseCorvantis::ChildNode_Read_AsColor(node, QStringLiteral("ac"), 5u), TColor(0x030201u));  // leftmost six digits
}
