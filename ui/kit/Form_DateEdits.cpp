#include "ui/kit/Form_DateEdits.h"

#include "foundation/Zolt_DateTime.h"
#include "ui/kit/Form_Common.h"

#include <QDateEdit>
#include <QEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTimeEdit>

namespace FormDateEdits {

namespace {

// What an empty edit shows in place of its value (an empty text would turn the feature off).
const QString kEmptyText = QStringLiteral(" ");

// Set while ShowUtc writes both edits: the pair is not half changed by the user then.
int gShowing = 0;

bool InEmptyMode(const QDateEdit* date)
{
    return !date->specialValueText().isEmpty();
}

void LeaveEmptyMode(QDateEdit* date, QTimeEdit* time)
{
    date->setSpecialValueText(QString());
    time->setSpecialValueText(QString());
}

// Fills an empty pair when the user starts to change it, and lets the pair leave its empty
// look once it holds a value.
class TPairKeeper : public QObject {
public:
    TPairKeeper(QDateEdit* date, QTimeEdit* time, std::function<TDateTime()> startUtc)
        : QObject(date), FDate(date), FTime(time), FStartUtc(std::move(startUtc))
    {
        // The edits take the keys; their inner line edits the clicks.
        for (QWidget* edit : {static_cast<QWidget*>(date), static_cast<QWidget*>(time)}) {
            edit->installEventFilter(this);
            for (QLineEdit* inner : edit->findChildren<QLineEdit*>())
                inner->installEventFilter(this);
        }
        connect(date, &QDateEdit::dateChanged, this, [this] { ValueChanged(); });
        connect(time, &QTimeEdit::timeChanged, this, [this] { ValueChanged(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QWidget*>(watched);
        // Tab and Shift+Tab go to the next and previous control, as everywhere in the form,
        // not to the edit's next part (Left and Right move between the parts).
        if (event->type() == QEvent::KeyPress && (watched == FDate || watched == FTime)) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && edit->parentWidget() != nullptr) {
                QCoreApplication::sendEvent(edit->parentWidget(), event);
                return true;
            }
        }
        if (edit != nullptr && edit->isEnabled() && StartsAChange(event) && FDate && FTime && IsEmpty(FDate)) {
            TDateTime start = FStartUtc ? FStartUtc() : 0;
            if (!(start > 0))
                start = StartOfThisHourUtc();
            ShowUtc(FDate, FTime, start);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool StartsAChange(const QEvent* event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Escape:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
                return false;
            default:
                return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            }
        }
        default:
            return false;
        }
    }

    void ValueChanged()
    {
        if (gShowing == 0 && FDate && FTime && InEmptyMode(FDate)
            && (FDate->date() != FDate->minimumDate() || FTime->time() != FTime->minimumTime()))
            LeaveEmptyMode(FDate, FTime);
    }

    QPointer<QDateEdit> FDate;
    QPointer<QTimeEdit> FTime;
    std::function<TDateTime()> FStartUtc;
};

} // namespace

QDate EmptyDate()
{
    return QDate(2000, 1, 1);
}

void MakePair(QDateEdit* date, QTimeEdit* time, std::function<TDateTime()> startUtc)
{
    date->setMinimumDate(EmptyDate());
    time->setMinimumTime(QTime(0, 0));
    new TPairKeeper(date, time, std::move(startUtc));
}

void ShowUtc(QDateEdit* date, QTimeEdit* time, TDateTime utc)
{
    ++gShowing;
    const auto done = qScopeGuard([] { --gShowing; });
    if (!(utc > 0)) {
        date->setSpecialValueText(kEmptyText);
        time->setSpecialValueText(kEmptyText);
        date->setDate(date->minimumDate());
        time->setTime(time->minimumTime());
        return;
    }
    LeaveEmptyMode(date, time);
    QDate d;
    QTime t;
    FormTime::UtcToLocalParts(utc, d, t);
    date->setDate(d);
    time->setTime(t);
}

TDateTime ShownUtc(const QDateEdit* date, const QTimeEdit* time)
{
    if (IsEmpty(date))
        return 0;
    return FormTime::LocalPartsToUtc(date->date(), time->time());
}

bool IsEmpty(const QDateEdit* date)
{
    return InEmptyMode(date) && date->date() == date->minimumDate();
}

TDateTime StartOfThisHourUtc()
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(ZoltTime::NowLocal(), y, mo, d, h, mi, s, ms);
    return ZoltTime::LocalToUtc(ZoltTime::EncodeDateTime(y, mo, d, h, 0, 0, 0));
}

} // namespace FormDateEdits
