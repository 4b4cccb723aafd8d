// The enciphered document envelope: root element "Tovra", flat text without BOM, and the
// start-code cipher between the document and its bytes.
#include "model/Data_BaseXML.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

const char* const kRootName = "Tovra";

[[noreturn]] void RefuseUnciphered()
{
    throw EZoltError(QStringLiteral("Unsupported - We always want to Cypher"));
}

using ZoltXml::FindChildElement;

// The plain document as UTF-8 bytes, written straight from the record; empty when it
// cannot be built. Exceptions of the record's writing pass on.
QByteArray DocumentBytes(const TDOX_BaseCorvantis& record)
{
    if (record.NodeName().isEmpty())
        return QByteArray();
    TXmlWriter out;
    out.Declaration();
    out.Open(kRootName);
    record.WriteToXml(out);
    out.Close();
    return out.Take();
}

// The record read from a document's text, as the base reads its plain documents (the root's
// name is not looked at).
bool ReadDocument(TDOX_BaseCorvantis& record, const QString& text)
{
    return record.TDOX_Base::LoadFrom_String(text);
}

// Two views of one buffer for deciphering in place: the reader hands out the enciphered
// bytes, the writer lays the plain bytes over those already read. Plain data never runs
// ahead of what was read (the header comes first, every block yields at most itself); a
// write that would is refused, and the load fails rather than read what it overwrote.
class TInPlaceReader : public TStream {
public:
    TInPlaceReader(const char* data, qint64 size) : FData(data), FSize(size) {}
    qint64 Position() const override { return FPos; }
    void SetPosition(qint64 pos) override { FPos = std::clamp<qint64>(pos, 0, FSize); }
    qint64 Size() const override { return FSize; }
    void SetSize(qint64) override { throw EZoltError(QStringLiteral("Read-only stream")); }
    qint64 Read(char* buffer, qint64 count) override
    {
        const qint64 n = std::clamp<qint64>(count, 0, FSize - FPos);
        std::memcpy(buffer, FData + FPos, size_t(n));
        FPos += n;
        return n;
    }
    void Write(const char*, qint64) override { throw EZoltError(QStringLiteral("Read-only stream")); }

private:
    const char* FData;
    qint64 FSize;
    qint64 FPos = 0;
};

class TInPlaceWriter : public TStream {
public:
    TInPlaceWriter(char* data, const TInPlaceReader& reader) : FData(data), FReader(reader) {}
    qint64 Position() const override { return FPos; }
    void SetPosition(qint64 pos) override { FPos = std::clamp<qint64>(pos, 0, FSize); }
    qint64 Size() const override { return FSize; }
    void SetSize(qint64 size) override
    {
        if (size < 0 || size > FSize)
            throw EZoltError(QStringLiteral("Stream write error"));
        FSize = size;
        FPos = std::min(FPos, FSize);
    }
    qint64 Read(char*, qint64) override { return 0; }
    void Write(const char* buffer, qint64 count) override
    {
        if (count < 0 || FPos + count > FReader.Position())
            throw EZoltError(QStringLiteral("Stream write error"));
        std::memmove(FData + FPos, buffer, size_t(count));
        FPos += count;
        FSize = std::max(FSize, FPos);
    }

private:
    char* FData;
    const TInPlaceReader& FReader;
    qint64 FSize = 0;
    qint64 FPos = 0;
};

} // namespace

QString TDOX_BaseCorvantis::SaveTo_String(const QString& startCode) const
{
    try {
        const QString text = QString::fromUtf8(DocumentBytes(*this));
        if (text.isEmpty() || startCode.isEmpty())
            return text;
        return TquilCryptoTool::EncryptString(text, startCode);
    } catch (...) {
        return QString();
    }
}

bool TDOX_BaseCorvantis::SaveTo_Stream(TStream* s, const QString& startCode) const
{
    if (!s)
        return false;
    try {
        TMemoryStream bytes(DocumentBytes(*this));
        if (bytes.Size() == 0)
            return false;
        if (startCode.isEmpty()) {
            s->Write(bytes.Data());
            return true;
        }
        return TquilCryptoStreamTool::Encrypt(&bytes, s, startCode);
    } catch (...) {
        return false;
    }
}

bool TDOX_BaseCorvantis::SaveTo_File(const QString& fqFilename, const QString& startCode) const
{
    try {
        if (fqFilename.isEmpty())
            return false;
        if (!TSaveFileStream::MakeFolders(QFileInfo(fqFilename).absolutePath()))
            return false;
        TMemoryStream bytes;
        if (!SaveTo_Stream(&bytes, startCode))
            return false;
        // Written beside the file and renamed over it: a failed save leaves the old file whole.
        // Owner-only, as the configuration; what an interrupted save left beside it goes first.
        TSaveFileStream::RemoveStaleTemporaries(fqFilename);
        return TSaveFileStream::WriteWholeFile(fqFilename, bytes.Data(), TSaveFileStream::kOwnerOnly);
    } catch (...) {
        return false;
    }
}

bool TDOX_BaseCorvantis::LoadFrom_String(const QString&)
{
    RefuseUnciphered();
}

bool TDOX_BaseCorvantis::LoadFrom_Stream(TStream*)
{
    RefuseUnciphered();
}

bool TDOX_BaseCorvantis::LoadFrom_File(const QString&)
{
    RefuseUnciphered();
}

bool TDOX_BaseCorvantis::LoadFrom_String(const QString& str, const QString& startCode)
{
    try {
        return ReadDocument(*this, TquilCryptoTool::DecryptString(str, startCode));
    } catch (...) {
        return false;
    }
}

bool TDOX_BaseCorvantis::LoadFrom_Stream(TStream* s, const QString& startCode)
{
    if (!s)
        return false;
    try {
        // A cipher reads its stream from the start; plain text is read from the position,
        // and a stream not at its start then runs short, which throws.
        const qint64 size = s->Size();
        TMemoryStream plain;
        if (!startCode.isEmpty()) {
            s->SetPosition(0);
            qint64 held = 0;
            if (!s->RemainingBytes(held) || held != size) {
                // Any other stream (a file) is read whole first and deciphered in place.
                QByteArray bytes;
                if (size > 0) {
                    TMemoryStream copy;
                    copy.CopyFrom(*s, size);
                    bytes = copy.Data();
                }
                return LoadFrom_Bytes(bytes, startCode);
            }
            // A stream in memory is deciphered straight into the plain bytes.
            if (!TquilCryptoStreamTool::Decrypt(s, &plain, startCode))
                return false;
        } else if (size > 0) {
            // Plain bytes in memory are read where they lie.
            qint64 held = 0;
            const char* data = s->RemainingBytes(held);
            if (data && held >= size) {
                s->SetPosition(s->Position() + size);
                return ZoltXml::ReadRecord(data, size_t(size), *this);
            }
            plain.CopyFrom(*s, size);
        }
        QByteArray bytes = plain.Data();
        plain.SetData(QByteArray());
        return LoadFrom_Bytes(bytes, QString());
    } catch (...) {
        return false;
    }
}

bool TDOX_BaseCorvantis::LoadFrom_Bytes(QByteArray& bytes, const QString& startCode)
{
    // Declared before the document, which points into it, so that it outlives it.
    QByteArray buffer = std::move(bytes);
    bytes = QByteArray();
    try {
        char* data = buffer.data();
        qint64 size = buffer.size();
        if (!startCode.isEmpty()) {
            TInPlaceReader in(data, size);
            TInPlaceWriter out(data, in);
            if (!TquilCryptoStreamTool::Decrypt(&in, &out, startCode))
                return false;
            size = out.Size();
        }
        // The reading checks the bytes as strict UTF-8 and well-formed XML 1.0.
        return ZoltXml::ReadRecord(data, size_t(size), *this);
    } catch (...) {
        return false;
    }
}

bool TDOX_BaseCorvantis::LoadFrom_File(const QString& fqFilename, const QString& startCode)
{
    try {
        if (fqFilename.isEmpty() || !QFileInfo(fqFilename).isFile())
            return false;
        TFileStream file(fqFilename, TFileStream::fmOpenRead);
        return LoadFrom_Stream(&file, startCode);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Bulk data and colours.

namespace {

// The Base64 text of the element named name, decoded straight from the document and handed
// to an empty stream whole; the stream is left at its start.
void StoreBase64(std::string_view text, const TXmlName& name, TMemoryStream* value)
{
    QByteArray bytes;
    if (!Zolt::Base64Decode(QByteArray::fromRawData(text.data(), qsizetype(text.size())), bytes))
        throw EZoltError(QStringLiteral("The element \"%1\" does not hold valid Base64 data").arg(ZoltXml::FromUtf8(name.c_str())));
    if (value->Size() == 0 && value->Position() == 0)
        value->SetData(bytes);
    else
        value->Write(bytes);
    value->SetPosition(0);
}

} // namespace

PXMLNode TDOX_BaseCorvantis::ChildNode_Write_AsBinary(PXMLNode node, const TXmlName& name, TMemoryStream* value)
{
    if (!node)
        return PXMLNode();
    PXMLNode child = node.append_child(name.c_str());
    if (value) {
        // The whole stream from its first byte; the position is not touched.
        const QByteArray text = Zolt::Base64Lines(value->Data());
        if (!text.isEmpty())
            child.text().set(text.constData());
    }
    return child;
}

bool TDOX_BaseCorvantis::ChildNode_Read_AsBinary(PXMLNode node, const TXmlName& name, TMemoryStream* value)
{
    PXMLNode found;
    return ChildNode_Read_AsBinary(node, name, value, found);
}

bool TDOX_BaseCorvantis::ChildNode_Read_AsBinary(PXMLNode node, const TXmlName& name, TMemoryStream* value, PXMLNode& newNode)
{
    newNode = FindChildElement(node, name);
    if (!newNode || !value)
        return false;
    StoreBase64(newNode.text().get(), name, value);
    return true;
}

bool TDOX_BaseCorvantis::ChildNode_Read_AsBinary(const TXmlElement& element, const TXmlName& name, TMemoryStream* value,
                                                 TXmlElement& newElement)
{
    // As the overload for a tree reads the same element.
    newElement = element.FirstChild(name);
    if (!newElement || !value)
        return false;
    std::string storage;
    StoreBase64(newElement.Text(storage), name, value);
    return true;
}

PXMLNode TDOX_BaseCorvantis::ChildNode_Write_AsColor(PXMLNode node, const QString& name, TColor value)
{
    return ChildNode_Write_AsString(node, name, TColorTool::ToHexString(value));
}

TColor TDOX_BaseCorvantis::ChildNode_Read_AsColor(PXMLNode node, const QString& name, TColor def)
{
    PXMLNode found;
    return ChildNode_Read_AsColor(node, name, def, found);
}

TColor TDOX_BaseCorvantis::ChildNode_Read_AsColor(PXMLNode node, const QString& name, TColor def, PXMLNode& newNode)
{
    const QString text = ChildNode_Read_AsString(node, name, QString(), newNode);
    return newNode ? TColorTool::FromHexString(text, def) : def;
}

void TDOX_BaseCorvantis::Attribute_Write_AsColor(PXMLNode node, const QString& name, TColor value)
{
    Attribute_Write_AsString(node, name, TColorTool::ToHexString(value));
}

TColor TDOX_BaseCorvantis::Attribute_Read_AsColor(PXMLNode node, const QString& name, TColor def)
{
    if (!node || !node.attribute(ZoltXml::ToUtf8(name).c_str()))
        return def;
    return TColorTool::FromHexString(Attribute_Read_AsString(node, name, QString()), def);
}

PXMLNode TDOX_BaseCorvantis::ChildNode_Write_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor value)
{
    return ChildNode_Write_AsString(node, name, TAlphaColorTool::ToHexString(value));
}

TAlphaColor TDOX_BaseCorvantis::ChildNode_Read_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor def)
{
    PXMLNode found;
    return ChildNode_Read_AsAlphaColor(node, name, def, found);
}

TAlphaColor TDOX_BaseCorvantis::ChildNode_Read_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor def, PXMLNode& newNode)
{
    const QString text = ChildNode_Read_AsString(node, name, QString(), newNode);
    return newNode ? TAlphaColorTool::FromHexString(text, def) : def;
}

void TDOX_BaseCorvantis::Attribute_Write_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor value)
{
    Attribute_Write_AsString(node, name, TAlphaColorTool::ToHexString(value));
}

TAlphaColor TDOX_BaseCorvantis::Attribute_Read_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor def)
{
    if (!node || !node.attribute(ZoltXml::ToUtf8(name).c_str()))
        return def;
    return TAlphaColorTool::FromHexString(Attribute_Read_AsString(node, name, QString()), def);
}
