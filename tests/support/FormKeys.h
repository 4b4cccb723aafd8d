// A form driven from the keyboard and read by a screen reader, as widget tests check it:
// keys pressed on the window (the window hands them to its focused control, as a user's
// keyboard does), the controls the Tab key visits, the button Return presses, and the
// controls a screen reader could not name.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>

namespace FormKeys {

// The window must be shown and exposed; false when it is not.
inline bool Ready(QWidget* window)
{
    if (!window->isVisible())
        window->show();
    return QTest::qWaitForWindowExposed(window) && window->windowHandle() != nullptr;
}

// Presses key on the window that w lies in: the key reaches the window's focused control.
inline void Press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* window = w->window();
    if (!Ready(window))
        return;
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

// The control that has the keyboard focus in window, as a form names it: the nearest of
// the focused widget and its parents with a name of the form's own (a date edit's inner
// line edit is the date edit, a tab widget's bar the tab widget).
inline QWidget* Focused(QWidget* window)
{
    QWidget* w = window->focusWidget();
    while (w != nullptr && w != window
           && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
        w = w->parentWidget();
    return w;
}

// Names as std::string, so that a failed expectation prints them.
inline std::string FocusedName(QWidget* window)
{
    QWidget* w = Focused(window);
    return w != nullptr ? w->objectName().toStdString() : std::string("(none)");
}

// The names the focus visits pressing Tab (back: Shift+Tab) presses times, from where it
// is, separated by blanks.
inline std::string Walk(QWidget* window, int presses, bool back = false)
{
    std::string visited;
    for (int i = 0; i < presses; ++i) {
        Press(window, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        visited += (i == 0 ? "" : " ") + FocusedName(window);
    }
    return visited;
}

// Readable lists of findings.
inline std::string Lines(const QStringList& list)
{
    return (QStringLiteral("\n  ") + list.join(QStringLiteral("\n  "))).toStdString();
}

// The button Return presses while the focus is on no button: the dialog's default.
inline QPushButton* DefaultButton(QDialog* dialog)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->window() == dialog && b->isDefault() && b->isVisibleTo(dialog))
            return b;
    return nullptr;
}

// A name a screen reader can say: it holds a word and no markup.
inline bool Speakable(const QString& name)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return name.contains(word) && !name.contains(QLatin1Char('<'));
}

// What a screen reader says for w. A list on this platform announces its value (its
// accessible name is not read) and the label linked to it: the label is its name. Every
// other control says its name.
inline QString SpokenName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface == nullptr)
        return QString();
    if (qobject_cast<QComboBox*>(w) != nullptr) {
        QString name;
        for (const auto& relation : iface->relations(QAccessible::Label))
            if (relation.first != nullptr && Speakable(relation.first->text(QAccessible::Name)))
                name = relation.first->text(QAccessible::Name);
        return name;
    }
    return iface->text(QAccessible::Name);
}

// A control a user operates: buttons, edits, lists, spin and date edits, grids and other
// item views, sliders, and labels that take the focus (links). The parts of compound
// controls (a list's edit, a grid's scroll bars) are the control's own.
inline bool IsOperable(const QWidget* w)
{
    if (qobject_cast<const QLabel*>(w) != nullptr)
        return w->focusPolicy() & Qt::TabFocus;
    return qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr
        || qobject_cast<const QComboBox*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr
        || qobject_cast<const QAbstractItemView*>(w) != nullptr || qobject_cast<const QAbstractSlider*>(w) != nullptr;
}

inline bool IsCompound(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr
        || qobject_cast<const QAbstractScrollArea*>(w) != nullptr;
}

inline void CollectOperable(QWidget* w, QWidget* window, QList<QWidget*>& out)
{
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child == nullptr || child->isWindow() || !child->isVisibleTo(window))
            continue;
        if (IsOperable(child))
            out.append(child);
        if (!IsCompound(child))
            CollectOperable(child, window, out);
    }
}

// Every visible control of window a user can operate.
inline QList<QWidget*> Operable(QWidget* window)
{
    QList<QWidget*> out;
    CollectOperable(window, window, out);
    return out;
}

// "objectName: what is said" for every operable control without a speakable name.
inline QStringList Unnamed(QWidget* window)
{
    QStringList out;
    for (QWidget* w : Operable(window)) {
        const QString name = SpokenName(w);
        if (!Speakable(name))
            out.append(w->objectName() + QStringLiteral(": \"") + name + QLatin1Char('"'));
    }
    return out;
}

// Every symbol button ("...", "?", "\u25CF/A") among the operable controls that has no tool tip.
inline QStringList SymbolButtonsWithoutTip(QWidget* window)
{
    QStringList out;
    for (QWidget* w : Operable(window))
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            if (!Speakable(b->text()) && b->toolTip().isEmpty())
                out.append(b->objectName());
    return out;
}

} // namespace FormKeys
