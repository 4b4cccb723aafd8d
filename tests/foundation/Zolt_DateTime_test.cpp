// The fixed date and time texts of the records, the calendar helpers and local<->UTC.
#include "foundation/Zolt_DateTime.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <cmath>
#include <ctime>

using namespace ZoltTime;

namespace {

// Switches the default QLocale to German for one test (the environment's LC_ALL stays).
class GermanLocale : public ::testing::Test {
protected:
    // The default locale is process-wide, so the one in force is copied before it is replaced; in
    // the reverse order FSaved would hold the German locale and later tests would inherit it.
    // GoogleTest runs TearDown after a failed ASSERT as well.
    void SetUp() override
    {
        FSaved = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { QLocale::setDefault(FSaved); }
    QLocale FSaved;
};

// Handed to the readers as their default, so getting it back means that the text was refused. It
// is an ordinary day number, well apart from the dates and times the tables expect, so a refusal
// cannot pass for a match there.
constexpr TDateTime kDef = -777.0;

} // namespace

TEST_F(GermanLocale, EverySecondOfADayRoundTrips)
{
    // Without the decimal comma in force the loop below could pass while showing nothing about
    // locale independence, so the test stops here.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    const TDateTime day = EncodeDate(2020, 3, 5);
    int failures = 0;
    QString firstFailure;
    for (int s = 0; s < 86400; ++s) {
        // Whole-number arithmetic, free of rounding: s = 45296 gives 45296 / 3600 = 12, 754 % 60 =
        // 34 and 45296 % 60 = 56, which is 12:34:56 PM.
        const int h = s / 3600, mi = s / 60 % 60, sec = s % 60;
        const TDateTime v = day + EncodeTime(h, mi, sec, 0);
        const QString text = TDateTimeTool::DateTime_ToString(v);
        // Put together from the integers alone, so it does not depend on the code under test.
        // QString::arg leaves the locale out of %1 to %4. The hour is not padded: 0 becomes 12 AM,
        // 12 becomes 12 PM and 13 becomes 1 PM.
        const QString expected = QStringLiteral("2020/03/05 - %1:%2:%3 %4")
                                     .arg(h % 12 == 0 ? 12 : h % 12)
                                     .arg(mi, 2, 10, QChar(u'0'))
                                     .arg(sec, 2, 10, QChar(u'0'))
                                     .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
        const TDateTime back = TDateTimeTool::DateTime_FromString(text, kDef);
        // The Z form carries milliseconds, so a fraction of 123 ms is added to see it survive. The
        // tolerance of 1e-9 day is about 0.09 ms, so losing even one millisecond counts as a
        // failure.
        const TDateTime vz = v + 123.0 / 86400000.0;
        const TDateTime backZ = TDateTimeTool::DateTimeZ_FromString(TDateTimeTool::DateTimeZ_ToString(vz), kDef);
        if (text != expected || std::abs(back - v) > 1e-9 || std::abs(backZ - vz) > 1e-9) {
            // Failures are counted and just the first is described; a systematic fault would
            // otherwise print up to 86400 messages.
            if (failures++ == 0)
                firstFailure = text + QStringLiteral(" / ") + TDateTimeTool::DateTimeZ_ToString(vz);
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << firstFailure.toStdString();
}

TEST_F(GermanLocale, WrittenForms)
{
    // 21:04 with a fraction tells the two families apart: the plain forms use the 12-hour clock
    // and drop the 250 ms, the Z forms use 24 hours and keep them.
    const TDateTime v = EncodeDateTime(2020, 3, 5, 21, 4, 7, 250);
    EXPECT_EQ(TDateTimeTool::DateTime_ToString(v), QStringLiteral("2020/03/05 - 9:04:07 PM"));
    EXPECT_EQ(TDateTimeTool::Date_ToString(v), QStringLiteral("2020/03/05"));
    EXPECT_EQ(TDateTimeTool::Time_ToString(v), QStringLiteral("9:04:07 PM"));
    EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(v), QStringLiteral("2020/03/05 - 21:04:07.250"));
    EXPECT_EQ(TDateTimeTool::TimeZ_ToString(v), QStringLiteral("21:04:07.250"));
    // Milliseconds are dropped, not rounded up.
    EXPECT_EQ(TDateTimeTool::Time_ToString(EncodeTime(23, 59, 59, 999)), QStringLiteral("11:59:59 PM"));
    // Midnight and noon both print as 12, so the AM or PM mark alone tells hour 0 from hour 12.
    EXPECT_EQ(TDateTimeTool::Time_ToString(EncodeTime(0, 0, 0, 0)), QStringLiteral("12:00:00 AM"));
    EXPECT_EQ(TDateTimeTool::Time_ToString(EncodeTime(12, 0, 0, 0)), QStringLiteral("12:00:00 PM"));
    EXPECT_EQ(TDateTimeTool::Date_ToString(EncodeDate(987, 1, 2)), QStringLiteral("0987/01/02"));
}

TEST(DateTimeTool, ReadingTable)
{
    const TDateTime target = EncodeDateTime(2020, 3, 5, 21, 4, 7);
    const TDateTime targetMs = EncodeDateTime(2020, 3, 5, 21, 4, 7, 250);
    struct Row {
        const char* text;
        bool z;          // DateTimeZ_FromString instead of DateTime_FromString
        // kDef where the text must be refused.
        TDateTime expected;
    } rows[] = {
        {"2020/03/05 - 9:04:07 PM", false, target},
        {"2020/03/05 - 09:04:07 PM", false, target},
        {"2020/03/05 - 09:04:07 pm", false, target},
        {"2020/03/05 - 12:00:00 AM", false, EncodeDate(2020, 3, 5)},
        {"2020/03/05 - 12:59:59 PM", false, EncodeDateTime(2020, 3, 5, 12, 59, 59)},
        {"2020/02/30 - 9:04:07 PM", false, kDef},
        {"2020/03/05 - 13:04:07 PM", false, kDef},
        {"2020/03/05 - 9:60:07 PM", false, kDef},
        {"2020/03/05 - 9:04:07 XM", false, kDef},
        {"0099/03/05 - 9:04:07 PM", false, EncodeDateTime(99, 3, 5, 21, 4, 7)},
        {"2020/03/05 21:04:07", false, target},
        {"  2020/03/05 - 9:04:07 PM \t", false, target},
        {"2020/3/5 - 9:4:7 pm", false, target},
        {"2020/03/05 - 21:04", false, EncodeDateTime(2020, 3, 5, 21, 4, 0)},
        {"2020/03/05 - 12:00:00 AM", false, EncodeDate(2020, 3, 5)},
        {"2020/03/05 - 12:30:00 PM", false, EncodeDateTime(2020, 3, 5, 12, 30, 0)},
        {"2020/03/05", false, kDef},                       // a date alone
        {"", false, kDef},
        {"05/03/2020 - 9:04:07 PM", false, kDef},          // day first
        {"2020/02/30 - 9:04:07 PM", false, kDef},
        {"2020/03/05 - 13:04:07 PM", false, kDef},
        {"2020/03/05 - 24:00:00", false, kDef},
        {"2020/03/05 - 9:60:00", false, kDef},
        {"2020-03-05 - 9:04:07 PM", false, kDef},
        {"2020/03/05 - 9:04:07 XM", false, kDef},
        {"2020/03/05 - 21:04:07.250", true, targetMs},
        {"2020/03/05 21:04:07.250", true, targetMs},
        {" 2020/03/05 21:04:07.250", true, kDef},          // not trimmed: empty date part
        {"2020/03/05 - 21:04:07.250 ", true, kDef},
    };
    for (const Row& r : rows) {
        const QString t = QString::fromUtf8(r.text);
        const TDateTime got = r.z ? TDateTimeTool::DateTimeZ_FromString(t, kDef) : TDateTimeTool::DateTime_FromString(t, kDef);
        // Serves accepted and refused rows alike, since a refusal returns kDef itself. Near day
        // 43895 neighbouring doubles lie about 7e-12 apart, so 1e-9 absorbs rounding from adding
        // date and time.
        EXPECT_NEAR(got, r.expected, 1e-9) << r.text;
    }
    EXPECT_NEAR(TDateTimeTool::Date_FromString(QStringLiteral(" 2020/03/05 "), kDef), EncodeDate(2020, 3, 5), 1e-9);
    // The Z reader does not trim, so the leading blank that Date_FromString accepts one line
    // earlier leads to the default here.
    EXPECT_EQ(TDateTimeTool::DateZ_FromString(QStringLiteral(" 2020/03/05"), kDef), kDef);
    EXPECT_NEAR(TDateTimeTool::Time_FromString(QStringLiteral(" 9:04:07 PM"), kDef), EncodeTime(21, 4, 7, 0), 1e-9);
    EXPECT_EQ(TDateTimeTool::Time_FromString(QStringLiteral("9"), kDef), kDef);
    EXPECT_NEAR(TDateTimeTool::TimeZ_FromString(QStringLiteral("21:04:07.250"), kDef), EncodeTime(21, 4, 7, 250), 1e-9);
}

TEST(ZoltTime, CalendarHelpers)
{
    // Day 0 is 1899-12-30. Whole days are exact in a double, so these two compare with EXPECT_EQ
    // instead of a tolerance.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    // The encoders throw on a date or time that does not exist, whereas the text readers return
    // their default for the same kind of fault.
    EXPECT_THROW(EncodeDate(2021, 2, 29), EZoltError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EZoltError);
    struct Row {
        TDateTime v;
        int y, mo, d, h, mi, s, ms;
    } rows[] = {
        {43895.5, 2020, 3, 5, 12, 0, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},      // negative: day -1, a quarter of that day
        {0.99999999999, 1899, 12, 31, 0, 0, 0, 0}, // rounds to the millisecond first
        {EncodeDateTime(2026, 11, 1, 1, 30, 59, 999), 2026, 11, 1, 1, 30, 59, 999},
    };
    for (const Row& r : rows) {
        int y, mo, d, h, mi, s, ms;
        // The fraction counts forward from midnight even for negative values: -1.25 is day -1 at
        // 06:00, not day -2 at 18:00. The third row is 1e-11 day short of midnight, far less than
        // a millisecond, so rounding must carry into the next date.
        DecodeDateTime(r.v, y, mo, d, h, mi, s, ms);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Comparing whole arrays reports all seven fields together.
        EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}), (std::array{r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms})) << r.v;
    }
    const QDateTime q = ToQDateTime(EncodeDateTime(2020, 3, 5, 21, 4, 7, 250), QTimeZone::utc());
    EXPECT_EQ(q, QDateTime(QDate(2020, 3, 5), QTime(21, 4, 7, 250), QTimeZone::utc()));
    EXPECT_NEAR(FromQDateTime(q), EncodeDateTime(2020, 3, 5, 21, 4, 7, 250), 1e-10);
}

// The calendar arithmetic agrees with QDate on every day from 500 BC to 9999, and the date
// text of every day from year 1 on reads back as that day.
TEST(ZoltTime, CalendarAgreesWithQDateOnEveryDay)
{
    const QDate base(1899, 12, 30);
    // QDate has no year 0, so DecodeDateTime must also step from year -1 straight to year 1 to
    // agree.
    const qint64 first = base.daysTo(QDate(-500, 1, 1));
    const qint64 last = base.daysTo(QDate(9999, 12, 31));
    const qint64 year1 = base.daysTo(QDate(1, 1, 1));
    int failures = 0;
    qint64 firstFailure = 0;
    for (qint64 day = first; day <= last; ++day) {
        int y, mo, d, h, mi, s, ms;
        DecodeDateTime(double(day), y, mo, d, h, mi, s, ms);
        const QDate q = base.addDays(day);
        bool ok = y == q.year() && mo == q.month() && d == q.day();
        // The text round trip runs on multiples of 7 only, which limits the cost over some 3.8
        // million days; the remainder is 0 for negative multiples too, so days before 1899 take
        // part. Exact comparison is right because whole days carry no rounding.
        if (ok && day >= year1 && day % 7 == 0)
            ok = TDateTimeTool::Date_FromString(TDateTimeTool::Date_ToString(double(day)), kDef) == double(day);
        if (!ok && failures++ == 0)
            firstFailure = day;
    }
    EXPECT_EQ(failures, 0) << "first at day " << firstFailure;
    // Dates that do not exist do not read.
    for (const char* text : {"2021/02/29", "1900/02/29", "2020/04/31", "0000/01/01", "2020/00/10"})
        EXPECT_EQ(TDateTimeTool::Date_FromString(QString::fromLatin1(text), kDef), kDef) << text;
    // 2000 is divisible by 400 and so a leap year, unlike 1900 in the list before.
    EXPECT_EQ(TDateTimeTool::Date_FromString(QStringLiteral("2000/02/29"), kDef), EncodeDate(2000, 2, 29));
}

// Values far outside any calendar are clamped, not overflowed (the sanitizer build checks
// the arithmetic): they still give a text, and NaN or infinity count as day 0.
TEST(ZoltTime, HugeValuesAreClamped)
{
    // 1.07e11 days is about 9.24e18 ms, just over the qint64 limit of about 9.22e18; the clamp at
    // 1e11 days gives 8.64e18, which fits.
    for (TDateTime v : {1.07e11, 2e11, 1e300, -1.07e11, -1e300}) {
        const QString text = TDateTimeTool::DateTimeZ_ToString(v);
        EXPECT_FALSE(text.isEmpty()) << v;
        EXPECT_EQ(text, TDateTimeTool::DateTimeZ_ToString(v > 0 ? 1e11 : -1e11)) << v;
        EXPECT_EQ(RoundedMs(v), RoundedMs(v > 0 ? 1e11 : -1e11)) << v;
    }
    EXPECT_EQ(RoundedMs(1e11), qint64(1e11) * 86400000);
    EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(std::nan("")), QStringLiteral("1899/12/30 - 00:00:00.000"));
    // Infinity is not clamped like 1e300: it gives day 0, as NaN does.
    EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(HUGE_VAL), QStringLiteral("1899/12/30 - 00:00:00.000"));
    EXPECT_EQ(RoundedMs(std::nan("")), 0);
}

TEST(ZoltTime, NewYorkGapAndOverlap)
{
    const QTimeZone ny("America/New_York");
    ASSERT_TRUE(ny.isValid());
    struct Row {
        TDateTime local, utc;
    } rows[] = {
        // Gap: 02:30 does not exist; the clock moves forward to 03:30 EDT.
        {EncodeDateTime(2026, 3, 8, 2, 30, 0), EncodeDateTime(2026, 3, 8, 7, 30, 0)},
        {EncodeDateTime(2026, 3, 8, 1, 59, 59), EncodeDateTime(2026, 3, 8, 6, 59, 59)},
        {EncodeDateTime(2026, 3, 8, 3, 0, 0), EncodeDateTime(2026, 3, 8, 7, 0, 0)},
        // Overlap: 01:30 happens twice; the first (EDT) is taken.
        {EncodeDateTime(2026, 11, 1, 1, 30, 0), EncodeDateTime(2026, 11, 1, 5, 30, 0)},
        {EncodeDateTime(2026, 11, 1, 0, 59, 0), EncodeDateTime(2026, 11, 1, 4, 59, 0)},
        {EncodeDateTime(2026, 11, 1, 2, 0, 0), EncodeDateTime(2026, 11, 1, 7, 0, 0)},
        {EncodeDateTime(2026, 7, 1, 12, 0, 0, 5), EncodeDateTime(2026, 7, 1, 16, 0, 0, 5)},
        {EncodeDateTime(2026, 1, 15, 23, 0, 0), EncodeDateTime(2026, 1, 16, 4, 0, 0)},
    };
    for (const Row& r : rows) {
        // Examples of the offsets: 02:30 in the gap is read with the winter offset of -5 h, giving
        // 07:30 UTC, while the doubled 01:30 takes the summer offset of -4 h, giving 05:30 UTC.
        EXPECT_NEAR(LocalToUtc(r.local, ny), r.utc, 1e-9) << TDateTimeTool::DateTimeZ_ToString(r.local).toStdString();
        // The system zone is New York under ctest.
        EXPECT_NEAR(LocalToUtc(r.local), r.utc, 1e-9);
    }
    // The second 01:30 of the overlap (06:30 UTC) shows as 01:30 again.
    EXPECT_NEAR(UtcToLocal(EncodeDateTime(2026, 11, 1, 6, 30, 0), ny), EncodeDateTime(2026, 11, 1, 1, 30, 0), 1e-9);
    // Every UTC minute of both change days maps to a local time that maps back to it,
    // except the repeated hour, whose second pass maps to the first.
    for (TDateTime startDay : {EncodeDate(2026, 3, 8), EncodeDate(2026, 11, 1)}) {
        for (int m = 0; m < 24 * 60; m += 1) {
            const TDateTime u = startDay + m / 1440.0;
            const TDateTime back = LocalToUtc(UtcToLocal(u, ny), ny);
            // At m = 390, 06:30 UTC shows as 01:30 local, which converts back to 05:30 UTC, one
            // hour less than u.
            const bool secondPass = startDay == EncodeDate(2026, 11, 1) && m >= 6 * 60 && m < 7 * 60;
            ASSERT_NEAR(back, secondPass ? u - 1.0 / 24 : u, 1e-9) << m;
        }
    }
}

TEST(ZoltTime, PinnedClock)
{
    const TDateTime real = NowUtc();
    // 25569 is the day number of 1970-01-01, where the system's millisecond count starts.
    const TDateTime sys = double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
    EXPECT_NEAR(real, sys, 2.0 / 86400);
    SetClockForTests([] { return EncodeDateTime(2026, 7, 1, 16, 0, 0); });
    EXPECT_EQ(NowUtc(), EncodeDateTime(2026, 7, 1, 16, 0, 0));
    // Uses the system zone, so it needs New York as set by ctest: 16:00 UTC less four summer hours
    // is 12:00.
    EXPECT_NEAR(NowLocal(), EncodeDateTime(2026, 7, 1, 12, 0, 0), 1e-9);
    // An empty function brings the system clock back; a pinned one left behind would reach later
    // tests in this process. The check after it compares with the earlier sys, hence the
    // two-second allowance.
    SetClockForTests({});
    EXPECT_NEAR(NowUtc(), sys, 2.0 / 86400);
}

TEST(ZoltTime, LocalZoneFollowsTz)
{
    // The kept zone is asked for again as soon as TZ changes, so a conversion never uses a
    // zone the process has left.
    const QByteArray old = qgetenv("TZ");
    const TDateTime noonUtc = EncodeDateTime(2026, 7, 1, 12, 0, 0);
    struct Row {
        const char* tz;
        TDateTime local;
    } rows[] = {
        {"Europe/Berlin", EncodeDateTime(2026, 7, 1, 14, 0, 0)},
        {"Asia/Tokyo", EncodeDateTime(2026, 7, 1, 21, 0, 0)},
        {"America/New_York", EncodeDateTime(2026, 7, 1, 8, 0, 0)},
    };
    for (const Row& r : rows) {
        qputenv("TZ", r.tz);
        // Makes the C library read TZ again; changing the variable alone does not promise that.
        tzset();
        EXPECT_EQ(LocalZone().id(), QByteArray(r.tz));
        EXPECT_NEAR(UtcToLocal(noonUtc), r.local, 1e-9) << r.tz;
        EXPECT_NEAR(LocalToUtc(r.local), noonUtc, 1e-9) << r.tz;
    }
    // A null array means TZ was unset, which differs from set but empty. The loop uses EXPECT and
    // not ASSERT, so a failed check still reaches this restoring step.
    if (old.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", old);
    tzset();
}
