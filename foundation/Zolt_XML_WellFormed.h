// Tells whether UTF-8 bytes are a well-formed XML 1.0 document, as a conforming parser
// decides it, or one that reads once the characters XML 1.0 cannot hold are dropped from
// its values; the document model is built only from documents that pass.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <vector>

namespace ZoltXml {

// True for a well-formed XML 1.0 document in strict UTF-8: at most one XML declaration, at
// its very start; exactly one root element with only comments, processing instructions and
// white space around it; matching tags; unique attribute names; no raw '<' in attribute
// values; only the five predefined entities and character references to characters XML
// can hold; no "]]>" in text and no "--" inside comments; every character one that XML 1.0
// allows. A document type declaration is refused: our documents never carry one, and
// entities it could declare are not expanded by the document model.
// The bytes must not begin with a byte-order mark (callers strip it).
// Works without recursion, so any depth of nesting is checked in linear time.
bool IsWellFormed(const char* data, size_t size);

// What reading makes of a document. Other writers put the characters that XML 1.0 cannot
// hold (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE, U+FFFF) raw into attribute
// values and element text, where our own writer drops them: such a document is read with
// them dropped. Anywhere else (in a name, a comment, a processing instruction, between
// attributes, outside the root) they are as fatal as every other fault IsWellFormed finds,
// and so is a character reference to one of them.
enum class TDocumentCheck {
    Refused,                 // not well-formed, even with those characters dropped
    WellFormed,              // well-formed as it stands
    WellFormedWhenDropped,   // well-formed once DropForbiddenCharacters has run over it
};
TDocumentCheck CheckDocument(const char* data, size_t size);

// The elements and attributes of a document as a check finds them: where each lies in the
// bytes checked, for reading the document without building a tree of it. Offsets count from
// the first byte checked; a document of 4 GiB or more is checked but not indexed.
struct TDocumentIndex {
    static constexpr quint32 kNone = 0xFFFFFFFFu;
    struct TElement {
        quint32 Start;            // its '<'
        quint32 End;              // just after it (after "/>" or the end tag's '>')
        quint32 Name;
        quint32 NameSize;
        quint32 ContentBegin;     // just after the start tag ("/>": End)
        quint32 ContentEnd;       // the end tag's '<' ("/>": End)
        quint32 FirstAttribute;   // into Attributes
        quint32 AttributeCount;
        quint32 FirstChild;       // an element, or kNone
        quint32 NextSibling;      // an element, or kNone
    };
    struct TAttribute {
        quint32 Name;
        quint32 NameSize;
        quint32 Value;            // between the quotes, as it stands (references not resolved)
        quint32 ValueSize;
        bool Resolve;             // it holds a reference, a tab, LF or CR: reading changes it
    };
    std::vector<TElement> Elements;       // in document order: the root first
    std::vector<TAttribute> Attributes;
    bool Complete = false;                // false when the document was too large to index
};
// As CheckDocument, and for a document that passes as WellFormed, fills index (emptied
// first); for one found WellFormedWhenDropped the index is left incomplete.
TDocumentCheck CheckDocument(const char* data, size_t size, TDocumentIndex& index);

// Removes, in place, every character that XML 1.0 cannot hold from strict UTF-8 bytes (a
// value of a document CheckDocument passed, or the whole of one found
// WellFormedWhenDropped, where every such character stands inside a value) and returns
// the new size.
size_t DropForbiddenCharacters(char* data, size_t size);

} // namespace ZoltXml
