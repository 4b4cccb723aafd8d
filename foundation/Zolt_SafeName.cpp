#include "foundation/Zolt_SafeName.h"

#include <QDir>
#include <QFileInfo>

namespace Zolt {

namespace {

bool Unsafe(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'/' || u == u'\\' || u == u':' || u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Characters that are not shown but change how a name looks: zero-width spaces and joiners,
// the direction marks, embeddings, overrides and isolates (a right-to-left override makes
// "x_\u202Efdp.exe" show as "x_exe.pdf"), the word joiner and invisible operators, and the
// zero-width no-break space (byte-order mark).
bool Invisible(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2060 && u <= 0x2069) ||
           u == 0xFEFF;
}

// The longest prefix of s whose UTF-8 form fits in maxBytes, never splitting a surrogate
// pair.
QString FitUtf8(const QString& s, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        int n;
        qsizetype step = 1;
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            n = 4;
            step = 2;
        } else if (c.unicode() < 0x80) {
            n = 1;
        } else if (c.unicode() < 0x800) {
            n = 2;
        } else {
            n = 3;
        }
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        i += step;
    }
    return s.left(i);
}

} // namespace

QString SafeFileName(const QString& name, int maxUtf8Bytes)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!Invisible(c))
            out.append(Unsafe(c) ? QChar(u'_') : c);
    }

    if (maxUtf8Bytes < 24)
        maxUtf8Bytes = 24;
    if (out.toUtf8().size() > maxUtf8Bytes) {
        QString ext;
        const qsizetype dot = out.lastIndexOf(QChar(u'.'));
        if (dot > 0 && out.mid(dot).toUtf8().size() <= 16)
            ext = out.mid(dot);
        const int extBytes = int(ext.toUtf8().size());
        out = FitUtf8(out.left(out.size() - ext.size()), maxUtf8Bytes - extBytes) + ext;
    }

    // After shortening, so that no cut can bring back a ".." or a leading dot; neither
    // step makes the name longer. The name is one path component (it holds no separator),
    // so only the name ".." as a whole leads out of its folder: "report..v2.pdf" is kept.
    if (out == QLatin1String(".."))
        out = QStringLiteral("_");
    if (out.startsWith(QChar(u'.')))
        out[0] = QChar(u'_');
    if (out.isEmpty())
        out = QStringLiteral("_");
    return out;
}

bool PathIsInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString prefix = f.endsWith(QChar(u'/')) ? f : f + QChar(u'/');
    return p.size() > prefix.size() && p.startsWith(prefix);
}

} // namespace Zolt
