// TDOX_Base: the base of every record. A record has an XML element name, writes itself
// into an element and reads itself back, and is saved and loaded as a one-record document
// (declaration, root element, the record's element) as text, stream or file.
#pragma once

#include "Zolt_Common.h"
#include "Zolt_Stream.h"
#include <QByteArray>
#include <QString>
#include <pugixml.hpp>
#include <string>

// Handle of an element of the document model; a null handle stands for "nil".
using PXMLNode = pugi::xml_node;

// The name of an element or attribute as the document model takes it: a literal (UTF-8) is
// used as it is, a QString is converted once, on the stack when it is short ASCII.
class TXmlName {
public:
    TXmlName(const char* utf8) : FText(utf8 ? utf8 : "") {}
    TXmlName(const QString& name);
    TXmlName(const TXmlName&) = delete;
    TXmlName& operator=(const TXmlName&) = delete;
    const char* c_str() const { return FText; }

private:
    const char* FText;
    char FShort[48];
    std::string FLong;
};

enum TXMLLineBreak { lbLF, lbCR, lbCRLF, lbDoNotProcess };
enum TXMLIndentType { itNone, itFlat, itIndent };

class TDOX_Base {
public:
    // Always throws EZoltError("Do NOT use the Parameterless constructor!").
    TDOX_Base();
    // Note: the constructor calls the base CreateMembers/Initialize only; every record calls
    // its own non-virtual reset from its constructor (C++ does not dispatch virtual calls
    // from a base constructor).
    explicit TDOX_Base(const QString& nodeName);
    virtual ~TDOX_Base() = default;
    TDOX_Base(const TDOX_Base&) = delete;
    TDOX_Base& operator=(const TDOX_Base&) = delete;

    QString NodeName_OnCreate() const { return FNodeName_OnCreate; }
    QString NodeName() const { return FNodeName; }
    TXMLLineBreak LineBreak() const { return FLineBreak; }
    void SetLineBreak(TXMLLineBreak v) { FLineBreak = v; }
    TXMLIndentType IndentType() const { return FIndentType; }
    void SetIndentType(TXMLIndentType v) { FIndentType = v; }
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool v) { FWriteBOM = v; }
    quint16 WriteCodePage() const { return FWriteCodePage; }
    void SetWriteCodePage(quint16 v) { FWriteCodePage = v; }

    // The record hooks.
    virtual void Initialize();
    // Obj may be any record (or nullptr); a record of another class only re-initialises this one.
    // Duplicate(this) changes nothing.
    virtual void Duplicate(const TDOX_Base* obj);
    virtual void WriteToNode(PXMLNode node) const;
    virtual void ReadFromNode(PXMLNode node);

    // Saves and loads.
    virtual QString SaveTo_String(const QString& documentName = QString()) const;
    virtual bool SaveTo_Stream(TStream* s, const QString& documentName = QString()) const;
    // Written through a temporary file and a rename: a failed save leaves the old file whole.
    virtual bool SaveTo_File(const QString& fqFilename, const QString& documentName = QString()) const;
    virtual bool LoadFrom_String(const QString& str);
    virtual bool LoadFrom_Stream(TStream* s);
    virtual bool LoadFrom_File(const QString& fqFilename);
    // Reads the record from the bytes of a UTF-8 document (a leading byte-order mark is
    // ignored) without a detour through UTF-16; the same rules and results as
    // LoadFrom_String. The plain loads end here, and so do the envelope's once deciphered.
    // Bytes handed over with std::move are parsed where they are, without a copy.
    bool LoadFrom_Utf8(QByteArray bytes);

    // Nested records.
    static void ChildNode_AddAndWrite(PXMLNode node, const TDOX_Base* obj);
    static void ChildNode_FindAndRead(PXMLNode node, TDOX_Base* obj);

    // Typed child elements. Writes return the new element (null when node is null).
    static PXMLNode ChildNode_Write_AsString(PXMLNode node, const TXmlName& name, const QString& value);
    static QString ChildNode_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def);
    static QString ChildNode_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsBoolean(PXMLNode node, const TXmlName& name, bool value);
    static bool ChildNode_Read_AsBoolean(PXMLNode node, const TXmlName& name, bool def);
    static bool ChildNode_Read_AsBoolean(PXMLNode node, const TXmlName& name, bool def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsInteger(PXMLNode node, const TXmlName& name, qint32 value);
    static qint32 ChildNode_Read_AsInteger(PXMLNode node, const TXmlName& name, qint32 def);
    static qint32 ChildNode_Read_AsInteger(PXMLNode node, const TXmlName& name, qint32 def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsLongInt(PXMLNode node, const TXmlName& name, qint64 value);
    static qint64 ChildNode_Read_AsLongInt(PXMLNode node, const TXmlName& name, qint64 def);
    static qint64 ChildNode_Read_AsLongInt(PXMLNode node, const TXmlName& name, qint64 def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsSingle(PXMLNode node, const TXmlName& name, float value);
    static float ChildNode_Read_AsSingle(PXMLNode node, const TXmlName& name, float def);
    static float ChildNode_Read_AsSingle(PXMLNode node, const TXmlName& name, float def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsDouble(PXMLNode node, const TXmlName& name, double value);
    static double ChildNode_Read_AsDouble(PXMLNode node, const TXmlName& name, double def);
    static double ChildNode_Read_AsDouble(PXMLNode node, const TXmlName& name, double def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime value);
    static TDateTime ChildNode_Read_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime def);
    static TDateTime ChildNode_Read_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime value);
    static TDateTime ChildNode_Read_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime def);
    static TDateTime ChildNode_Read_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime def, PXMLNode& newNode);
    static PXMLNode ChildNode_Write_AsBase64(PXMLNode node, const TXmlName& name, TStream* value);
    static bool ChildNode_Read_AsBase64(PXMLNode node, const TXmlName& name, TStream* value);
    static bool ChildNode_Read_AsBase64(PXMLNode node, const TXmlName& name, TStream* value, PXMLNode& newNode);

    // Typed attributes.
    static void Attribute_Write_AsString(PXMLNode node, const TXmlName& name, const QString& value);
    static QString Attribute_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def);
    static void Attribute_Write_AsBoolean(PXMLNode node, const TXmlName& name, bool value);
    static bool Attribute_Read_AsBoolean(PXMLNode node, const TXmlName& name, bool def);
    static void Attribute_Write_AsInteger(PXMLNode node, const TXmlName& name, qint32 value);
    static qint32 Attribute_Read_AsInteger(PXMLNode node, const TXmlName& name, qint32 def);
    static void Attribute_Write_AsLongInt(PXMLNode node, const TXmlName& name, qint64 value);
    static qint64 Attribute_Read_AsLongInt(PXMLNode node, const TXmlName& name, qint64 def);
    static void Attribute_Write_AsSingle(PXMLNode node, const TXmlName& name, float value);
    static float Attribute_Read_AsSingle(PXMLNode node, const TXmlName& name, float def);
    static void Attribute_Write_AsDouble(PXMLNode node, const TXmlName& name, double value);
    static double Attribute_Read_AsDouble(PXMLNode node, const TXmlName& name, double def);
    static void Attribute_Write_AsDate(PXMLNode node, const TXmlName& name, TDateTime value);
    static TDateTime Attribute_Read_AsDate(PXMLNode node, const TXmlName& name, TDateTime def);
    static void Attribute_Write_AsTime(PXMLNode node, const TXmlName& name, TDateTime value);
    static TDateTime Attribute_Read_AsTime(PXMLNode node, const TXmlName& name, TDateTime def);
    static void Attribute_Write_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime value);
    static TDateTime Attribute_Read_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime def);
    static void Attribute_Write_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime value);
    static TDateTime Attribute_Read_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime def);

    // Re-indents an XML text by two blanks a level with CR LF line ends; "" on any failure.
    // Beyond 64 levels the indentation stops growing, so the text stays linear in size.
    static QString XmlToPrettyFormat(const QString& xmlStr);

protected:
    // The base hooks; records override CreateMembers only where the base pattern helps.
    virtual void CreateMembers() {}
    // Restores FNodeName from FNodeName_OnCreate (for records that keep their own name).
    void RestoreNodeName() { FNodeName = FNodeName_OnCreate; }

    QString FNodeName;

private:
    void ResetBase();
    QString FNodeName_OnCreate;
    TXMLLineBreak FLineBreak = lbLF;
    TXMLIndentType FIndentType = itNone;
    bool FWriteBOM = true;
    quint16 FWriteCodePage = 65001;
};

// The flat writer of our documents: no white space, '>' and tab/CR/LF escaped in
// attribute values, CR escaped in text (a raw one would read back as LF). Shared by every piece that turns a pugixml tree into text. Characters
// that XML 1.0 cannot hold never reach a document: ToUtf8 drops them from every value and
// name, and the writer drops any control character a tree was given some other way.
namespace ZoltXml {
QString NodeToText(const pugi::xml_node& node);               // one element and its content
QByteArray DocumentToUtf8(const pugi::xml_document& doc, bool bom); // declaration + root, flat, UTF-8
// Parses a well-formed XML 1.0 document (see Zolt_XML_WellFormed.h; a leading BOM is
// ignored); false for anything a conforming parser rejects, with one allowance: the
// characters XML 1.0 cannot hold, which other writers leave raw in attribute values and
// element text, are read and dropped there, as our writer drops them (CheckDocument).
// The text form takes the characters of text; a lone surrogate in it makes it fail.
bool Parse(const QString& text, pugi::xml_document& doc);
bool ParseUtf8(const char* data, size_t size, pugi::xml_document& doc);
// The same over UTF-8 bytes, parsed where they lie: no copy is made, the bytes are changed
// and must outlive doc. Names stay where they lie in the bytes, also when characters are
// dropped from values.
bool ParseInPlace(char* utf8, size_t size, pugi::xml_document& doc);
// UTF-8 of s without the characters that XML 1.0 cannot hold (U+0000-U+0008, U+000B,
// U+000C, U+000E-U+001F, U+FFFE, U+FFFF and lone surrogates; tab, LF and CR stay).
std::string ToUtf8(const QString& s);
// The text of a value; leading U+FEFF are kept as characters of the value, every one.
QString FromUtf8(const char* s);
// The first child element of node with that name; a null handle when there is none.
pugi::xml_node FindChildElement(const pugi::xml_node& node, const TXmlName& name);
} // namespace ZoltXml
