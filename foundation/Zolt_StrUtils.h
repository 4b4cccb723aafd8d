// Fetch: cuts a text at its first delimiter.
#pragma once

#include <QString>

// Returns the text of source before the first delimiter (case-sensitive) and removes it and
// the delimiter from source. Without a delimiter in source (an empty delimiter is never
// found) the whole of source is returned and source is left empty, so a loop that fetches
// until source is empty always ends.
QString Fetch(QString& source, const QString& delimiter);
