// What the two receipts (the event-creation receipt and the upload receipt) share: the
// stamps they print, the file URL of the page they write and which receipt URLs they
// open, their files for the owner's eyes only, and the copy to the clipboard.
#pragma once

#include "foundation/Zolt_Common.h"

#include <QLocale>
#include <QString>
#include <QStringList>

class TFormCommon;

namespace FormReceipt {

// "Jan 9, 2025 11:01:02 pm": a local time with the locale's short month name and time
// separator, the hour on the 12-hour clock.
QString SavedStamp(TDateTime local, const QLocale& locale = QLocale());
// "2025/01/09 07:04:03 UTC" with the locale's date and time separators; empty when the
// time is not set (never the zero date).
QString UtcStamp(TDateTime utc, const QLocale& locale = QLocale());

// "file://" + the path, each segment percent-encoded as UTF-8 ("/" kept, a space as %20,
// "(" as %28, ")" as %29).
QString FileUrlFor(const QString& path);
// True for an http or https URL with a host: what a server's receipt URL must be to be
// handed to the browser.
bool IsWebUrl(const QString& url);

// Writes lines, each followed by a line feed, as UTF-8 to folder + name through a save
// file: the folder (parents included) is made when missing, and both are closed to all but
// their owner where the file system allows it. The path written; empty when the name
// would leave the folder or nothing could be written (an earlier file stays as it was).
QString WriteOwnerOnly(const QString& folder, const QString& name, const QStringList& lines);

// The lines, each followed by a line feed, to the clipboard; an error box of the form says
// so when the clipboard did not take them (the user relies on the copy).
void CopyToClipboard(const TFormCommon& common, const QStringList& lines);

} // namespace FormReceipt
