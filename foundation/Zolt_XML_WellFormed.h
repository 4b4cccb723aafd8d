// Tells whether UTF-8 bytes are a well-formed XML 1.0 document, as a conforming parser
// decides it, or one that reads once the characters XML 1.0 cannot hold are dropped from
// its values; the document model is built only from documents that pass.
#pragma once

#include <cstddef>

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

// Removes, in place, every character that XML 1.0 cannot hold from strict UTF-8 bytes (a
// value of a document CheckDocument passed, or the whole of one found
// WellFormedWhenDropped, where every such character stands inside a value) and returns
// the new size.
size_t DropForbiddenCharacters(char* data, size_t size);

} // namespace ZoltXml
