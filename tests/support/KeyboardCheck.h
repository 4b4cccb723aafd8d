// Uses a shown window from the keyboard the way a user does, and says where that fails:
// Tab from the first focus must reach every enabled, visible control a user can operate, in
// reading order (top to bottom, a left column before the one right of it, the bottom buttons
// last), and must leave every grid; Shift+Tab must walk the same way back; Return on a
// focused button presses that button, and elsewhere the window's default button; a focused
// control looks different from the same control unfocused, and a pressed coloured face from
// the same face at rest; every control has a name with a word in it for a screen reader
// (the text of a label linked to it counts, as the accessibility layer reports it). Escape
// closes a dialog (EscapeProblems, as the last thing done with it).
//
// Keys go to the window as a user's keys arrive (through its QWindow). Return is pressed with
// every button of the window kept from acting, so the walk changes nothing but the focus.
// Each finding is one line naming the form, the control and the fault. Header-only, for the
// widget tests.
#pragma once

#include "support/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace KeyboardCheck {

// Tab presses a date or time edit may keep for its own sections before it must let go.
inline constexpr int kMaxSectionStops = 8;

inline bool HasWord(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    return word.match(text).hasMatch();
}

inline bool IsReadOnly(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return e->isReadOnly();
    if (const auto* e = qobject_cast<const QTextEdit*>(w))
        return e->isReadOnly();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->isReadOnly();
    if (const auto* e = qobject_cast<const QAbstractSpinBox*>(w))
        return e->isReadOnly();
    return false;
}

// The kinds of control a user works with.
inline bool IsInput(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr
        || qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr
        || qobject_cast<const QAbstractItemView*>(w) != nullptr || qobject_cast<const QAbstractSlider*>(w) != nullptr
        || qobject_cast<const QTextEdit*>(w) != nullptr || qobject_cast<const QPlainTextEdit*>(w) != nullptr;
}

inline bool TakesTab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr;
}

// A control a user can operate: an input (a read-only text only when it takes the focus,
// for copying), or anything else that takes Tab (a label with keyboard links, say).
inline bool IsOperable(const QWidget* w)
{
    if (IsInput(w))
        return !IsReadOnly(w) || TakesTab(w);
    return TakesTab(w) && qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) == nullptr;
}

// Radio buttons that exclude each other are one Tab stop: their group, or their parent.
inline const QObject* RadioGroupOf(const QWidget* w)
{
    const auto* radio = qobject_cast<const QRadioButton*>(w);
    if (radio == nullptr)
        return nullptr;
    if (radio->group() != nullptr)
        return radio->group();
    return radio->autoExclusive() ? radio->parentWidget() : nullptr;
}

// One place Tab stops at: a control, or a group of radio buttons (shown by its checked one).
struct TStop {
    QWidget* Control = nullptr;     // the control, or the group's checked (else first) button
    QList<QWidget*> Members;        // the radio buttons of a group; the control alone otherwise
    QRect Rect;                     // in window coordinates; a group's covers its buttons
};

class TWalker {
public:
    TWalker(QWidget* window, QString form) : FWindow(window), FForm(std::move(form)) { Gather(FWindow); }

    QStringList Problems()
    {
        Activate();
        if (!FWindow->isActiveWindow()) {
            Say(QStringLiteral("the window never becomes active"));
            return FOut;
        }
        CheckNames();
        const TPath forward = WalkForward();
        CheckReadingOrder(forward);
        if (forward.Closed)
            CheckBackward(forward.Stops);
        CheckFocusLooks();
        CheckPressedFaces();
        CheckReturn(forward.Stops);
        FOut.removeDuplicates();
        return FOut;
    }

    // Escape closes the dialog (a window that is not a dialog is left alone).
    QStringList EscapeProblems()
    {
        auto* dialog = qobject_cast<QDialog*>(FWindow);
        if (dialog == nullptr)
            return FOut;
        Activate();
        QTest::keyClick(FWindow->windowHandle(), Qt::Key_Escape);
        LayoutCheck::Settle();
        if (dialog->isVisible())
            Say(QStringLiteral("Escape does not close the dialog"));
        return FOut;
    }

private:
    void Say(const QString& text) { FOut << FForm + QStringLiteral(": ") + text; }
    QString Name(int stop) const { return LayoutCheck::NameOf(FStops[size_t(stop)].Control); }

    void Activate()
    {
        FWindow->activateWindow();
        FWindow->raise();
        if (!QTest::qWaitForWindowActive(FWindow, 2000))
            return;
        LayoutCheck::Settle();
    }

    // Every operable control of the window (outside other windows), compound controls whole.
    void Gather(QWidget* parent)
    {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || w->isWindow() || !w->isVisibleTo(FWindow) || !w->isEnabled())
                continue;
            if (IsOperable(w))
                Add(w);
            if (!LayoutCheck::IsCompound(w))
                Gather(w);
        }
    }

    void Add(QWidget* w)
    {
        const QRect r = LayoutCheck::InWindow(w, FWindow, w->rect());
        if (const QObject* group = RadioGroupOf(w)) {
            for (TStop& s : FStops)
                if (RadioGroupOf(s.Control) == group) {
                    s.Members.append(w);
                    s.Rect |= r;
                    if (static_cast<QAbstractButton*>(w)->isChecked())
                        s.Control = w;
                    return;
                }
        }
        FStops.push_back(TStop{w, {w}, r});
    }

    // The stop a focused widget belongs to (a part of a compound control counts as it); -1
    // when it is none of them.
    int StopOf(const QWidget* focus) const
    {
        for (const QWidget* w = focus; w != nullptr && w != FWindow; w = w->parentWidget())
            for (size_t i = 0; i < FStops.size(); ++i)
                if (FStops[i].Members.contains(const_cast<QWidget*>(w)))
                    return int(i);
        return -1;
    }

    // The stop of the focus now; a focused widget that is no known stop becomes one.
    int FocusStop()
    {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || focus->window() != FWindow)
            return -1;
        const int known = StopOf(focus);
        if (known >= 0)
            return known;
        FStops.push_back(TStop{focus, {focus}, LayoutCheck::InWindow(focus, FWindow, focus->rect())});
        return int(FStops.size()) - 1;
    }

    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(FWindow->windowHandle(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }

    // Where Tab went from the first focus: the stops in the order reached, and whether Tab
    // came round to the first of them again (closed) or got stuck on the way.
    struct TPath {
        QList<int> Stops;
        bool Closed = false;
    };

    TPath WalkForward()
    {
        TPath path;
        int first = FocusStop();
        if (first < 0) {
            Press(Qt::Key_Tab);
            first = FocusStop();
            if (first < 0) {
                Say(QStringLiteral("Tab puts the focus on nothing"));
                return path;
            }
        }
        path.Stops.append(first);
        // The first stop's focused look is taken when Tab comes back to it: before any key,
        // the style may leave the focus unmarked on purpose.
        const int limit = 3 * int(FStops.size()) + 2 * kMaxSectionStops + 10;
        int repeats = 0;
        bool stuck = false;
        for (int i = 0; i < limit && !path.Closed && !stuck; ++i) {
            const int from = path.Stops.last();
            Press(Qt::Key_Tab);
            const int to = FocusStop();
            if (to < 0) {
                Say(QStringLiteral("Tab from %1 puts the focus on nothing").arg(Name(from)));
                stuck = true;
                continue;
            }
            if (to == from) {
                if (FStops.size() == 1)   // the only control: Tab stays, as it should
                    path.Closed = true;
                else if (!KeepsTab(from, ++repeats)) {
                    Say(QStringLiteral("Tab does not leave %1").arg(Name(from)));
                    stuck = true;
                }
                continue;
            }
            repeats = 0;
            GrabUnfocused(from);
            if (path.Stops.contains(to)) {
                GrabFocused(to);
                if (to != first) {
                    // Round a smaller circle: the first focus is outside the Tab order.
                    Say(QStringLiteral("Tab goes round from %1 back to %2 and never reaches %3 again")
                            .arg(Name(from), Name(to), Name(first)));
                    path.Stops = path.Stops.mid(path.Stops.indexOf(to));
                }
                path.Closed = true;
                continue;
            }
            path.Stops.append(to);
            GrabFocused(to);
        }
        if (!path.Closed && !stuck)
            Say(QStringLiteral("Tab never comes back to %1").arg(Name(first)));
        for (size_t i = 0; i < FStops.size(); ++i)
            if (!path.Stops.contains(int(i)))
                Say(QStringLiteral("Tab never reaches %1").arg(Name(int(i))));
        return path;
    }

    // A date or time edit takes Tab for its sections; nothing else may keep it.
    bool KeepsTab(int stop, int repeats) const
    {
        return qobject_cast<QAbstractSpinBox*>(FStops[size_t(stop)].Control) != nullptr && repeats <= kMaxSectionStops;
    }

    using TItems = std::vector<std::pair<int, QRect>>;

    // The items split where nothing spans across: into rows (top to bottom) or columns (left
    // to right).
    static std::vector<TItems> Split(TItems items, bool rows)
    {
        std::sort(items.begin(), items.end(), [rows](const auto& a, const auto& b) {
            return rows ? std::pair(a.second.top(), a.second.left()) < std::pair(b.second.top(), b.second.left())
                        : std::pair(a.second.left(), a.second.top()) < std::pair(b.second.left(), b.second.top());
        });
        std::vector<TItems> parts;
        int reach = 0;
        for (const auto& it : items) {
            const int start = rows ? it.second.top() : it.second.left();
            const int end = rows ? it.second.bottom() + 1 : it.second.right() + 1;
            if (parts.empty() || start >= reach) {
                parts.emplace_back();
                reach = end;
            }
            parts.back().push_back(it);
            reach = std::max(reach, end);
        }
        return parts;
    }

    // Reading order: rows top to bottom, each row left to right, a row of several controls
    // read again the same way. Where the controls stand in columns (a band of rows that no
    // row boundary crosses holds controls of two columns, one of them in several rows), the
    // left column is read whole before the one right of it.
    static void ReadingOrder(const TItems& items, QList<int>& out)
    {
        if (items.size() <= 1) {
            for (const auto& it : items)
                out.append(it.first);
            return;
        }
        const std::vector<TItems> rows = Split(items, true);
        const std::vector<TItems> columns = Split(items, false);
        bool inColumns = rows.size() == 1;
        if (columns.size() > 1 && !inColumns) {
            for (const TItems& band : rows) {
                int columnsInBand = 0;
                bool severalRows = false;
                for (const TItems& column : columns) {
                    TItems part;
                    for (const auto& it : band)
                        if (std::find(column.begin(), column.end(), it) != column.end())
                            part.push_back(it);
                    if (part.empty())
                        continue;
                    ++columnsInBand;
                    severalRows = severalRows || Split(part, true).size() > 1;
                }
                inColumns = inColumns || (columnsInBand > 1 && severalRows);
            }
        }
        const std::vector<TItems>& parts = inColumns ? columns : rows;
        if (parts.size() > 1) {
            for (const TItems& part : parts)
                ReadingOrder(part, out);
            return;
        }
        // Overlapping every way: top to bottom, then left to right.
        for (const auto& it : Split(items, true).front())
            out.append(it.first);
    }

    // Each step Tab took against the stop that reading order puts next among the stops Tab
    // reached (an unreached control is reported once, not as a wrong step).
    void CheckReadingOrder(const TPath& path)
    {
        const QList<int>& stops = path.Stops;
        if (stops.size() < 2)
            return;
        TItems items;
        for (int stop : stops)
            items.emplace_back(stop, FStops[size_t(stop)].Rect);
        QList<int> order;
        ReadingOrder(items, order);
        const auto nextIn = [](const QList<int>& ring, int stop) { return ring[(ring.indexOf(stop) + 1) % ring.size()]; };
        const int steps = path.Closed ? int(stops.size()) : int(stops.size()) - 1;
        for (int i = 0; i < steps; ++i) {
            const int from = stops[i];
            const int to = stops[(i + 1) % stops.size()];
            const int expected = nextIn(order, from);
            if (to != expected)
                Say(QStringLiteral("Tab goes from %1 to %2; in reading order %3 comes next")
                        .arg(Name(from), Name(to), Name(expected)));
        }
    }

    // Shift+Tab from the start of the circle walks it backwards.
    void CheckBackward(const QList<int>& forward)
    {
        if (forward.size() < 2)
            return;
        const int first = forward.first();
        FStops[size_t(first)].Control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (FocusStop() != first)
            return;
        QList<int> expected;   // the forward circle backwards, from the first stop
        for (int i = 0; i < forward.size(); ++i)
            expected.append(forward[(forward.size() - i) % forward.size()]);
        int at = first;
        int repeats = 0;
        for (int step = 1; step <= forward.size();) {
            Press(Qt::Key_Backtab, Qt::ShiftModifier);
            const int to = FocusStop();
            if (to == at && KeepsTab(at, ++repeats))
                continue;
            repeats = 0;
            const int want = expected[step % expected.size()];
            if (to != want) {
                Say(to == at ? QStringLiteral("Shift+Tab does not leave %1").arg(Name(at))
                             : QStringLiteral("Shift+Tab goes from %1 to %2; Tab comes to %1 from %3")
                                   .arg(Name(at), to < 0 ? QStringLiteral("nothing") : Name(to), Name(want)));
                return;
            }
            at = to;
            ++step;
        }
    }

    // The looks of each stop as Tab arrives (the member that has the focus) and just after
    // Tab has left it.
    struct TLooks {
        QPointer<QWidget> Widget;
        QImage Focused;
        QImage Unfocused;
    };
    void GrabFocused(int stop)
    {
        if (FLooks.count(stop) != 0)
            return;
        QWidget* w = FStops[size_t(stop)].Control;
        for (QWidget* m : FStops[size_t(stop)].Members)
            if (m == QApplication::focusWidget() || m->isAncestorOf(QApplication::focusWidget()))
                w = m;
        FLooks[stop] = TLooks{w, w->grab().toImage(), QImage()};
    }
    void GrabUnfocused(int stop)
    {
        const auto it = FLooks.find(stop);
        if (it != FLooks.end() && it->second.Widget && it->second.Unfocused.isNull())
            it->second.Unfocused = it->second.Widget->grab().toImage();
    }

    void CheckFocusLooks()
    {
        for (const auto& [stop, looks] : FLooks)
            if (!looks.Unfocused.isNull() && looks.Unfocused == looks.Focused)
                Say(QStringLiteral("%1 looks the same with and without the focus").arg(LayoutCheck::NameOf(looks.Widget)));
    }

    // A button's coloured face, held down with Space, looks different from the face at rest.
    // The press is let go without a click.
    void CheckPressedFaces()
    {
        for (const TStop& s : FStops) {
            auto* button = qobject_cast<QAbstractButton*>(s.Control);
            if (button == nullptr || !button->isEnabled() || !LayoutCheck::HasFace(button))
                continue;
            const QSignalBlocker quiet(button);
            button->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage rest = button->grab().toImage();
            QTest::keyPress(FWindow->windowHandle(), Qt::Key_Space);
            QCoreApplication::processEvents();
            const bool down = button->isDown();
            const QImage pressed = button->grab().toImage();
            button->setDown(false);
            QTest::keyRelease(FWindow->windowHandle(), Qt::Key_Space);
            QCoreApplication::processEvents();
            if (!down)
                Say(QStringLiteral("Space does not press %1").arg(LayoutCheck::NameOf(button)));
            else if (pressed == rest)
                Say(QStringLiteral("%1 looks the same pressed and at rest").arg(LayoutCheck::NameOf(button)));
        }
    }

    // Presses Return where the focus is with every button of the window kept from acting
    // (its signals blocked, and made checkable for the moment so that a click shows in its
    // state): the buttons Return clicked.
    QList<QAbstractButton*> ReturnClicks()
    {
        QPointer<QWidget> focus = QApplication::focusWidget();
        struct TSaved {
            QPointer<QAbstractButton> Button;
            bool Checkable;
            bool Checked;
        };
        std::vector<TSaved> saved;
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        for (QAbstractButton* b : FWindow->findChildren<QAbstractButton*>()) {
            quiet.push_back(std::make_unique<QSignalBlocker>(b));
            saved.push_back({b, b->isCheckable(), b->isChecked()});
            if (!b->isCheckable()) {
                b->setCheckable(true);
                b->setChecked(false);
            }
        }
        QTest::keyClick(FWindow->windowHandle(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QList<QAbstractButton*> clicked;
        for (const TSaved& s : saved) {
            if (!s.Button)
                continue;
            if (s.Button->isChecked() != s.Checked)
                clicked.append(s.Button);
            s.Button->setChecked(s.Checked);
            s.Button->setCheckable(s.Checkable);
        }
        quiet.clear();
        if (focus && QApplication::focusWidget() != focus)
            focus->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        return clicked;
    }

    static QString Names(const QList<QAbstractButton*>& buttons)
    {
        QStringList names;
        for (const QAbstractButton* b : buttons)
            names << LayoutCheck::NameOf(b);
        return names.isEmpty() ? QStringLiteral("nothing") : names.join(QStringLiteral(", "));
    }

    void CheckReturn(const QList<int>& path)
    {
        QList<int> order = path;
        if (order.isEmpty())
            for (size_t i = 0; i < FStops.size(); ++i)
                if (TakesTab(FStops[i].Control))
                    order.append(int(i));

        // The window's default button as it stands while no button has the focus (a focused
        // button of a dialog is its default for the moment).
        QWidget* neutral = nullptr;
        for (int stop : order)
            if (qobject_cast<QPushButton*>(FStops[size_t(stop)].Control) == nullptr) {
                neutral = FStops[size_t(stop)].Control;
                break;
            }
        if (neutral != nullptr) {
            neutral->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
        }
        QList<QPushButton*> defaults;
        for (QPushButton* b : FWindow->findChildren<QPushButton*>())
            if (b->isDefault() && b->isVisibleTo(FWindow) && b->window() == FWindow)
                defaults.append(b);
        if (defaults.size() > 1) {
            QStringList names;
            for (const QPushButton* b : defaults)
                names << LayoutCheck::NameOf(b);
            Say(QStringLiteral("has %1 default buttons: %2").arg(defaults.size()).arg(names.join(QStringLiteral(", "))));
        } else if (defaults.isEmpty() && qobject_cast<QDialog*>(FWindow) != nullptr) {
            Say(QStringLiteral("has no default button for Return"));
        }

        // Elsewhere than on a button: the default button, while it is enabled (from the first
        // control in reading order that leaves Return to the window).
        if (defaults.size() == 1) {
            QPushButton* def = defaults.first();
            for (int stop : order) {
                QWidget* w = FStops[size_t(stop)].Control;
                const bool passesReturn = qobject_cast<QLineEdit*>(w) != nullptr
                    || qobject_cast<QAbstractSpinBox*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr
                    || qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr;
                if (!passesReturn)
                    continue;
                w->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                const QList<QAbstractButton*> clicked = ReturnClicks();
                const QList<QAbstractButton*> want =
                    def->isEnabled() ? QList<QAbstractButton*>{def} : QList<QAbstractButton*>{};
                if (clicked != want)
                    Say(QStringLiteral("Return in %1 presses %2; the default button is %3 (%4)")
                            .arg(LayoutCheck::NameOf(w), Names(clicked), LayoutCheck::NameOf(def),
                                 def->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")));
                break;
            }
        }

        // A focused button: Return presses it (every button Tab reached; one it never
        // reaches is reported as such).
        for (int stop : order) {
            auto* button = qobject_cast<QPushButton*>(FStops[size_t(stop)].Control);
            if (button == nullptr)
                continue;
            button->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            if (QApplication::focusWidget() != button)
                continue;
            const QList<QAbstractButton*> clicked = ReturnClicks();
            if (clicked != QList<QAbstractButton*>{button})
                Say(QStringLiteral("Return on the focused %1 presses %2").arg(LayoutCheck::NameOf(button), Names(clicked)));
        }
        if (neutral != nullptr)
            neutral->setFocus(Qt::TabFocusReason);
    }

    // The name a screen reader says for the control, and the texts of the labels linked to it.
    void CheckNames()
    {
        for (const TStop& s : FStops)
            for (QWidget* w : s.Members) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
                const QString name = iface != nullptr ? iface->text(QAccessible::Name) : QString();
                if (HasWord(name))
                    continue;
                bool labelled = false;
                if (iface != nullptr)
                    for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
                        Q_UNUSED(relation);
                        labelled = labelled || (label != nullptr && HasWord(label->text(QAccessible::Name)));
                    }
                if (!labelled)
                    Say(QStringLiteral("%1 has no accessible name with a word in it (it reads \"%2\")")
                            .arg(LayoutCheck::NameOf(w), name));
            }
    }

    QWidget* FWindow;
    QString FForm;
    std::vector<TStop> FStops;
    std::map<int, TLooks> FLooks;
    QStringList FOut;
};

// The findings of the keyboard walk over the window as it is now; form names the window in
// every finding. The walk leaves the window open and its data unchanged.
inline QStringList Problems(QWidget* window, const QString& form)
{
    LayoutCheck::Settle();
    return TWalker(window, form).Problems();
}

// Presses Escape in the window: a dialog must close.
inline QStringList EscapeProblems(QWidget* window, const QString& form)
{
    return TWalker(window, form).EscapeProblems();
}

} // namespace KeyboardCheck
