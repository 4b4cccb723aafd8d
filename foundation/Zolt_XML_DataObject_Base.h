// TDOX_Base: the base of every record. A record has an XML element name, writes itself
// into an element and reads itself back, and is saved and loaded as a one-record document
// (declaration, root element, the record's element) as text, stream or file.
#pragma once

#include "Zolt_Common.h"
#include "Zolt_Stream.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

// Handle of an element of the document model; a null handle stands for "nil".
using PXMLNode = pugi::xml_node;

// The name of an element or attribute as the document model takes it: a literal (UTF-8) is
// used as it is, a QString is converted once, on the stack when it is short ASCII.
class TXmlName {
public:
    TXmlName(const char* utf8) : FText(utf8 ? utf8 : ""), FSize(std::char_traits<char>::length(FText)) {}
    TXmlName(const QString& name);
    TXmlName(const TXmlName&) = delete;
    TXmlName& operator=(const TXmlName&) = delete;
    const char* c_str() const { return FText; }
    size_t size() const { return FSize; }

private:
    const char* FText;
    size_t FSize;
    char FShort[48];
    std::string FLong;
};

// The attributes of one element, read by name: what the Attribute_Read_As* operations of
// TDOX_Base give for the same names (the first attribute of a name, the default when there
// is none), without a search of the element by string comparison for every name. The
// element's attributes are gone through once, when the view is made; a record's
// ReadFromNode makes one for the element it reads. The element must not change while the
// view is in use.
class TXmlAttributeView {
public:
    explicit TXmlAttributeView(pugi::xml_node node);
    TXmlAttributeView(const TXmlAttributeView&) = delete;
    TXmlAttributeView& operator=(const TXmlAttributeView&) = delete;

    QString String(const TXmlName& name, const QString& def) const;
    bool Boolean(const TXmlName& name, bool def) const;
    qint32 Integer(const TXmlName& name, qint32 def) const;
    qint64 LongInt(const TXmlName& name, qint64 def) const;
    TDateTime DateTime(const TXmlName& name, TDateTime def) const;
    // The value as the element holds it (UTF-8), or nullptr when there is no such attribute.
    const char* Value(const TXmlName& name) const;

private:
    // Up to this many attributes are held here; an element with more is searched by the
    // document model, one name at a time, as the Attribute_Read_As* operations do.
    static constexpr int kHeld = 24;
    struct TEntry {
        const char* Name;
        const char* Value;
        quint16 Key;          // the first two bytes of the name
    };
    pugi::xml_node FNode;
    int FCount = 0;           // -1: more than kHeld
    bool FUniqueNames = true; // no two entries share a name
    mutable int FNext = 0;    // where the next search begins
    TEntry FEntries[kHeld];
};

namespace ZoltXml {
struct TDocumentIndex;
}

// A document held in memory that passed the check, with the index the check made of it.
struct TXmlIndexedDocument {
    const char* Data = nullptr;     // the bytes checked
    size_t Size = 0;
    const ZoltXml::TDocumentIndex* Index = nullptr;
};

// An element of an indexed document, read where it lies: for records, the counterpart of a
// PXMLNode, with the same answers the document model gives for the same element, and no
// tree built. A null handle stands for "none". The document must outlive the handle.
class TXmlElement {
public:
    TXmlElement() = default;
    TXmlElement(const TXmlIndexedDocument* doc, quint32 element) : FDoc(doc), FElement(element) {}
    explicit operator bool() const { return FDoc != nullptr; }

    std::string_view Name() const;
    // The first child element with that name, and the next sibling element with it.
    TXmlElement FirstChild(const TXmlName& name) const;
    TXmlElement NextSibling(const TXmlName& name) const;
    // The element's text as the document model gives it: its first run of text or CDATA
    // section, references resolved and line ends made LF; empty when it has none. storage
    // holds the text when it is not the bytes as they lie.
    std::string_view Text(std::string& storage) const;
    // The element from its '<' to its end, as it stands in the document.
    std::string_view Source() const;

    const TXmlIndexedDocument* Document() const { return FDoc; }
    quint32 Element() const { return FElement; }

private:
    const TXmlIndexedDocument* FDoc = nullptr;
    quint32 FElement = 0;
};

// The attributes of an indexed element, read by name with the answers TXmlAttributeView
// gives for the same element once parsed: references resolved, tab, LF and CR as blanks.
class TXmlElementAttributes {
public:
    explicit TXmlElementAttributes(const TXmlElement& element);
    TXmlElementAttributes(const TXmlElementAttributes&) = delete;
    TXmlElementAttributes& operator=(const TXmlElementAttributes&) = delete;

    QString String(const TXmlName& name, const QString& def) const;
    bool Boolean(const TXmlName& name, bool def) const;
    qint32 Integer(const TXmlName& name, qint32 def) const;
    qint64 LongInt(const TXmlName& name, qint64 def) const;
    TDateTime DateTime(const TXmlName& name, TDateTime def) const;
    // The value (UTF-8, resolved), or false when there is no such attribute.
    bool Value(const TXmlName& name, std::string_view& value) const;

private:
    bool Find(const TXmlName& name, std::string_view& value) const;
    std::optional<std::string_view> Get(const TXmlName& name) const;

    const char* FData = nullptr;
    const void* FFirst = nullptr;   // the element's first entry in the index
    quint32 FCount = 0;
    mutable quint32 FNext = 0;      // where the next search begins
    mutable std::string FDecoded;   // the last value that had to be resolved
};

// One name for both views, so that a record reads a PXMLNode and a TXmlElement with the
// same code.
inline TXmlAttributeView AttributesOf(const pugi::xml_node& node)
{
    return TXmlAttributeView(node);
}
inline TXmlElementAttributes AttributesOf(const TXmlElement& element)
{
    return TXmlElementAttributes(element);
}

class TDOX_Base;

// Writes the flat form of the document straight from records: byte for byte what the writer
// of trees (ZoltXml::DocumentToUtf8) gives for the tree the same records build. Elements are
// written as they are opened; the attributes of the element opened last go into its start
// tag, so they come before its content.
class TXmlWriter {
public:
    TXmlWriter();
    ~TXmlWriter();
    TXmlWriter(const TXmlWriter&) = delete;
    TXmlWriter& operator=(const TXmlWriter&) = delete;

    void Declaration();
    void Open(const TXmlName& name);
    void Close();
    void Attribute(const TXmlName& name, const QString& value);
    void Attribute_AsBoolean(const TXmlName& name, bool value);
    void Attribute_AsInteger(const TXmlName& name, qint64 value);
    void Attribute_AsDateTime(const TXmlName& name, TDateTime value);
    // Text as ChildNode_Write_AsString writes it: without blanks and control characters at
    // its ends; nothing when that leaves nothing.
    void Text(const QString& value);
    // Data as Base64 lines of 76 characters (Zolt::Base64Lines); nothing for no bytes.
    void Base64(const QByteArray& data);
    // A record's element: obj->WriteToXml (nothing for nullptr).
    void Record(const TDOX_Base* obj);
    // An element of a tree, with everything inside it.
    void Element(const pugi::xml_node& element);
    // The bytes written; the writer is empty afterwards.
    QByteArray Take();

private:
    void EndStartTag();
    struct TState;
    std::unique_ptr<TState> F;
};

// The same operations as TXmlWriter over a tree: each does what the typed operations of
// TDOX_Base do on the element opened last (at first the element given).
class TXmlTreeWriter {
public:
    explicit TXmlTreeWriter(pugi::xml_node node) : FNode(node) {}
    void Open(const TXmlName& name);
    void Close() { FNode = FNode.parent(); }
    void Attribute(const TXmlName& name, const QString& value);
    void Attribute_AsBoolean(const TXmlName& name, bool value);
    void Attribute_AsInteger(const TXmlName& name, qint64 value);
    void Attribute_AsDateTime(const TXmlName& name, TDateTime value);
    void Text(const QString& value);
    void Base64(const QByteArray& data);
    void Record(const TDOX_Base* obj);

private:
    pugi::xml_node FNode;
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
    // The same as ReadFromNode for an element of an indexed document. This base reads the
    // element with the document model and hands it to ReadFromNode; records read in bulk
    // read it where it lies.
    virtual void ReadFromElement(const TXmlElement& element);
    // ReadFromElement for a record just made, which is as a reset leaves it: records read
    // by the thousand spare the reset. By default ReadFromElement.
    virtual void ReadNewFromElement(const TXmlElement& element);
    // Writes the record's element (named NodeName) with what WriteToNode puts into it. This
    // base builds the element as a tree with WriteToNode and writes the tree; records
    // written in bulk write themselves.
    virtual void WriteToXml(TXmlWriter& out) const;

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
    static void ChildNode_FindAndRead(const TXmlElement& element, TDOX_Base* obj);
    // The same for a member record not read since it was made (ReadNewFromElement); a tree
    // is read as above.
    static void ChildNode_FindAndReadNew(const TXmlElement& element, TDOX_Base* obj);
    static void ChildNode_FindAndReadNew(PXMLNode node, TDOX_Base* obj) { ChildNode_FindAndRead(node, obj); }

    // Typed child elements. Writes return the new element (null when node is null).
    static PXMLNode ChildNode_Write_AsString(PXMLNode node, const TXmlName& name, const QString& value);
    static QString ChildNode_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def);
    static QString ChildNode_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def, PXMLNode& newNode);
    static QString ChildNode_Read_AsString(const TXmlElement& element, const TXmlName& name, const QString& def);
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
// Reads record from the UTF-8 document in utf8 (a leading byte-order mark is ignored) as
// LoadFrom_String does: false for a document that is not well-formed or whose root holds no
// element named as the record; true once the record's ReadFromElement (or ReadFromNode) ran.
// The bytes may be changed and must not be used by others meanwhile. Exceptions of the
// record's reading pass on.
bool ReadRecord(char* utf8, size_t size, TDOX_Base& record);
// The same for bytes that stay as they are (a document that must be parsed as a tree is
// copied first).
bool ReadRecord(const char* utf8, size_t size, TDOX_Base& record);
} // namespace ZoltXml
