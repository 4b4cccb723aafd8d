#include "foundation/Zolt_DateTime.h"

#include <QDate>
#include <QMutex>
#include <QMutexLocker>
#include <cmath>
#include <optional>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// TDateTime of 1970-01-01.
constexpr qint64 UnixDateDelta = 25569;

QDate BaseDate()
{
    return QDate(1899, 12, 30);
}

// A TDateTime as a linear count of milliseconds since 1899-12-30 00:00. Negative values
// follow the TDateTime convention: the integral part is the day, the fraction (taken
// without its sign) the time of that day. Rounded to the millisecond first.
qint64 ToLinearMs(TDateTime v)
{
    if (!std::isfinite(v))
        return 0;
    const qint64 t = qint64(std::llround(v * double(MSecsPerDay)));
    const qint64 day = t / MSecsPerDay;          // truncates toward zero
    const qint64 time = (t < 0 ? -t : t) % MSecsPerDay;
    return day * MSecsPerDay + time;
}

TDateTime FromLinearMs(qint64 ms)
{
    qint64 day = ms / MSecsPerDay;
    qint64 time = ms % MSecsPerDay;
    if (time < 0) {
        time += MSecsPerDay;
        --day;
    }
    const double frac = double(time) / double(MSecsPerDay);
    return day >= 0 ? double(day) + frac : double(day) - frac;
}

struct Fields {
    int y, mo, d, h, mi, s, ms;
};

Fields Decode(TDateTime v)
{
    Fields f{};
    ZoltTime::DecodeDateTime(v, f.y, f.mo, f.d, f.h, f.mi, f.s, f.ms);
    return f;
}

QString Pad(int v, int width)
{
    return QString::number(v).rightJustified(width, u'0');
}

QString DateText(const Fields& f)
{
    return Pad(f.y, 4) + u'/' + Pad(f.mo, 2) + u'/' + Pad(f.d, 2);
}

// "h:nn:ss AMPM"
QString PlainTimeText(const Fields& f)
{
    const int h12 = f.h % 12 == 0 ? 12 : f.h % 12;
    return QString::number(h12) + u':' + Pad(f.mi, 2) + u':' + Pad(f.s, 2)
        + (f.h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// "hh:nn:ss.zzz"
QString PreciseTimeText(const Fields& f)
{
    return Pad(f.h, 2) + u':' + Pad(f.mi, 2) + u':' + Pad(f.s, 2) + u'.' + Pad(f.ms, 3);
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads 1..maxDigits ASCII digits at pos.
bool ScanNumber(const QString& s, qsizetype& pos, int maxDigits, int& value, int* digits = nullptr)
{
    int n = 0;
    int v = 0;
    while (pos < s.size() && IsDigit(s.at(pos)) && n < maxDigits) {
        v = v * 10 + (s.at(pos).unicode() - u'0');
        ++pos;
        ++n;
    }
    if (n == 0 || (pos < s.size() && IsDigit(s.at(pos))))
        return false;
    value = v;
    if (digits)
        *digits = n;
    return true;
}

bool ScanChar(const QString& s, qsizetype& pos, QChar c)
{
    if (pos < s.size() && s.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

// "y/m/d" with the year first; a year of one or two digits is taken in the current century.
std::optional<TDateTime> ParseDate(const QString& s)
{
    qsizetype pos = 0;
    int y = 0, mo = 0, d = 0, yDigits = 0;
    if (!ScanNumber(s, pos, 4, y, &yDigits) || !ScanChar(s, pos, u'/') || !ScanNumber(s, pos, 2, mo)
        || !ScanChar(s, pos, u'/') || !ScanNumber(s, pos, 2, d) || pos != s.size())
        return std::nullopt;
    if (yDigits <= 2)
        y += (QDate::currentDate().year() / 100) * 100;
    if (y < 1 || !QDate::isValid(y, mo, d))
        return std::nullopt;
    return double(BaseDate().daysTo(QDate(y, mo, d)));
}

// "h:n[:s[.z]]" with an optional AM/PM marker (blanks before it allowed); without a marker
// the hour is on a 24-hour clock.
std::optional<TDateTime> ParseTime(const QString& s)
{
    QString body = s;
    int marker = 0; // 1 AM, 2 PM
    {
        const QString up = Zolt::UpperAscii(s);
        if (up.endsWith(QStringLiteral("AM")))
            marker = 1;
        else if (up.endsWith(QStringLiteral("PM")))
            marker = 2;
        if (marker)
            body = Zolt::TrimRight(s.left(s.size() - 2));
    }
    qsizetype pos = 0;
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (!ScanNumber(body, pos, 2, h) || !ScanChar(body, pos, u':') || !ScanNumber(body, pos, 2, mi))
        return std::nullopt;
    if (ScanChar(body, pos, u':')) {
        if (!ScanNumber(body, pos, 2, sec))
            return std::nullopt;
        if (ScanChar(body, pos, u'.') && !ScanNumber(body, pos, 3, ms))
            return std::nullopt;
    }
    if (pos != body.size())
        return std::nullopt;
    if (marker) {
        if (h > 12)
            return std::nullopt;
        if (h == 12)
            h = 0;
        if (marker == 2)
            h += 12;
    }
    if (h > 23 || mi > 59 || sec > 59 || ms > 999)
        return std::nullopt;
    return ZoltTime::EncodeTime(h, mi, sec, ms);
}

TDateTime Combine(TDateTime date, TDateTime time)
{
    return date >= 0 ? date + time : date - time;
}

// Splits at the first " - ", else at the first blank; false when neither is there.
bool SplitDateTime(const QString& v, QString& datePart, QString& timePart)
{
    qsizetype i = v.indexOf(QStringLiteral(" - "));
    if (i >= 0) {
        datePart = v.left(i);
        timePart = v.mid(i + 3);
        return true;
    }
    i = v.indexOf(u' ');
    if (i >= 0) {
        datePart = v.left(i);
        timePart = v.mid(i + 1);
        return true;
    }
    return false;
}

TDateTime ReadDateTime(const QString& value, TDateTime def, bool trim)
{
    const QString v = trim ? Zolt::Trim(value) : value;
    QString dp, tp;
    if (!SplitDateTime(v, dp, tp))
        return def;
    if (trim) {
        dp = Zolt::Trim(dp);
        tp = Zolt::Trim(tp);
    }
    const auto d = ParseDate(dp);
    const auto t = ParseTime(tp);
    if (!d || !t)
        return def;
    return Combine(*d, *t);
}

QMutex g_clockMutex;
std::function<TDateTime()> g_clock;

qint64 OffsetMsAt(const QTimeZone& zone, qint64 utcLinearMs)
{
    const qint64 unixMs = utcLinearMs - UnixDateDelta * MSecsPerDay;
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC))) * 1000;
}

} // namespace

// ---- TDateTimeTool

QString TDateTimeTool::DateTime_ToString(TDateTime value)
{
    const Fields f = Decode(value);
    return DateText(f) + QStringLiteral(" - ") + PlainTimeText(f);
}

TDateTime TDateTimeTool::DateTime_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadDateTime(value, defaultValue, true);
}

QString TDateTimeTool::Date_ToString(TDateTime value)
{
    return DateText(Decode(value));
}

TDateTime TDateTimeTool::Date_FromString(const QString& value, TDateTime defaultValue)
{
    return ParseDate(Zolt::Trim(value)).value_or(defaultValue);
}

QString TDateTimeTool::Time_ToString(TDateTime value)
{
    return PlainTimeText(Decode(value));
}

TDateTime TDateTimeTool::Time_FromString(const QString& value, TDateTime defaultValue)
{
    return ParseTime(Zolt::Trim(value)).value_or(defaultValue);
}

QString TDateTimeTool::DateTimeZ_ToString(TDateTime value)
{
    const Fields f = Decode(value);
    return DateText(f) + QStringLiteral(" - ") + PreciseTimeText(f);
}

TDateTime TDateTimeTool::DateTimeZ_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadDateTime(value, defaultValue, false);
}

QString TDateTimeTool::DateZ_ToString(TDateTime value)
{
    return DateText(Decode(value));
}

TDateTime TDateTimeTool::DateZ_FromString(const QString& value, TDateTime defaultValue)
{
    return ParseDate(value).value_or(defaultValue);
}

QString TDateTimeTool::TimeZ_ToString(TDateTime value)
{
    return PreciseTimeText(Decode(value));
}

TDateTime TDateTimeTool::TimeZ_FromString(const QString& value, TDateTime defaultValue)
{
    return ParseTime(value).value_or(defaultValue);
}

// ---- ZoltTime

namespace ZoltTime {

qint64 RoundedMs(TDateTime v)
{
    return qint64(std::llround(v * double(MSecsPerDay)));
}

TDateTime EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        throw EZoltError(QStringLiteral("Invalid argument to date encode"));
    return double(BaseDate().daysTo(QDate(year, month, day)));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        throw EZoltError(QStringLiteral("Invalid argument to time encode"));
    return double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(MSecsPerDay);
}

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return Combine(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

void DecodeDateTime(TDateTime v, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms)
{
    const qint64 lin = ToLinearMs(v);
    qint64 day = lin / MSecsPerDay;
    qint64 time = lin % MSecsPerDay;
    if (time < 0) {
        time += MSecsPerDay;
        --day;
    }
    const QDate date = BaseDate().addDays(day);
    y = date.year();
    mo = date.month();
    d = date.day();
    h = int(time / 3600000);
    mi = int(time / 60000 % 60);
    s = int(time / 1000 % 60);
    ms = int(time % 1000);
}

QDateTime ToQDateTime(TDateTime v, QTimeZone zone)
{
    const qint64 lin = ToLinearMs(v);
    qint64 day = lin / MSecsPerDay;
    qint64 time = lin % MSecsPerDay;
    if (time < 0) {
        time += MSecsPerDay;
        --day;
    }
    return QDateTime(BaseDate().addDays(day), QTime::fromMSecsSinceStartOfDay(int(time)), zone);
}

TDateTime FromQDateTime(const QDateTime& dt)
{
    const qint64 day = BaseDate().daysTo(dt.date());
    return FromLinearMs(day * MSecsPerDay + dt.time().msecsSinceStartOfDay());
}

TDateTime UtcToLocal(TDateTime utc, const QTimeZone& local)
{
    const qint64 u = ToLinearMs(utc);
    return FromLinearMs(u + OffsetMsAt(local, u));
}

TDateTime LocalToUtc(TDateTime local, const QTimeZone& localZone)
{
    // Find the instants t with t + offset(t) == wall clock w. The offsets in force a day
    // before and a day after w cover every transition near it.
    const qint64 w = ToLinearMs(local);
    const qint64 before = OffsetMsAt(localZone, w - MSecsPerDay);
    const qint64 after = OffsetMsAt(localZone, w + MSecsPerDay);
    const qint64 t1 = w - before;
    const qint64 t2 = w - after;
    const bool ok1 = OffsetMsAt(localZone, t1) == before;
    const bool ok2 = OffsetMsAt(localZone, t2) == after;
    qint64 t;
    if (ok1 && ok2)
        t = std::min(t1, t2);       // an overlap: the earlier occurrence
    else if (ok1)
        t = t1;
    else if (ok2)
        t = t2;
    else
        t = t1;                     // a gap: the wall clock moved forward by the gap
    return FromLinearMs(t);
}

TDateTime NowUtc()
{
    std::function<TDateTime()> clock;
    {
        QMutexLocker lock(&g_clockMutex);
        clock = g_clock;
    }
    if (clock)
        return clock();
    return FromLinearMs(QDateTime::currentMSecsSinceEpoch() + UnixDateDelta * MSecsPerDay);
}

TDateTime NowLocal()
{
    return UtcToLocal(NowUtc());
}

void SetClockForTests(std::function<TDateTime()> nowUtc)
{
    QMutexLocker lock(&g_clockMutex);
    g_clock = std::move(nowUtc);
}

} // namespace ZoltTime
