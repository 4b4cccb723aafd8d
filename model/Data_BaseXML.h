// TDOX_BaseCorvantis: the enciphered document envelope. Its documents have the root
// element "Tovra"; saves and loads take a start code that selects the cipher (an empty or
// unknown start code means plain XML). Loading without a start code is refused.
#pragma once

#include "foundation/Util_Color.h"
#include "foundation/Zolt_XML_DataObject_Base.h"

class TDOX_BaseCorvantis : public TDOX_Base {
public:
    using TDOX_Base::TDOX_Base;

    // The second argument is a start code here; the root element is always "Tovra".
    QString SaveTo_String(const QString& startCode = QString()) const override;
    bool SaveTo_Stream(TStream* s, const QString& startCode = QString()) const override;
    bool SaveTo_File(const QString& fqFilename, const QString& startCode = QString()) const override;

    // Always throw EZoltError("Unsupported - We always want to Cypher").
    bool LoadFrom_String(const QString& str) override;
    bool LoadFrom_Stream(TStream* s) override;
    bool LoadFrom_File(const QString& fqFilename) override;

    virtual bool LoadFrom_String(const QString& str, const QString& startCode);
    virtual bool LoadFrom_Stream(TStream* s, const QString& startCode);
    virtual bool LoadFrom_File(const QString& fqFilename, const QString& startCode);
    // Loads from a whole enciphered document held in bytes, which are taken: deciphered and
    // parsed where they lie, without copies, and left empty. The same rules as the loads
    // above; for large replies, where each copy would cost memory and time.
    bool LoadFrom_Bytes(QByteArray& bytes, const QString& startCode);

    // Bulk data: the whole of value, from its first byte, as Base64 lines; position restored.
    static PXMLNode ChildNode_Write_AsBinary(PXMLNode node, const TXmlName& name, TMemoryStream* value);
    static bool ChildNode_Read_AsBinary(PXMLNode node, const TXmlName& name, TMemoryStream* value);
    static bool ChildNode_Read_AsBinary(PXMLNode node, const TXmlName& name, TMemoryStream* value, PXMLNode& newNode);
    static bool ChildNode_Read_AsBinary(const TXmlElement& element, const TXmlName& name, TMemoryStream* value,
                                        TXmlElement& newElement);

    static PXMLNode ChildNode_Write_AsColor(PXMLNode node, const QString& name, TColor value);
    static TColor ChildNode_Read_AsColor(PXMLNode node, const QString& name, TColor def);
    static TColor ChildNode_Read_AsColor(PXMLNode node, const QString& name, TColor def, PXMLNode& newNode);
    static void Attribute_Write_AsColor(PXMLNode node, const QString& name, TColor value);
    static TColor Attribute_Read_AsColor(PXMLNode node, const QString& name, TColor def);
    static PXMLNode ChildNode_Write_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor value);
    static TAlphaColor ChildNode_Read_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor def);
    static TAlphaColor ChildNode_Read_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor def, PXMLNode& newNode);
    static void Attribute_Write_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor value);
    static TAlphaColor Attribute_Read_AsAlphaColor(PXMLNode node, const QString& name, TAlphaColor def);
};
