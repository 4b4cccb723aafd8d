/*
 * Consumes a text from its front, one delimited piece per call.
 */
#include "foundation/Zolt_StrUtils.h"

QString Fetch(QString& source, const QString& delimiter)
{
    const qsizetype at = delimiter.isEmpty() ? -1 : source.indexOf(delimiter, 0, Qt::CaseSensitive);
    QString head;
    if (at < 0) {
        head = source;
        source.clear();
    } else {
        // Cutting "a=b=c" at "=" returns "a" and leaves "b=c".
        head = source.left(at);
        source.remove(0, at + delimiter.size());
    }
    return head;
}
