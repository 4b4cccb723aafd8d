#include "foundation/Zolt_DateTime.h"

#include <QDate>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// TDateTime of 1970-01-01.
constexpr qint64 UnixDateDelta = 25569;

QDate BaseDate()
{
    return QDate(1899, 12, 30);
}

// The proleptic Gregorian calendar by arithmetic (H. Hinnant's days_from_civil and
// civil_from_days), in days since 1899-12-30: the same dates as QDate, without its
// per-field calendar calls. Years before 1 follow QDate's numbering (no year 0).
qint64 DaysFromCivil(int y, int m, int d)
{
    qint64 yy = y < 1 ? qint64(y) + 1 : qint64(y);
    yy -= m <= 2;
    const qint64 era = (yy >= 0 ? yy : yy - 399) / 400;
    const qint64 yoe = yy - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + UnixDateDelta;
}

void CivilFromDays(qint64 days, int& y, int& m, int& d)
{
    const qint64 z = days - UnixDateDelta + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 yy = yoe + era * 400 + (m <= 2);
    y = int(yy < 1 ? yy - 1 : yy);
}

bool IsValidDate(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Beyond this many days from 1899-12-30 (about 273 million years) a value is no date
// anyone means; it is clamped there so that the millisecond count stays far inside 64 bits.
constexpr double kMaxDays = 1e11;

// v x 86 400 000 rounded, halves away from zero; NaN counts as 0, the rest is clamped.
qint64 ClampedRoundedMs(TDateTime v)
{
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, -kMaxDays, kMaxDays);
    return qint64(std::llround(v * double(MSecsPerDay)));
}

// A TDateTime as a linear count of milliseconds since 1899-12-30 00:00. Negative values
// follow the TDateTime convention: the integral part is the day, the fraction (taken
// without its sign) the time of that day. Rounded to the millisecond first.
qint64 ToLinearMs(TDateTime v)
{
    if (!std::isfinite(v))
        return 0;
    const qint64 t = ClampedRoundedMs(v);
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

// The texts are built as ASCII in a small buffer: no allocation per field.
class TAsciiText {
public:
    // The decimal form of v (a minus sign first when negative), filled with '0' on the left
    // up to width characters; never cut.
    void Number(int v, int width)
    {
        if (v >= 0 && v < 100 && width <= 2) {
            if (v >= 10 || width == 2)
                Put(char('0' + v / 10));
            Put(char('0' + v % 10));
            return;
        }
        char digits[16];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        for (auto n = r.ptr - digits; n < width; ++n)
            Put('0');
        for (const char* c = digits; c < r.ptr; ++c)
            Put(*c);
    }
    void Put(char c) { FBuf[FLen++] = c; }
    void Put(const char* s)
    {
        while (*s)
            Put(*s++);
    }
    int Copy(char* out) const
    {
        std::memcpy(out, FBuf, size_t(FLen));
        return FLen;
    }

private:
    char FBuf[ZoltTime::kMaxTextLength];
    int FLen = 0;
};

void DateText(TAsciiText& t, const Fields& f)
{
    t.Number(f.y, 4);
    t.Put('/');
    t.Number(f.mo, 2);
    t.Put('/');
    t.Number(f.d, 2);
}

// "h:nn:ss AMPM"
void PlainTimeText(TAsciiText& t, const Fields& f)
{
    t.Number(f.h % 12 == 0 ? 12 : f.h % 12, 0);
    t.Put(':');
    t.Number(f.mi, 2);
    t.Put(':');
    t.Number(f.s, 2);
    t.Put(f.h < 12 ? " AM" : " PM");
}

// "hh:nn:ss.zzz"
void PreciseTimeText(TAsciiText& t, const Fields& f)
{
    t.Number(f.h, 2);
    t.Put(':');
    t.Number(f.mi, 2);
    t.Put(':');
    t.Number(f.s, 2);
    t.Put('.');
    t.Number(f.ms, 3);
}

QString ToQString(TDateTime v, ZoltTime::TTextForm form)
{
    char buf[ZoltTime::kMaxTextLength];
    const int n = ZoltTime::FormatText(v, form, buf);
    return QString::fromLatin1(buf, n);
}

// The readers work on a view of code units: UTF-16 for QString, UTF-8 bytes for text taken
// straight from a document. Every character they look for is ASCII, and a UTF-8 byte of a
// character beyond ASCII is never one of them, so both give the same result.
template <class C>
using TView = std::basic_string_view<C>;

template <class C>
unsigned Unit(C c)
{
    return unsigned(std::make_unsigned_t<C>(c));
}

template <class C>
TView<C> TrimView(TView<C> s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && Unit(s[b]) <= 0x20)
        ++b;
    while (e > b && Unit(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

template <class C>
bool IsDigit(C c)
{
    return Unit(c) >= '0' && Unit(c) <= '9';
}

// Reads 1..maxDigits ASCII digits at pos.
template <class C>
bool ScanNumber(TView<C> s, size_t& pos, int maxDigits, int& value, int* digits = nullptr)
{
    int n = 0;
    int v = 0;
    while (pos < s.size() && IsDigit(s[pos]) && n < maxDigits) {
        v = v * 10 + int(Unit(s[pos]) - '0');
        ++pos;
        ++n;
    }
    if (n == 0 || (pos < s.size() && IsDigit(s[pos])))
        return false;
    value = v;
    if (digits)
        *digits = n;
    return true;
}

template <class C>
bool ScanChar(TView<C> s, size_t& pos, char c)
{
    if (pos < s.size() && Unit(s[pos]) == unsigned(c)) {
        ++pos;
        return true;
    }
    return false;
}

// "y/m/d" with the year first; a year of one or two digits is taken in the current century.
template <class C>
std::optional<TDateTime> ParseDate(TView<C> s)
{
    size_t pos = 0;
    int y = 0, mo = 0, d = 0, yDigits = 0;
    if (!ScanNumber(s, pos, 4, y, &yDigits) || !ScanChar(s, pos, '/') || !ScanNumber(s, pos, 2, mo)
        || !ScanChar(s, pos, '/') || !ScanNumber(s, pos, 2, d) || pos != s.size())
        return std::nullopt;
    if (yDigits <= 2)
        y += (QDate::currentDate().year() / 100) * 100;
    if (!IsValidDate(y, mo, d))
        return std::nullopt;
    return double(DaysFromCivil(y, mo, d));
}

// True when s ends in the two letters m (upper case) in any letter case.
template <class C>
bool EndsWithMarker(TView<C> s, const char* m)
{
    if (s.size() < 2)
        return false;
    auto up = [](unsigned c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    return up(Unit(s[s.size() - 2])) == unsigned(m[0]) && up(Unit(s[s.size() - 1])) == unsigned(m[1]);
}

// "h:n[:s[.z]]" with an optional AM/PM marker (blanks before it allowed); without a marker
// the hour is on a 24-hour clock.
template <class C>
std::optional<TDateTime> ParseTime(TView<C> s)
{
    TView<C> body = s;
    int marker = 0; // 1 AM, 2 PM
    if (EndsWithMarker(s, "AM"))
        marker = 1;
    else if (EndsWithMarker(s, "PM"))
        marker = 2;
    if (marker) {
        body = s.substr(0, s.size() - 2);
        while (!body.empty() && Unit(body.back()) <= 0x20)
            body.remove_suffix(1);
    }
    size_t pos = 0;
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (!ScanNumber(body, pos, 2, h) || !ScanChar(body, pos, ':') || !ScanNumber(body, pos, 2, mi))
        return std::nullopt;
    if (ScanChar(body, pos, ':')) {
        if (!ScanNumber(body, pos, 2, sec))
            return std::nullopt;
        if (ScanChar(body, pos, '.') && !ScanNumber(body, pos, 3, ms))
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
template <class C>
bool SplitDateTime(TView<C> v, TView<C>& datePart, TView<C>& timePart)
{
    for (size_t i = 0; i + 3 <= v.size(); ++i) {
        if (Unit(v[i]) == ' ' && Unit(v[i + 1]) == '-' && Unit(v[i + 2]) == ' ') {
            datePart = v.substr(0, i);
            timePart = v.substr(i + 3);
            return true;
        }
    }
    for (size_t i = 0; i < v.size(); ++i) {
        if (Unit(v[i]) == ' ') {
            datePart = v.substr(0, i);
            timePart = v.substr(i + 1);
            return true;
        }
    }
    return false;
}

template <class C>
TDateTime ReadDateTime(TView<C> value, TDateTime def, bool trim)
{
    const TView<C> v = trim ? TrimView(value) : value;
    TView<C> dp, tp;
    if (!SplitDateTime(v, dp, tp))
        return def;
    if (trim) {
        dp = TrimView(dp);
        tp = TrimView(tp);
    }
    const auto d = ParseDate(dp);
    const auto t = ParseTime(tp);
    if (!d || !t)
        return def;
    return Combine(*d, *t);
}

// The form that DateTime_ToString writes ("yyyy/mm/dd - h:nn:ss AM"), read at fixed places:
// the same value as the general reader, which takes everything else (and anything this
// one refuses).
template <class C>
std::optional<TDateTime> ReadWrittenDateTime(TView<C> v)
{
    const size_t n = v.size();
    if (n != 23 && n != 24)
        return std::nullopt;
    // A digit's value, or something above 9 for any other code unit.
    auto d = [&](size_t i) { return Unit(v[i]) - unsigned('0'); };
    const size_t t = n - 9;                     // the ':' after the hour (one or two digits)
    const unsigned y0 = d(0), y1 = d(1), y2 = d(2), y3 = d(3), mo0 = d(5), mo1 = d(6), d0 = d(8), d1 = d(9);
    const unsigned h0 = d(13), h1 = n == 24 ? d(14) : 0, mi0 = d(t + 1), mi1 = d(t + 2), s0 = d(t + 4), s1 = d(t + 5);
    if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (mo0 > 9) | (mo1 > 9) | (d0 > 9) | (d1 > 9) | (h0 > 9) | (h1 > 9)
        | (mi0 > 9) | (mi1 > 9) | (s0 > 9) | (s1 > 9))
        return std::nullopt;
    auto is = [&](size_t i, char c) { return Unit(v[i]) == unsigned(c); };
    if (!is(4, '/') || !is(7, '/') || !is(10, ' ') || !is(11, '-') || !is(12, ' ') || !is(t, ':') || !is(t + 3, ':')
        || !is(t + 6, ' ') || !is(n - 1, 'M'))
        return std::nullopt;
    const bool pm = is(n - 2, 'P');
    if (!pm && !is(n - 2, 'A'))
        return std::nullopt;
    const int y = int(y0 * 1000 + y1 * 100 + y2 * 10 + y3);
    const int mo = int(mo0 * 10 + mo1);
    const int day = int(d0 * 10 + d1);
    int h = int(n == 24 ? h0 * 10 + h1 : h0);
    const int mi = int(mi0 * 10 + mi1);
    const int sec = int(s0 * 10 + s1);
    if (y < 100 || !IsValidDate(y, mo, day) || h > 12 || mi > 59 || sec > 59)
        return std::nullopt;
    if (h == 12)
        h = 0;
    if (pm)
        h += 12;
    // As EncodeTime computes it, so that both readers give the same value to the last bit.
    const double time = double(((h * 60 + mi) * 60 + sec) * 1000) / double(MSecsPerDay);
    return Combine(double(DaysFromCivil(y, mo, day)), time);
}

template <class C>
TDateTime ReadText(TView<C> text, ZoltTime::TTextForm form, TDateTime def)
{
    using namespace ZoltTime;
    switch (form) {
    case tfDateTime:
        if (const auto fast = ReadWrittenDateTime(text))
            return *fast;
        return ReadDateTime(text, def, true);
    case tfDateTimeZ:
        return ReadDateTime(text, def, false);
    case tfDate:
        return ParseDate(TrimView(text)).value_or(def);
    case tfDateZ:
        return ParseDate(text).value_or(def);
    case tfTime:
        return ParseTime(TrimView(text)).value_or(def);
    case tfTimeZ:
        return ParseTime(text).value_or(def);
    }
    return def;
}

TDateTime ReadQString(const QString& s, ZoltTime::TTextForm form, TDateTime def)
{
    return ReadText(TView<char16_t>(reinterpret_cast<const char16_t*>(s.constData()), size_t(s.size())), form, def);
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

using namespace ZoltTime;

QString TDateTimeTool::DateTime_ToString(TDateTime value) { return ToQString(value, tfDateTime); }
QString TDateTimeTool::Date_ToString(TDateTime value) { return ToQString(value, tfDate); }
QString TDateTimeTool::Time_ToString(TDateTime value) { return ToQString(value, tfTime); }
QString TDateTimeTool::DateTimeZ_ToString(TDateTime value) { return ToQString(value, tfDateTimeZ); }
QString TDateTimeTool::DateZ_ToString(TDateTime value) { return ToQString(value, tfDateZ); }
QString TDateTimeTool::TimeZ_ToString(TDateTime value) { return ToQString(value, tfTimeZ); }

TDateTime TDateTimeTool::DateTime_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadQString(value, tfDateTime, defaultValue);
}

TDateTime TDateTimeTool::Date_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadQString(value, tfDate, defaultValue);
}

TDateTime TDateTimeTool::Time_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadQString(value, tfTime, defaultValue);
}

TDateTime TDateTimeTool::DateTimeZ_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadQString(value, tfDateTimeZ, defaultValue);
}

TDateTime TDateTimeTool::DateZ_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadQString(value, tfDateZ, defaultValue);
}

TDateTime TDateTimeTool::TimeZ_FromString(const QString& value, TDateTime defaultValue)
{
    return ReadQString(value, tfTimeZ, defaultValue);
}

// ---- ZoltTime

namespace ZoltTime {

qint64 RoundedMs(TDateTime v)
{
    return ClampedRoundedMs(v);
}

namespace {
// A few texts of the written form and their values, both ways, kept per thread: a document
// holds the same few times over and over (the event's window, its deadline, times not set).
// The entry used longest ago makes room for a new one.
struct TDateMemo {
    static constexpr int kSize = 4;
    struct TEntry {
        char Text[24];       // the text, one of 23 characters followed by a NUL
        size_t Size = 0;     // 0: empty
        quint64 Bits = 0;    // of the value
        TDateTime Value = 0;
        quint64 Used = 0;
    };
    TEntry Entries[kSize];
    quint64 Clock = 0;

    TEntry& Victim()
    {
        TEntry* v = &Entries[0];
        for (TEntry& e : Entries)
            if (e.Used < v->Used)
                v = &e;
        return *v;
    }
};
thread_local TDateMemo t_readMemo;
thread_local TDateMemo t_writeMemo;
} // namespace

int FormatText(TDateTime v, TTextForm form, char* out)
{
    if (form == tfDateTime) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        TDateMemo& memo = t_writeMemo;
        for (TDateMemo::TEntry& e : memo.Entries) {
            if (e.Size > 0 && e.Bits == bits) {
                e.Used = ++memo.Clock;
                std::memcpy(out, e.Text, 24);   // the written form has 23 or 24 characters
                return int(e.Size);
            }
        }
        const Fields f = Decode(v);
        TAsciiText t;
        DateText(t, f);
        t.Put(" - ");
        PlainTimeText(t, f);
        const int n = t.Copy(out);
        if (n == 23 || n == 24) {
            TDateMemo::TEntry& e = memo.Victim();
            std::memcpy(e.Text, out, size_t(n));
            e.Text[23] = n == 24 ? out[23] : '\0';
            e.Size = size_t(n);
            e.Bits = bits;
            e.Used = ++memo.Clock;
        }
        return n;
    }
    const Fields f = Decode(v);
    TAsciiText t;
    if (form != tfTime && form != tfTimeZ)
        DateText(t, f);
    if (form == tfDateTime || form == tfDateTimeZ)
        t.Put(" - ");
    if (form == tfDateTime || form == tfTime)
        PlainTimeText(t, f);
    else if (form == tfDateTimeZ || form == tfTimeZ)
        PreciseTimeText(t, f);
    return t.Copy(out);
}

TDateTime ParseText(std::string_view utf8, TTextForm form, TDateTime def)
{
    if (form != tfDateTime || (utf8.size() != 23 && utf8.size() != 24))
        return ReadText(utf8, form, def);
    char key[24];
    std::memcpy(key, utf8.data(), 23);
    key[23] = utf8.size() == 24 ? utf8[23] : '\0';
    quint64 k[3];
    std::memcpy(k, key, 24);
    TDateMemo& memo = t_readMemo;
    for (TDateMemo::TEntry& e : memo.Entries) {
        quint64 t[3];
        std::memcpy(t, e.Text, 24);
        if (e.Size == utf8.size() && t[0] == k[0] && t[1] == k[1] && t[2] == k[2]) {
            e.Used = ++memo.Clock;
            return e.Value;
        }
    }
    const auto value = ReadWrittenDateTime(utf8);
    if (!value)
        return ReadText(utf8, form, def);
    TDateMemo::TEntry& e = memo.Victim();
    std::memcpy(e.Text, key, 24);
    e.Size = utf8.size();
    e.Value = *value;
    e.Used = ++memo.Clock;
    return *value;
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
    CivilFromDays(day, y, mo, d);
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

QTimeZone LocalZone()
{
    static QMutex mutex;
    static QTimeZone zone;
    static QByteArray zoneTz;      // TZ as it was when the zone was asked for
    static bool zoneTzSet = false;
    static bool known = false;
    static QElapsedTimer age;
    const char* env = std::getenv("TZ");
    const bool tzSet = env != nullptr;
    QMutexLocker lock(&mutex);
    if (!known || tzSet != zoneTzSet || (tzSet && zoneTz != env) || age.elapsed() > 60000) {
        zone = QTimeZone::systemTimeZone();
        zoneTz = tzSet ? QByteArray(env) : QByteArray();
        zoneTzSet = tzSet;
        known = true;
        age.start();
    }
    return zone;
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
