// Tells whether UTF-8 bytes are a well-formed XML 1.0 document, as a conforming parser
// decides it; the document model is built only from documents that pass.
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

} // namespace ZoltXml
