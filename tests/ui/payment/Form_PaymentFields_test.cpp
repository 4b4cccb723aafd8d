// The payment dialogs' shared lists and texts: the amount in dollars from whole cents in
// the locale's decimal separator, the expiry years offered, and the item lookups.
#include "ui/payment/Form_PaymentFields.h"

#include <QComboBox>
#include <gtest/gtest.h>

using namespace PaymentFields;

// Calls the payment helpers directly, without a dialog or a server, and compares their results
// with fixed texts. Only the lookups need a widget, a combo box filled from the state list itself,
// so list and lookup are checked together. The tests share no state and may run in any order.
TEST(PaymentFields, AmountInDollarsFromCents)
{
    struct Case {
        qint32 Cents;
        const char* C;
        const char* German;
    };
    // Cents are padded to two digits (5 gives 0.05), the minus follows the dollar sign, no
    // thousands are grouped, and the largest qint32 must not overflow.
    const Case cases[] = {
        {500, "$5.00 USD", "$5,00 USD"},         {1250, "$12.50 USD", "$12,50 USD"},
        {5, "$0.05 USD", "$0,05 USD"},           {0, "$0.00 USD", "$0,00 USD"},
        {99, "$0.99 USD", "$0,99 USD"},          {123456789, "$1234567.89 USD", "$1234567,89 USD"},
        {-250, "$-2.50 USD", "$-2,50 USD"},      {2147483647, "$21474836.47 USD", "$21474836,47 USD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AmountUSD(c.Cents, QLocale::c()), QString::fromLatin1(c.C)) << c.Cents;
        EXPECT_EQ(AmountUSD(c.Cents, QLocale(QLocale::German, QLocale::Germany)), QString::fromLatin1(c.German))
            << c.Cents;
    }
}

TEST(PaymentFields, ExpiryYearsNeverBeforeTheCardRecordsRangeNorPastIt)
{
    EXPECT_EQ(ExpYearItems(2019).mid(1, 1), QStringList{QStringLiteral("2020")});
    // The "-" entry plus 21 years; 2019 is raised to 2020, while 2040 is cut off at 2050.
    EXPECT_EQ(ExpYearItems(2019).size(), 1 + 21);
    EXPECT_EQ(ExpYearItems(2040).last(), QStringLiteral("2050"));
    EXPECT_EQ(ExpYearItems(2051), QStringList{QStringLiteral("-")});
    EXPECT_EQ(ExpMonthItems().size(), 13);
    EXPECT_EQ(ExpMonthItems().at(1), QStringLiteral("01"));
}

TEST(PaymentFields, ListsAndLookups)
{
    const QStringList states = UsStateItems();
    ASSERT_EQ(states.size(), 51);
    EXPECT_EQ(states.first(), QStringLiteral("-"));
    EXPECT_EQ(states.last(), QStringLiteral("Wyoming - WY"));
    // Starts at 2 so that the leading "-" stays out of the alphabetical comparison.
    for (int i = 2; i < states.size(); ++i)
        EXPECT_LT(states[i - 1], states[i]);
    EXPECT_EQ(CountryItems().size(), 16);
    EXPECT_EQ(CountryItems().at(4), QStringLiteral("Americas \u2013 Other"));

    EXPECT_EQ(StateCodeFromItem(QStringLiteral("New York - NY")), QStringLiteral("NY"));
    EXPECT_EQ(StateCodeFromItem(QStringLiteral("-")), QString());

    QComboBox list;
    list.addItems(states);
    // The code matches in either case; an empty one goes back to item 0.
    SelectItemEndingWith(&list, QStringLiteral("va"));
    EXPECT_EQ(list.currentText(), QStringLiteral("Virginia - VA"));
    SelectItemEndingWith(&list, QString());
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(list.itemText(IndexForTypedLetter(&list, QStringLiteral("m"))), QStringLiteral("Maine - ME"));
    EXPECT_EQ(IndexForTypedLetter(&list, QStringLiteral("x")), -1);
    EXPECT_EQ(IndexForTypedLetter(&list, QString()), -1);
}
