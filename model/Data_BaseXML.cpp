// The enciphered document envelope: root element "Tovra", flat text without BOM, and the
// start-code cipher between the document and its bytes.
#include "model/Data_BaseXML.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const kRootName = "Tovra";

[[noreturn]] void RefuseUnciphered()
{
    throw EZoltError(QStringLiteral("Unsupported - We always want to Cypher"));
}

using ZoltXml::FindChildElement;

// The plain document text; "" when it cannot be built. Exceptions of WriteToNode pass on.
QString DocumentText(const TDOX_BaseCorvantis& record)
{
    if (record.NodeName().isEmpty())
        return QString();
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(kRootName);
    pugi::xml_node own = root.append_child(ZoltXml::ToUtf8(record.NodeName()).c_str());
    if (!root || !own)
        return QString();
    record.WriteToNode(own);
    return ZoltXml::DocumentToText(doc, false);
}

// Finds the record's element among the root's children (the root's name is not looked at).
bool ReadDocument(TDOX_BaseCorvantis& record, const QString& text)
{
    pugi::xml_document doc;
    if (!ZoltXml::Parse(text, doc))
        return false;
    const pugi::xml_node own = FindChildElement(doc.document_element(), record.NodeName());
    if (!own)
        return false;
    record.ReadFromNode(own);
    return true;
}

} // namespace

QString TDOX_BaseCorvantis::SaveTo_String(const QString& startCode) const
{
    try {
        const QString text = DocumentText(*this);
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
        const QString text = DocumentText(*this);
        if (text.isEmpty())
            return false;
        TMemoryStream bytes(text.toUtf8());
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
        if (!QDir().mkpath(QFileInfo(fqFilename).absolutePath()))
            return false;
        TMemoryStream bytes;
        if (!SaveTo_Stream(&bytes, startCode))
            return false;
        // Written beside the file and renamed over it: a failed save leaves the old file whole.
        return TSaveFileStream::WriteWholeFile(fqFilename, bytes.Data());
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
        TMemoryStream bytes;
        if (!startCode.isEmpty()) {
            if (!TquilCryptoStreamTool::Decrypt(s, &bytes, startCode))
                return false;
        } else {
            const qint64 size = s->Size();
            if (size > 0)
                bytes.CopyFrom(*s, size);   // from the position: a short stream throws
        }
        QString text;
        if (!Zolt::DecodeUtf8Strict(bytes.Data(), text))
            return false;
        return ReadDocument(*this, text);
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

PXMLNode TDOX_BaseCorvantis::ChildNode_Write_AsBinary(PXMLNode node, const QString& name, TMemoryStream* value)
{
    if (!node)
        return PXMLNode();
    PXMLNode child = node.append_child(ZoltXml::ToUtf8(name).c_str());
    if (value) {
        // The whole stream from its first byte; the position is not touched.
        const QByteArray text = Zolt::Base64Lines(value->Data());
        if (!text.isEmpty())
            child.text().set(text.constData());
    }
    return child;
}

bool TDOX_BaseCorvantis::ChildNode_Read_AsBinary(PXMLNode node, const QString& name, TMemoryStream* value)
{
    PXMLNode found;
    return ChildNode_Read_AsBinary(node, name, value, found);
}

bool TDOX_BaseCorvantis::ChildNode_Read_AsBinary(PXMLNode node, const QString& name, TMemoryStream* value, PXMLNode& newNode)
{
    newNode = FindChildElement(node, name);
    if (!newNode || !value)
        return false;
    QByteArray bytes;
    if (!Zolt::Base64Decode(QByteArray(newNode.text().get()), bytes))
        throw EZoltError(QStringLiteral("The element \"%1\" does not hold valid Base64 data").arg(name));
    value->Write(bytes);
    value->SetPosition(0);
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
