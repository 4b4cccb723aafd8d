/*
 * Supplies the fixed lists, the amount text, the selection rules and the control factories from
 * which payment dialogs are put together. The state, country, month and year lists begin with "-",
 * so index 0 means that nothing is chosen, and the two Select functions go back to it before they
 * look for a match. State items carry their code at the end: StateCodeFromItem cuts it off, and
 * SelectItemEndingWith finds the item again from it. Nothing is kept here between calls; TrackEdit
 * leaves behind a connection that ties an edit to its setter and to the form's validation.
 */
#include "ui/payment/Form_PaymentFields.h"

#include "foundation/Zolt_Common.h"
#include "ui/kit/Form_Common.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace PaymentFields {

QStringList UsStateItems()
{
    // The part after the first hyphen is the code that StateCodeFromItem returns, so a name
    // containing a hyphen of its own would break that split.
    static const char* const kStates[] = {
        "Alabama - AL",        "Alaska - AK",         "Arizona - AZ",        "Arkansas - AR",
        "California - CA",     "Colorado - CO",       "Connecticut - CT",    "Delaware - DE",
        "Florida - FL",        "Georgia - GA",        "Hawaii - HI",         "Idaho - ID",
        "Illinois - IL",       "Indiana - IN",        "Iowa - IA",           "Kansas - KS",
        "Kentucky - KY",       "Louisiana - LA",      "Maine - ME",          "Maryland - MD",
        "Massachusetts - MA",  "Michigan - MI",       "Minnesota - MN",      "Mississippi - MS",
        "Missouri - MO",       "Montana - MT",        "Nebraska - NE",       "Nevada - NV",
        "New Hampshire - NH",  "New Jersey - NJ",     "New Mexico - NM",     "New York - NY",
        "North Carolina - NC", "North Dakota - ND",   "Ohio - OH",           "Oklahoma - OK",
        "Oregon - OR",         "Pennsylvania - PA",   "Rhode Island - RI",   "South Carolina - SC",
        "South Dakota - SD",   "Tennessee - TN",      "Texas - TX",          "Utah - UT",
        "Vermont - VT",        "Virginia - VA",       "Washington - WA",     "West Virginia - WV",
        "Wisconsin - WI",      "Wyoming - WY",
    };
    QStringList items{QStringLiteral("-")};
    for (const char* s : kStates)
        items.append(QString::fromLatin1(s));
    return items;
}

QStringList CountryItems()
{
    // SelectItemEqualTo compares the whole text, so a value spelt with a plain hyphen does not
    // match the item with the en dash and leaves "-" selected.
    return {
        QStringLiteral("-"),
        QStringLiteral("United States"),
        QStringLiteral("Canada"),
        QStringLiteral("Mexico"),
        QStringLiteral("Americas \u2013 Other"),   // en dash
        QStringLiteral("Scotland"),
        QStringLiteral("UK - Other"),
        QStringLiteral("Europe"),
        QStringLiteral("Russia"),
        QStringLiteral("China"),
        QStringLiteral("India"),
        QStringLiteral("Japan"),
        QStringLiteral("Asia - Other"),
        QStringLiteral("Africa"),
        QStringLiteral("Australia - NZ"),
        QStringLiteral("Other"),
    };
}

QStringList ExpMonthItems()
{
    QStringList items{QStringLiteral("-")};
    // Two digits with a leading zero: 3 becomes "03". As "-" takes index 0, the index of a month
    // is its number.
    for (int m = 1; m <= 12; ++m)
        items.append(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    return items;
}

QStringList ExpYearItems(int currentYear)
{
    QStringList items{QStringLiteral("-")};
    // For 2025 the years run from 2025 to 2045, for 2040 from 2040 to 2050. A current year after
    // 2050 puts first above last, the loop does not run and "-" alone remains.
    const int first = std::max(currentYear, kFirstExpiryYear);
    const int last = std::min(first + 20, kLastExpiryYear);
    for (int y = first; y <= last; ++y)
        items.append(QString::number(y));
    return items;
}

QString AmountUSD(qint32 cents, const QLocale& locale)
{
    // Whole cents: no rounding of a binary fraction can change the amount shown.
    const qint64 value = cents;
    // The value is widened to 64 bits first, because the lowest 32-bit number has no positive
    // counterpart in 32 bits.
    const qint64 magnitude = value < 0 ? -value : value;
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    text += locale.decimalPoint();
    // The remainder is padded to two digits: 1205 cents give 12 and "05". The sign follows the
    // dollar mark, so -1205 gives "$-12.05 USD" with a point as separator.
    text += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("$") + text + QStringLiteral(" USD");
}

QString StateCodeFromItem(const QString& item)
{
    // "Ohio - OH" leaves " OH", trimmed to "OH". A text without a hyphen is taken whole, so a bare
    // code passes through.
    const int dash = item.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return Zolt::Trim(item);
    return Zolt::Trim(item.mid(dash + 1));
}

void SelectItemEndingWith(QComboBox* list, const QString& value)
{
    if (list == nullptr || list->count() == 0)
        return;
    list->setCurrentIndex(0);
    // Every text ends with the empty string, so without this return an empty value would select
    // the last item.
    if (value.isEmpty())
        return;
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).endsWith(value, Qt::CaseInsensitive))
            list->setCurrentIndex(i);
}

void SelectItemEqualTo(QComboBox* list, const QString& value)
{
    if (list == nullptr || list->count() == 0)
        return;
    list->setCurrentIndex(0);
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).compare(value, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return;
        }
}

int IndexForTypedLetter(const QComboBox* list, const QString& typed)
{
    if (list == nullptr || typed.isEmpty() || !typed.at(0).isPrint())
        return -1;
    const QString letter = typed.left(1);
    // The search starts at the top each time, so typing the same letter again does not move on:
    // "n" gives Nebraska in the state list, and "1" gives "10" in the month list.
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(letter, Qt::CaseInsensitive))
            return i;
    return -1;
}

QString TypedLetter(const QEvent* event)
{
    // The type is checked before the cast, which is valid for key events alone.
    if (event->type() != QEvent::KeyPress)
        return QString();
    const auto* key = static_cast<const QKeyEvent*>(event);
    const QString typed = key->text();
    if (typed.isEmpty() || !typed.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return QString();
    return typed;
}

TFormCommon* BuildPaymentForm(QDialog* dialog, const QString& objectName)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(QStringLiteral("Payment Information"));
    TFormCommon::TColors colors;
    colors.Background = FormColors::PaymentBackground;
    colors.OKEnabled = FormColors::PaymentOKEnabled;
    colors.OKDisabled = FormColors::OKDisabled;
    auto* common = new TFormCommon(dialog, colors);
    common->BuildHeader(QString());
    common->lblDescription()->setTextFormat(Qt::PlainText);
    return common;
}

QLineEdit* NewEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QComboBox* NewList(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setEditable(false);
    list->addItems(items);
    return list;
}

QPushButton* NewTestButton(QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(QStringLiteral("Test"), parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setVisible(false);
    return button;
}

void TrackEdit(QDialog* dialog, QLineEdit* edit, const bool& updatingUI, TFormCommon* common,
               std::function<void(const QString&)> setter)
{
    // The flag is captured by reference and read at each change, so it must outlive the
    // connection, as a member of the dialog does; a local variable would dangle.
    QObject::connect(edit, &QLineEdit::textChanged, dialog,
                     [&updatingUI, common, setter = std::move(setter)](const QString& text) {
                         // textChanged also fires when code calls setText, so without this check
                         // filling the controls would write back into the data.
                         if (updatingUI)
                             return;
                         // The setter runs first so that the validation sees the new value.
                         setter(text);
                         common->Revalidate();
                     });
}

} // namespace PaymentFields
