// The lists and texts that the card and coupon dialogs share: the state, country, month
// and year lists, how a stored value selects a list item, how a typed letter does, and the
// amount as the dialogs show it; and the frame and controls both dialogs build alike.
#pragma once

#include <QLocale>
#include <functional>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialog;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TFormCommon;

namespace PaymentFields {

// "-" followed by the fifty states of the United States as "Alabama - AL" ... in
// alphabetical order.
QStringList UsStateItems();
// The coupon dialog's countries: "-", "United States", "Canada", ... "Other" (16 items).
QStringList CountryItems();
// "-", "01" .. "12".
QStringList ExpMonthItems();
// "-", then every year from currentYear (2020 at the earliest) to twenty years on, never
// past 2050, the last year the card record accepts.
QStringList ExpYearItems(int currentYear);
inline constexpr int kLastExpiryYear = 2050;
inline constexpr int kFirstExpiryYear = 2020;

// "$" + the amount in dollars with two decimals in the locale's decimal separator
// (no grouping) + " USD": 500 cents give "$5.00 USD".
QString AmountUSD(qint32 cents, const QLocale& locale = QLocale());

// The two-letter code of a state item: its text after the first "-", trimmed ("" for "-").
QString StateCodeFromItem(const QString& item);

// Selects "-" (the first item), then, when value is not empty, each item whose text ends
// with value (any letter case) in turn: the last such item stays selected.
void SelectItemEndingWith(QComboBox* list, const QString& value);
// Selects the first item, then the item equal to value (any letter case), if any.
void SelectItemEqualTo(QComboBox* list, const QString& value);
// The lowest index whose text begins with the typed text's first character (any letter
// case); -1 when none does or nothing was typed.
int IndexForTypedLetter(const QComboBox* list, const QString& typed);
// The character of a key press that a list's typed-letter choice takes (a printable text,
// neither Ctrl nor Alt held); "" for every other event.
QString TypedLetter(const QEvent* event);

// ---- the frame and controls of a payment dialog ------------------------------------

// Names the dialog, titles it "Payment Information" and gives it its TFormCommon in the
// payment colours, with the header built and its description (the server's text) shown
// as plain text.
TFormCommon* BuildPaymentForm(QDialog* dialog, const QString& objectName);
QLineEdit* NewEdit(QWidget* parent, const QString& name);
// A list that cannot be typed into, holding items.
QComboBox* NewList(QWidget* parent, const QString& name, const QStringList& items);
// A hidden "Test" button that never takes the focus: the developer aids.
QPushButton* NewTestButton(QWidget* parent, const QString& name);

// Every keystroke in edit goes through setter, then the form validates again; nothing
// happens while the dialog fills its controls itself (updatingUI).
void TrackEdit(QDialog* dialog, QLineEdit* edit, const bool& updatingUI, TFormCommon* common,
               std::function<void(const QString&)> setter);

} // namespace PaymentFields
