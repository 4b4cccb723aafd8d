#include "foundation/Zolt_XML_DataObject_Base.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cstring>
#include <limits>
#include <optional>

// ---------------------------------------------------------------------------------------
// The writer
// ---------------------------------------------------------------------------------------

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";
const char* const kBomUtf8 = "\xEF\xBB\xBF";

struct WriterOptions {
    TXMLIndentType indent = itNone;
    const char* lineBreak = "\n";
};

const char* LineBreakText(TXMLLineBreak lb)
{
    switch (lb) {
    case lbCR:
        return "\r";
    case lbCRLF:
        return "\r\n";
    case lbLF:
    case lbDoNotProcess:
        break;
    }
    return "\n";
}

void AppendEscapedText(std::string& out, const char* s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *s; break;
        }
    }
}

void AppendEscapedAttribute(std::string& out, const char* s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += *s; break;
        }
    }
}

bool IsEmptyText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata && *n.value() == '\0';
}

// An element has content when it has a child other than an empty text.
bool HasContent(const pugi::xml_node& e)
{
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (!IsEmptyText(c))
            return true;
    return false;
}

// True when the element's children can be put on lines of their own without changing any
// text: no text child that is not empty.
bool ChildrenOnLines(const pugi::xml_node& e)
{
    bool any = false;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            if (*c.value() != '\0')
                return false;
            continue;
        }
        any = true;
    }
    return any;
}

void AppendIndent(std::string& out, const WriterOptions& o, int depth)
{
    out += o.lineBreak;
    if (o.indent == itIndent)
        out.append(size_t(depth) * 2, ' ');
}

void WriteNode(std::string& out, const pugi::xml_node& n, const WriterOptions& o, int depth)
{
    switch (n.type()) {
    case pugi::node_element: {
        out += '<';
        out += n.name();
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            AppendEscapedAttribute(out, a.value());
            out += '"';
        }
        if (!HasContent(n)) {
            out += "/>";
            return;
        }
        out += '>';
        const bool lines = o.indent != itNone && ChildrenOnLines(n);
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (IsEmptyText(c))
                continue;
            if (lines)
                AppendIndent(out, o, depth + 1);
            WriteNode(out, c, o, depth + 1);
        }
        if (lines)
            AppendIndent(out, o, depth);
        out += "</";
        out += n.name();
        out += '>';
        return;
    }
    case pugi::node_pcdata:
        AppendEscapedText(out, n.value());
        return;
    case pugi::node_cdata: {
        // "]]>" cannot stand inside one section: split it over two.
        std::string v = n.value();
        std::string::size_type p = 0;
        while ((p = v.find("]]>", p)) != std::string::npos) {
            v.replace(p, 3, "]]]]><![CDATA[>");
            p += 15;
        }
        out += "<![CDATA[" + v + "]]>";
        return;
    }
    case pugi::node_comment:
        out += "<!--";
        out += n.value();
        out += "-->";
        return;
    case pugi::node_pi:
        out += "<?";
        out += n.name();
        if (*n.value()) {
            out += ' ';
            out += n.value();
        }
        out += "?>";
        return;
    case pugi::node_declaration:
        out += "<?";
        out += n.name();
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            AppendEscapedAttribute(out, a.value());
            out += '"';
        }
        out += "?>";
        return;
    case pugi::node_doctype:
        out += "<!DOCTYPE ";
        out += n.value();
        out += '>';
        return;
    case pugi::node_document:
    case pugi::node_null:
        return;
    }
}

QString Utf8ToQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The document with our fixed declaration in front (declarations of the tree are skipped).
QString WriteDocument(const pugi::xml_document& doc, bool bom, const WriterOptions& o)
{
    std::string out = kDeclaration;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_declaration || IsEmptyText(c))
            continue;
        if (o.indent != itNone)
            out += o.lineBreak;
        WriteNode(out, c, o, 0);
    }
    QString r = Utf8ToQString(out);
    if (bom)
        r.prepend(QChar(0xFEFF));
    return r;
}

std::string U8(const QString& s)
{
    return ZoltXml::ToUtf8(s);
}

using ZoltXml::FindChildElement;

// The trimmed text of the named child, or nothing when there is no such child.
std::optional<QString> ChildText(PXMLNode node, const QString& name, PXMLNode* found)
{
    pugi::xml_node c = FindChildElement(node, name);
    if (found)
        *found = c;
    if (!c)
        return std::nullopt;
    return Zolt::Trim(ZoltXml::FromUtf8(c.text().get()));
}

std::optional<QString> AttributeText(PXMLNode node, const QString& name)
{
    if (!node)
        return std::nullopt;
    pugi::xml_attribute a = node.attribute(U8(name).c_str());
    if (!a)
        return std::nullopt;
    return ZoltXml::FromUtf8(a.value());
}

PXMLNode WriteChild(PXMLNode node, const QString& name, const QString& text)
{
    if (!node)
        return PXMLNode();
    pugi::xml_node c = node.append_child(U8(name).c_str());
    const QString t = Zolt::Trim(text);
    if (!t.isEmpty())
        c.text().set(U8(t).c_str());
    return c;
}

void WriteAttribute(PXMLNode node, const QString& name, const QString& value)
{
    if (!node)
        return;
    const std::string n = U8(name);
    pugi::xml_attribute a = node.attribute(n.c_str());
    if (!a)
        a = node.append_attribute(n.c_str());
    a.set_value(U8(value).c_str());
}

// ---- value forms

QString BoolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

bool BoolFromText(const QString& s)
{
    return Zolt::UpperAscii(s) == QStringLiteral("TRUE");
}

// Optional leading blanks, an optional sign, then decimal digits only, within [lo, hi].
std::optional<qint64> IntFromText(const QString& s, qint64 lo, qint64 hi)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+')) {
        neg = s.at(i) == u'-';
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    const quint64 maxMag = neg ? quint64(-(lo + 1)) + 1 : quint64(hi);
    quint64 mag = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 d = quint64(c - u'0');
        if (mag > (maxMag - d) / 10)
            return std::nullopt;
        mag = mag * 10 + d;
    }
    return neg ? qint64(0 - mag) : qint64(mag);
}

// An integer of type I read from an optional text: def when there is no text or it is not
// a decimal number within I's range.
template <class I>
I IntOr(const std::optional<QString>& t, I def)
{
    if (!t)
        return def;
    return I(IntFromText(*t, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()).value_or(def));
}

QLocale NumberLocale()
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return loc;
}

QString DoubleText(double v)
{
    return NumberLocale().toString(v, 'g', 15);
}

double DoubleFromText(const QString& s)
{
    bool ok = false;
    const double d = NumberLocale().toDouble(s, &ok);
    if (!ok)
        throw EZoltError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return d;
}

} // namespace

// ---------------------------------------------------------------------------------------
// ZoltXml
// ---------------------------------------------------------------------------------------

namespace ZoltXml {

QString NodeToText(const pugi::xml_node& node)
{
    std::string out;
    WriteNode(out, node, WriterOptions(), 0);
    return Utf8ToQString(out);
}

QString DocumentToText(const pugi::xml_document& doc, bool bom)
{
    return WriteDocument(doc, bom, WriterOptions());
}

bool Parse(const QString& text, pugi::xml_document& doc)
{
    const QString t = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    const std::string u = ToUtf8(t);
    const pugi::xml_parse_result r = doc.load_buffer(u.data(), u.size(), pugi::parse_default, pugi::encoding_utf8);
    return bool(r);
}

bool ParseInPlace(char* utf8, size_t size, pugi::xml_document& doc)
{
    if (size >= 3 && std::memcmp(utf8, "\xEF\xBB\xBF", 3) == 0) {
        utf8 += 3;
        size -= 3;
    }
    const pugi::xml_parse_result r = doc.load_buffer_inplace(utf8, size, pugi::parse_default, pugi::encoding_utf8);
    return bool(r);
}

std::string ToUtf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString FromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

pugi::xml_node FindChildElement(const pugi::xml_node& node, const QString& name)
{
    if (!node)
        return pugi::xml_node();
    const std::string n = ToUtf8(name);
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && n == c.name())
            return c;
    return pugi::xml_node();
}

} // namespace ZoltXml

// ---------------------------------------------------------------------------------------
// TDOX_Base
// ---------------------------------------------------------------------------------------

TDOX_Base::TDOX_Base()
{
    throw EZoltError(QStringLiteral("Do NOT use the Parameterless constructor!"));
}

TDOX_Base::TDOX_Base(const QString& nodeName)
    : FNodeName(nodeName), FNodeName_OnCreate(nodeName)
{
    CreateMembers();
    ResetBase();
}

void TDOX_Base::ResetBase()
{
    FLineBreak = lbLF;
    FIndentType = itNone;
    FWriteBOM = true;
    FWriteCodePage = 65001;
}

void TDOX_Base::Initialize()
{
    ResetBase();
}

void TDOX_Base::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    Initialize();
    if (obj) {
        FNodeName = obj->FNodeName;
        FWriteBOM = obj->FWriteBOM;
        FWriteCodePage = obj->FWriteCodePage;
    }
}

void TDOX_Base::WriteToNode(PXMLNode) const
{
}

void TDOX_Base::ReadFromNode(PXMLNode)
{
    Initialize();
}

QString TDOX_Base::SaveTo_String(const QString& documentName) const
{
    try {
        QString rootName = Zolt::Trim(documentName);
        if (rootName.isEmpty())
            rootName = QStringLiteral("Configuration");
        if (FNodeName.isEmpty())
            return QString();
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child(U8(rootName).c_str());
        pugi::xml_node own = root.append_child(U8(FNodeName).c_str());
        if (!root || !own)
            return QString();
        WriteToNode(own);
        WriterOptions o;
        o.indent = FIndentType;
        o.lineBreak = LineBreakText(FLineBreak);
        return WriteDocument(doc, FWriteBOM, o);
    } catch (...) {
        return QString();
    }
}

bool TDOX_Base::SaveTo_Stream(TStream* s, const QString& documentName) const
{
    if (!s)
        return false;
    try {
        const QString text = SaveTo_String(documentName);
        if (text.isEmpty())
            return false;
        s->Write(text.toUtf8());
        return true;
    } catch (...) {
        return false;
    }
}

bool TDOX_Base::SaveTo_File(const QString& fqFilename, const QString& documentName) const
{
    try {
        if (fqFilename.isEmpty())
            return false;
        const QFileInfo fi(fqFilename);
        if (!QDir().mkpath(fi.absolutePath()))
            return false;
        const QString text = SaveTo_String(documentName);
        if (text.isEmpty())
            return false;
        return TSaveFileStream::WriteWholeFile(fqFilename, text.toUtf8());
    } catch (...) {
        return false;
    }
}

bool TDOX_Base::LoadFrom_String(const QString& str)
{
    try {
        pugi::xml_document doc;
        if (!ZoltXml::Parse(str, doc))
            return false;
        pugi::xml_node root = doc.document_element();
        if (!root)
            return false;
        pugi::xml_node own = FindChildElement(root, FNodeName);
        if (!own)
            return false;
        ReadFromNode(own);
        return true;
    } catch (...) {
        return false;
    }
}

bool TDOX_Base::LoadFrom_Stream(TStream* s)
{
    if (!s)
        return false;
    // A read error of the stream reaches the caller.
    const QByteArray bytes = s->ReadAll();
    QString text;
    if (!Zolt::DecodeUtf8Strict(bytes, text))
        return false;
    return LoadFrom_String(text);
}

bool TDOX_Base::LoadFrom_File(const QString& fqFilename)
{
    try {
        const QFileInfo fi(fqFilename);
        if (fqFilename.isEmpty() || !fi.isFile())
            return false;
        QFile f(fqFilename);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return false;
        QString text;
        if (!Zolt::DecodeUtf8Strict(bytes, text))
            return false;
        return LoadFrom_String(text);
    } catch (...) {
        return false;
    }
}

// ---- nested records

void TDOX_Base::ChildNode_AddAndWrite(PXMLNode node, const TDOX_Base* obj)
{
    if (!node || !obj)
        return;
    pugi::xml_node c = node.append_child(U8(obj->NodeName()).c_str());
    obj->WriteToNode(c);
}

void TDOX_Base::ChildNode_FindAndRead(PXMLNode node, TDOX_Base* obj)
{
    if (!node || !obj)
        return;
    pugi::xml_node c = FindChildElement(node, obj->NodeName());
    if (c)
        obj->ReadFromNode(c);
}

// ---- typed child elements

PXMLNode TDOX_Base::ChildNode_Write_AsString(PXMLNode node, const QString& name, const QString& value)
{
    return WriteChild(node, name, value);
}

QString TDOX_Base::ChildNode_Read_AsString(PXMLNode node, const QString& name, const QString& def)
{
    return ChildText(node, name, nullptr).value_or(def);
}

QString TDOX_Base::ChildNode_Read_AsString(PXMLNode node, const QString& name, const QString& def, PXMLNode& newNode)
{
    return ChildText(node, name, &newNode).value_or(def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsBoolean(PXMLNode node, const QString& name, bool value)
{
    return WriteChild(node, name, BoolText(value));
}

bool TDOX_Base::ChildNode_Read_AsBoolean(PXMLNode node, const QString& name, bool def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsBoolean(node, name, def, dummy);
}

bool TDOX_Base::ChildNode_Read_AsBoolean(PXMLNode node, const QString& name, bool def, PXMLNode& newNode)
{
    const auto t = ChildText(node, name, &newNode);
    return t ? BoolFromText(*t) : def;
}

PXMLNode TDOX_Base::ChildNode_Write_AsInteger(PXMLNode node, const QString& name, qint32 value)
{
    return WriteChild(node, name, QString::number(value));
}

qint32 TDOX_Base::ChildNode_Read_AsInteger(PXMLNode node, const QString& name, qint32 def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsInteger(node, name, def, dummy);
}

qint32 TDOX_Base::ChildNode_Read_AsInteger(PXMLNode node, const QString& name, qint32 def, PXMLNode& newNode)
{
    return IntOr(ChildText(node, name, &newNode), def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsLongInt(PXMLNode node, const QString& name, qint64 value)
{
    return WriteChild(node, name, QString::number(value));
}

qint64 TDOX_Base::ChildNode_Read_AsLongInt(PXMLNode node, const QString& name, qint64 def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsLongInt(node, name, def, dummy);
}

qint64 TDOX_Base::ChildNode_Read_AsLongInt(PXMLNode node, const QString& name, qint64 def, PXMLNode& newNode)
{
    return IntOr(ChildText(node, name, &newNode), def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsSingle(PXMLNode node, const QString& name, float value)
{
    return WriteChild(node, name, DoubleText(double(value)));
}

float TDOX_Base::ChildNode_Read_AsSingle(PXMLNode node, const QString& name, float def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsSingle(node, name, def, dummy);
}

float TDOX_Base::ChildNode_Read_AsSingle(PXMLNode node, const QString& name, float def, PXMLNode& newNode)
{
    const auto t = ChildText(node, name, &newNode);
    return t ? float(DoubleFromText(*t)) : def;
}

PXMLNode TDOX_Base::ChildNode_Write_AsDouble(PXMLNode node, const QString& name, double value)
{
    return WriteChild(node, name, DoubleText(value));
}

double TDOX_Base::ChildNode_Read_AsDouble(PXMLNode node, const QString& name, double def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsDouble(node, name, def, dummy);
}

double TDOX_Base::ChildNode_Read_AsDouble(PXMLNode node, const QString& name, double def, PXMLNode& newNode)
{
    const auto t = ChildText(node, name, &newNode);
    return t ? DoubleFromText(*t) : def;
}

PXMLNode TDOX_Base::ChildNode_Write_AsDateTime(PXMLNode node, const QString& name, TDateTime value)
{
    return WriteChild(node, name, TDateTimeTool::DateTime_ToString(value));
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTime(PXMLNode node, const QString& name, TDateTime def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsDateTime(node, name, def, dummy);
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTime(PXMLNode node, const QString& name, TDateTime def, PXMLNode& newNode)
{
    const auto t = ChildText(node, name, &newNode);
    return t ? TDateTimeTool::DateTime_FromString(*t, def) : def;
}

PXMLNode TDOX_Base::ChildNode_Write_AsDateTimeZ(PXMLNode node, const QString& name, TDateTime value)
{
    return WriteChild(node, name, TDateTimeTool::DateTimeZ_ToString(value));
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTimeZ(PXMLNode node, const QString& name, TDateTime def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsDateTimeZ(node, name, def, dummy);
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTimeZ(PXMLNode node, const QString& name, TDateTime def, PXMLNode& newNode)
{
    const auto t = ChildText(node, name, &newNode);
    return t ? TDateTimeTool::DateTimeZ_FromString(*t, def) : def;
}

PXMLNode TDOX_Base::ChildNode_Write_AsBase64(PXMLNode node, const QString& name, TStream* value)
{
    if (!node)
        return PXMLNode();
    const QByteArray bytes = value ? value->ReadAll() : QByteArray();
    return WriteChild(node, name, QString::fromLatin1(Zolt::Base64Lines(bytes)));
}

bool TDOX_Base::ChildNode_Read_AsBase64(PXMLNode node, const QString& name, TStream* value)
{
    PXMLNode dummy;
    return ChildNode_Read_AsBase64(node, name, value, dummy);
}

bool TDOX_Base::ChildNode_Read_AsBase64(PXMLNode node, const QString& name, TStream* value, PXMLNode& newNode)
{
    try {
        const auto t = ChildText(node, name, &newNode);
        if (!t || !value)
            return false;
        for (QChar c : *t)
            if (c.unicode() > 0x7F)
                return false;
        QByteArray bytes;
        if (!Zolt::Base64Decode(t->toLatin1(), bytes))
            return false;
        value->Write(bytes);
        value->SetPosition(0);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- typed attributes

void TDOX_Base::Attribute_Write_AsString(PXMLNode node, const QString& name, const QString& value)
{
    WriteAttribute(node, name, value);
}

QString TDOX_Base::Attribute_Read_AsString(PXMLNode node, const QString& name, const QString& def)
{
    return AttributeText(node, name).value_or(def);
}

void TDOX_Base::Attribute_Write_AsBoolean(PXMLNode node, const QString& name, bool value)
{
    WriteAttribute(node, name, BoolText(value));
}

bool TDOX_Base::Attribute_Read_AsBoolean(PXMLNode node, const QString& name, bool def)
{
    const auto t = AttributeText(node, name);
    return t ? BoolFromText(*t) : def;
}

void TDOX_Base::Attribute_Write_AsInteger(PXMLNode node, const QString& name, qint32 value)
{
    WriteAttribute(node, name, QString::number(value));
}

qint32 TDOX_Base::Attribute_Read_AsInteger(PXMLNode node, const QString& name, qint32 def)
{
    return IntOr(AttributeText(node, name), def);
}

void TDOX_Base::Attribute_Write_AsLongInt(PXMLNode node, const QString& name, qint64 value)
{
    WriteAttribute(node, name, QString::number(value));
}

qint64 TDOX_Base::Attribute_Read_AsLongInt(PXMLNode node, const QString& name, qint64 def)
{
    return IntOr(AttributeText(node, name), def);
}

void TDOX_Base::Attribute_Write_AsSingle(PXMLNode node, const QString& name, float value)
{
    WriteAttribute(node, name, DoubleText(double(value)));
}

float TDOX_Base::Attribute_Read_AsSingle(PXMLNode node, const QString& name, float def)
{
    const auto t = AttributeText(node, name);
    return t ? float(DoubleFromText(*t)) : def;
}

void TDOX_Base::Attribute_Write_AsDouble(PXMLNode node, const QString& name, double value)
{
    WriteAttribute(node, name, DoubleText(value));
}

double TDOX_Base::Attribute_Read_AsDouble(PXMLNode node, const QString& name, double def)
{
    const auto t = AttributeText(node, name);
    return t ? DoubleFromText(*t) : def;
}

void TDOX_Base::Attribute_Write_AsDate(PXMLNode node, const QString& name, TDateTime value)
{
    WriteAttribute(node, name, TDateTimeTool::Date_ToString(value));
}

TDateTime TDOX_Base::Attribute_Read_AsDate(PXMLNode node, const QString& name, TDateTime def)
{
    const auto t = AttributeText(node, name);
    return t ? TDateTimeTool::Date_FromString(*t, def) : def;
}

void TDOX_Base::Attribute_Write_AsTime(PXMLNode node, const QString& name, TDateTime value)
{
    WriteAttribute(node, name, TDateTimeTool::Time_ToString(value));
}

TDateTime TDOX_Base::Attribute_Read_AsTime(PXMLNode node, const QString& name, TDateTime def)
{
    const auto t = AttributeText(node, name);
    return t ? TDateTimeTool::Time_FromString(*t, def) : def;
}

void TDOX_Base::Attribute_Write_AsDateTime(PXMLNode node, const QString& name, TDateTime value)
{
    WriteAttribute(node, name, TDateTimeTool::DateTime_ToString(value));
}

TDateTime TDOX_Base::Attribute_Read_AsDateTime(PXMLNode node, const QString& name, TDateTime def)
{
    const auto t = AttributeText(node, name);
    return t ? TDateTimeTool::DateTime_FromString(*t, def) : def;
}

void TDOX_Base::Attribute_Write_AsDateTimeZ(PXMLNode node, const QString& name, TDateTime value)
{
    WriteAttribute(node, name, TDateTimeTool::DateTimeZ_ToString(value));
}

TDateTime TDOX_Base::Attribute_Read_AsDateTimeZ(PXMLNode node, const QString& name, TDateTime def)
{
    const auto t = AttributeText(node, name);
    return t ? TDateTimeTool::DateTimeZ_FromString(*t, def) : def;
}

// ---- pretty form

QString TDOX_Base::XmlToPrettyFormat(const QString& xmlStr)
{
    try {
        const QString t = xmlStr.startsWith(QChar(0xFEFF)) ? xmlStr.mid(1) : xmlStr;
        const std::string u = ZoltXml::ToUtf8(t);
        pugi::xml_document doc;
        const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments
            | pugi::parse_pi | pugi::parse_doctype;
        if (!doc.load_buffer(u.data(), u.size(), flags, pugi::encoding_utf8))
            return QString();
        WriterOptions o;
        o.indent = itIndent;
        o.lineBreak = "\r\n";
        std::string out;
        bool first = true;
        for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
            if (IsEmptyText(c))
                continue;
            if (!first)
                out += o.lineBreak;
            first = false;
            WriteNode(out, c, o, 0);
        }
        return Utf8ToQString(out);
    } catch (...) {
        return QString();
    }
}
