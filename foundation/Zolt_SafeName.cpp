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

// Characters that are not shown but change how a name looks: every format character
// (Unicode's class Cf: the soft hyphen, zero-width spaces and joiners, the direction
// marks, embeddings, overrides and isolates, where a right-to-left override makes
// "x_\u202Efdp.exe" show as "x_exe.pdf", the Arabic and Syriac marks that join what
// follows, the invisible operators, the interlinear annotation controls, the zero-width
// no-break space, the tag characters), and the line and paragraph separators. The table
// is the format class of Unicode 15.1 (and the whole tag block); Qt's own category, which
// may follow an older Unicode, adds whatever a newer one puts there.
bool Invisible(char32_t u)
{
    static constexpr struct { char32_t First, Last; } kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
    };
    for (const auto& r : kRanges) {
        if (u < r.First)
            break;
        if (u <= r.Last)
            return true;
    }
    const QChar::Category c = QChar::category(u);
    return c == QChar::Other_Format || c == QChar::Separator_Line || c == QChar::Separator_Paragraph;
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
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isSurrogate()) {
            // A pair stands for one character; a lone half is no character and is dropped.
            if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
                const char32_t u = QChar::surrogateToUcs4(c, name.at(i + 1));
                if (!Invisible(u))
                    out.append(QStringView(name).mid(i, 2));
                ++i;
            }
            continue;
        }
        if (!Invisible(c.unicode()))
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
