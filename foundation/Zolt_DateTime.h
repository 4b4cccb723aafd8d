// Fixed, locale-independent date and time texts used by every record's XML.
#pragma once

#include "Zolt_Common.h"
#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <string_view>

class TDateTimeTool {
public:
    static QString DateTime_ToString(TDateTime value);   // "yyyy/mm/dd - h:nn:ss AMPM"
    static TDateTime DateTime_FromString(const QString& value, TDateTime defaultValue);
    static QString Date_ToString(TDateTime value);       // "yyyy/mm/dd"
    static TDateTime Date_FromString(const QString& value, TDateTime defaultValue);
    static QString Time_ToString(TDateTime value);       // "h:nn:ss AMPM"
    static TDateTime Time_FromString(const QString& value, TDateTime defaultValue);
    static QString DateTimeZ_ToString(TDateTime value);  // "yyyy/mm/dd - hh:nn:ss.zzz"
    static TDateTime DateTimeZ_FromString(const QString& value, TDateTime defaultValue);
    static QString DateZ_ToString(TDateTime value);
    static TDateTime DateZ_FromString(const QString& value, TDateTime defaultValue);
    static QString TimeZ_ToString(TDateTime value);      // "hh:nn:ss.zzz"
    static TDateTime TimeZ_FromString(const QString& value, TDateTime defaultValue);
};

// Conversions between TDateTime and calendar values, and between local time and UTC.
// The one place where local<->UTC happens (daylight-saving gaps included).
namespace ZoltTime {
TDateTime EncodeDate(int year, int month, int day);           // throws EZoltError on an invalid date
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms = 0);
void DecodeDateTime(TDateTime v, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms);
// A TDateTime read as a wall-clock value (no zone) and back; milliseconds rounded.
QDateTime ToQDateTime(TDateTime v, QTimeZone zone);
TDateTime FromQDateTime(const QDateTime& dt);                 // the wall-clock fields of dt
// The system's time zone. Asking the system costs file look-ups on every call when TZ is
// unset, and a grid converts a time per cell: the zone is kept, and asked for again when TZ
// changes or a minute has passed (a zone changed in the system settings shows within it).
QTimeZone LocalZone();
// UTC value -> local wall clock, and local wall clock -> UTC. A local time inside a
// daylight-saving gap is taken as the same wall clock shifted forward by the gap; a local
// time inside an overlap is taken as its first (earlier) occurrence.
TDateTime UtcToLocal(TDateTime utc, const QTimeZone& local = LocalZone());
TDateTime LocalToUtc(TDateTime local, const QTimeZone& localZone = LocalZone());
// v as whole milliseconds (v x 86 400 000 rounded to the nearest, halves away from zero):
// the precision at which records and forms compare times. Values beyond 1e11 days either
// way count as 1e11 days (and NaN as 0), here and in every conversion of this unit.
qint64 RoundedMs(TDateTime v);
// The clock every layer reads. Tests may pin it; an empty function restores the real one.
TDateTime NowUtc();

// The text forms of TDateTimeTool without a QString, for the XML writer and reader.
enum TTextForm { tfDateTime, tfDate, tfTime, tfDateTimeZ, tfDateZ, tfTimeZ };
constexpr int kMaxTextLength = 48;
// Writes the form of v as ASCII into out (room for kMaxTextLength bytes); the length.
int FormatText(TDateTime v, TTextForm form, char* out);
// Reads a UTF-8 text as TDateTimeTool's FromString of that form does.
TDateTime ParseText(std::string_view utf8, TTextForm form, TDateTime def);
TDateTime NowLocal();   // UtcToLocal(NowUtc())
void SetClockForTests(std::function<TDateTime()> nowUtc);
} // namespace ZoltTime
