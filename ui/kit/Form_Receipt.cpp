/*
 * Turns date values, paths and text lines into what a receipt needs, and puts the finished lines
 * in a file or on the clipboard. The stamps take their separators from FormTime, so they follow
 * the locale passed in. Writing reports failure by an empty path and shows nothing itself, while
 * copying shows its own error box.
 */
#include "ui/kit/Form_Receipt.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString TwoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace FormReceipt {

// Takes a value already in local time and converts nothing. With ":" as separator, 14:05:09 on 5
// March 2024 gives "Mar 5, 2024 02:05:09 pm" in English.
QString SavedStamp(TDateTime local, const QLocale& locale)
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(local, y, mo, d, h, mi, s, ms);
    const QChar ts = FormTime::TimeSeparator(locale);
    // Hours 0 and 12 both show as 12; 13 shows as 1.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return locale.monthName(mo, QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(d)
         + QStringLiteral(", ") + QString::number(y) + QLatin1Char(' ') + TwoDigits(h12) + ts
         + TwoDigits(mi) + ts + TwoDigits(s) + QLatin1Char(' ')
         + (h < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString UtcStamp(TDateTime utc, const QLocale& locale)
{
    // Written as a negation so that not-a-number also counts as unset.
    if (!(utc > 0))
        return QString();
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(utc, y, mo, d, h, mi, s, ms);
    const QChar ds = FormTime::DateSeparator(locale);
    const QChar ts = FormTime::TimeSeparator(locale);
    return QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0')) + ds + TwoDigits(mo) + ds + TwoDigits(d)
         + QLatin1Char(' ') + TwoDigits(h) + ts + TwoDigits(mi) + ts + TwoDigits(s) + QStringLiteral(" UTC");
}

QString FileUrlFor(const QString& path)
{
    const QStringList segments = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString& segment : segments)
        // Everything but the unreserved characters is escaped: "(" and ")" included.
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return QStringLiteral("file://") + encoded.join(QLatin1Char('/'));
}

bool IsWebUrl(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    // A host is required, so "http:page" is refused despite its scheme.
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString WriteOwnerOnly(const QString& folder, const QString& name, const QStringList& lines)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    // The receipts name the event, its password or the student: for the owner's eyes only.
    QFile::setPermissions(folder, kOwnerFolder);
    if (!QFileInfo(folder).isDir())
        return QString();
    // Joined without a separator, so folder must end with one.
    const QString path = folder + name;
    if (!Zolt::PathIsInside(folder, path))
        return QString();
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    // The bytes go to a temporary file that replaces path only on commit; after a failed write an
    // earlier receipt stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.setPermissions(kOwnerFile);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return QString();
    }
    if (!file.commit())
        return QString();
    QFile::setPermissions(path, kOwnerFile);
    return path;
}

void CopyToClipboard(const TFormCommon& common, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    Seams::SetClipboardText(text);
    // Reading the text back is how a failed copy is noticed.
    if (Seams::ClipboardText() != text)
        common.ShowError(QStringLiteral("Unable to copy to clipboard"));
}

} // namespace FormReceipt
