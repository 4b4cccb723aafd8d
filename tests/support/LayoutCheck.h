// Looks at a shown window the way a user does: every visible caption must be readable whole,
// no visible control may lie over another one, and every control must take a click at its
// centre; a column header too long for its section wraps or is cut at its end, never
// centred and cut at both ends; no date that is not set is shown as the zero date (a year
// before 1900, in a date edit, a cell or a text). Each finding is one line naming the
// controls; an empty list means the window is sound. Header-only: it needs Qt Widgets,
// which only the widget tests link.
//
// With TOVRA_SCREENS_DIR set, Screenshot writes the window into that folder as a PNG
// (scripts/screens.sh runs the layout test that way).
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ui/kit/Form_Common.h"

namespace LayoutCheck {

// Empty space between controls, top to bottom, beyond which a window looks unfinished.
inline constexpr int kMaxEmptyBand = 64;
// Contrast a button face's caption needs against its fill (large text, 14 pt and up).
inline constexpr double kMinFaceContrast = 3.0;

// Relative luminance of a colour (sRGB), 0 for black to 1 for white.
inline double Luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The name a finding gives a widget: its objectName, else its class.
inline QString NameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// A widget's rectangle in window coordinates.
inline QRect InWindow(const QWidget* w, const QWidget* window, const QRect& r)
{
    return QRect(w->mapTo(window, r.topLeft()), r.size());
}

// The part of w that can be seen: its rectangle cut by every ancestor up to the window.
inline QRect ClipRect(const QWidget* w, const QWidget* window)
{
    QRect clip = InWindow(w, window, w->rect());
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        clip &= InWindow(p, window, p->rect());
        if (p == window)
            break;
    }
    return clip;
}

// Controls that draw their own insides: they are checked whole, their parts are not.
inline bool IsCompound(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr
        || qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr
        || qobject_cast<const QProgressBar*>(w) != nullptr;
}

inline bool IsControl(const QWidget* w)
{
    return IsCompound(w) || qobject_cast<const QLabel*>(w) != nullptr
        || qobject_cast<const QAbstractButton*>(w) != nullptr;
}

// Every visible control of the window, outside other windows (pop-ups, viewers).
inline void Collect(QWidget* w, QWidget* window, QList<QWidget*>& out)
{
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child == nullptr || child->isWindow() || !child->isVisibleTo(window))
            continue;
        if (IsControl(child))
            out.append(child);
        if (!IsCompound(child))
            Collect(child, window, out);
    }
}

// The button's caption is drawn by a child laid over it (a coloured face with a label).
inline bool HasFace(const QAbstractButton* b)
{
    for (QObject* o : b->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child != nullptr && !child->isWindow() && child->isVisibleTo(b) && child->geometry().contains(b->rect()))
            return true;
    }
    return false;
}

// The rectangle a label's text or image needs inside the label, placed by its alignment;
// empty for a label with nothing to show.
inline QRect LabelContentRect(const QLabel* label)
{
    const QRect cr = label->contentsRect();
    QSize need;
    const auto* title = qobject_cast<const THeaderTitle*>(label);
    if (!label->pixmap().isNull()) {
        need = label->pixmap().deviceIndependentSize().toSize();
    } else if (title != nullptr && title->IsElided() && title->toolTip() == title->PlainText()) {
        // Cut on purpose, with the whole text in its tool tip.
        need = QSize(cr.width(), label->fontMetrics().height());
    } else {
        if (label->text().isEmpty())
            return QRect();
        const int extraW = label->width() - cr.width();
        const int extraH = label->height() - cr.height();
        if (label->wordWrap()) {
            need = QSize(qMin(label->sizeHint().width() - extraW, cr.width()),
                         label->heightForWidth(label->width()) - extraH);
            // A word longer than the line sticks out however the text wraps.
            need.setWidth(qMax(need.width(), label->minimumSizeHint().width() - extraW));
        } else {
            need = label->sizeHint() - QSize(extraW, extraH);
        }
    }
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), need, cr);
}

// The caption a button needs and the room its style gives it (both in button coordinates).
inline void ButtonCaption(const QAbstractButton* b, QSize& need, QRect& room)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QFontMetrics fm(b->font());
    need = fm.size(Qt::TextShowMnemonic, b->text());
    if (!b->icon().isNull())
        need.rwidth() += b->iconSize().width() + 4;
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b) != nullptr)
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b) != nullptr)
        element = QStyle::SE_RadioButtonContents;
    room = b->style()->subElementRect(element, &opt, b);
    if (element == QStyle::SE_PushButtonContents) {
        // The style's own frame around the caption.
        const int frame = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
        room = room.adjusted(frame / 2, 0, -frame / 2, 0);
    }
}

// The rectangle a control shows, in window coordinates: a label's text or image, the
// whole widget for the rest.
inline QRect ShownRect(const QWidget* w, const QWidget* window)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const QRect content = LabelContentRect(label);
        return content.isEmpty() ? QRect() : InWindow(w, window, content);
    }
    return InWindow(w, window, w->rect());
}

inline bool Related(const QWidget* a, const QWidget* b)
{
    return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

// What is wrong with how a column header shows its text; empty when nothing. A header
// that paints its text itself tells the lines it paints (SectionLines); any other header is
// judged by its elide mode.
inline QString HeaderTextProblem(const QHeaderView* header, int section, const QString& text)
{
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.rect = QRect(0, 0, header->sectionSize(section), header->height());
    opt.section = section;
    opt.text = text;
    const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
    const QFontMetrics fm(header->font());
    QStringList lines;
    if (QMetaObject::invokeMethod(const_cast<QHeaderView*>(header), "SectionLines", Qt::DirectConnection,
                                  Q_RETURN_ARG(QStringList, lines), Q_ARG(int, section))) {
        if (lines.isEmpty())
            return QStringLiteral("is not shown");
        if (lines.size() * fm.lineSpacing() > room.height())
            return QStringLiteral("takes %1 lines, room for %2").arg(lines.size()).arg(room.height() / fm.lineSpacing());
        for (const QString& line : std::as_const(lines))
            if (fm.horizontalAdvance(line) > room.width())
                return QStringLiteral("is cut at both ends (\"%1\" needs %2 px, room %3)")
                    .arg(line).arg(fm.horizontalAdvance(line)).arg(room.width());
        // Each line is whole words of the text, or cut at its end with an ellipsis.
        for (const QString& line : std::as_const(lines))
            if (!line.endsWith(QChar(0x2026)) && !text.simplified().contains(line))
                return QStringLiteral("is cut without an ellipsis (shown \"%1\")").arg(lines.join(QLatin1Char('|')));
        return QString();
    }
    if (fm.horizontalAdvance(text) <= room.width() || header->textElideMode() == Qt::ElideRight)
        return QString();
    return (header->defaultAlignment() & Qt::AlignHCenter)
        ? QStringLiteral("is cut at both ends (needs %1 px, room %2)").arg(fm.horizontalAdvance(text)).arg(room.width())
        : QStringLiteral("is cut without an ellipsis (needs %1 px, room %2)").arg(fm.horizontalAdvance(text)).arg(room.width());
}

// A date in the text with a year before 1900: the zero date (30 December 1899) or a day
// near it shown for a date that is not set. Matches "Dec 30, 1899", "30 Dec 1899",
// "1899/12/30" and "12/30/1899".
inline bool ShowsZeroDate(const QString& text)
{
    static const QRegularExpression zero(QStringLiteral(
        R"((?:\b\p{L}{3,9}\.? \d{1,2}, |\b\d{1,2}\.? \p{L}{3,9}\.? |\b\d{1,2}[/.-]\d{1,2}[/.-])1[0-8]\d\d\b)"
        R"(|\b1[0-8]\d\d[/-]\d{1,2}[/-]\d{1,2}\b)"));
    return zero.match(text).hasMatch();
}

// Lets pending layout requests run, so geometry is what the user would see.
inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The findings for the window as it is now. mustClick: further controls (by name) that must
// take a click at their centre besides every visible input, such as labels with click
// handlers.
inline QStringList Problems(QWidget* window, const QStringList& mustClick = {})
{
    Settle();
    QStringList out;
    QList<QWidget*> controls;
    Collect(window, window, controls);

    // Captions: whole, inside the widget and inside every ancestor.
    for (QWidget* w : std::as_const(controls)) {
        const QRect clip = ClipRect(w, window);
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QRect content = LabelContentRect(label);
            if (content.isEmpty())
                continue;
            const QRect shown = InWindow(w, window, content);
            if (!label->contentsRect().contains(content) || !clip.contains(shown))
                out << QStringLiteral("%1: text \"%2\" is cut (needs %3x%4, shown %5x%6)")
                           .arg(NameOf(w), label->text().left(60))
                           .arg(content.width())
                           .arg(content.height())
                           .arg((clip & shown).width())
                           .arg((clip & shown).height());
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            if (!clip.contains(InWindow(w, window, w->rect())))
                out << QStringLiteral("%1: lies partly outside the window").arg(NameOf(w));
            if (b->text().isEmpty() || HasFace(b))
                continue;
            QSize need;
            QRect room;
            ButtonCaption(b, need, room);
            if (need.width() > room.width() || need.height() > room.height())
                out << QStringLiteral("%1: caption \"%2\" is cut (needs %3x%4, room %5x%6)")
                           .arg(NameOf(w), b->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room.width())
                           .arg(room.height());
        } else if (!clip.contains(InWindow(w, window, w->rect()))) {
            out << QStringLiteral("%1: lies partly outside the window").arg(NameOf(w));
        }
    }

    // Nothing lies over anything else (a face over its own button is one control).
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = ShownRect(controls[i], window) & ClipRect(controls[i], window);
        if (a.isEmpty())
            continue;
        for (int j = i + 1; j < controls.size(); ++j) {
            if (Related(controls[i], controls[j]))
                continue;
            const QRect b = ShownRect(controls[j], window) & ClipRect(controls[j], window);
            if (a.intersects(b))
                out << QStringLiteral("%1 and %2 overlap").arg(NameOf(controls[i]), NameOf(controls[j]));
        }
    }

    // A caption drawn on a button's coloured face stands out from the face, enabled or not.
    for (QWidget* w : std::as_const(controls)) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label == nullptr || label->text().isEmpty())
            continue;
        bool onButton = false;
        for (QWidget* p = label->parentWidget(); p != nullptr && p != window; p = p->parentWidget())
            onButton = onButton || qobject_cast<QAbstractButton*>(p) != nullptr;
        TRectangle* face = nullptr;
        for (QWidget* p = label->parentWidget(); p != nullptr && p != window && face == nullptr; p = p->parentWidget())
            face = qobject_cast<TRectangle*>(p);
        if (!onButton || face == nullptr)
            continue;
        const QColor text = label->palette().color(label->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                   label->foregroundRole());
        const double contrast = Contrast(text, ToQColor(face->FillColor()));
        if (contrast < kMinFaceContrast)
            out << QStringLiteral("%1: caption \"%2\" hardly shows on its face (contrast %3 : 1)")
                       .arg(NameOf(label), label->text())
                       .arg(contrast, 0, 'f', 1);
    }

    // Column headers: wrapped or cut at the end, never cut at both ends.
    for (QHeaderView* header : window->findChildren<QHeaderView*>()) {
        if (header->window() != window || !header->isVisibleTo(window) || header->orientation() != Qt::Horizontal
            || header->model() == nullptr)
            continue;
        const QString owner = NameOf(header->parentWidget() != nullptr ? header->parentWidget() : header);
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                continue;
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            const QString problem = text.isEmpty() ? QString() : HeaderTextProblem(header, i, text);
            if (!problem.isEmpty())
                out << QStringLiteral("%1: column header \"%2\" %3").arg(owner, text, problem);
        }
    }

    // No zero date: in a date edit, a grid's cell, a label or an edit.
    for (QDateTimeEdit* edit : window->findChildren<QDateTimeEdit*>()) {
        if (edit->window() == window && edit->isVisibleTo(window)
            && (edit->displayedSections() & QDateTimeEdit::YearSection) && edit->date().year() < 1900)
            out << QStringLiteral("%1: shows the zero date %2").arg(NameOf(edit), edit->text());
    }
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* m = view->model();
        if (view->window() != window || !view->isVisibleTo(window) || m == nullptr)
            continue;
        for (int r = 0; r < std::min(m->rowCount(), 1000); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QString cell = m->index(r, c).data(Qt::DisplayRole).toString();
                if (ShowsZeroDate(cell))
                    out << QStringLiteral("%1: row %2, column \"%3\" shows the zero date \"%4\"")
                               .arg(NameOf(view))
                               .arg(r + 1)
                               .arg(m->headerData(c, Qt::Horizontal).toString(), cell);
            }
    }
    for (QWidget* w : std::as_const(controls)) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            text = edit->text();
        if (qobject_cast<const QDateTimeEdit*>(w) == nullptr && ShowsZeroDate(text))
            out << QStringLiteral("%1: shows the zero date in \"%2\"").arg(NameOf(w), text.left(60));
    }

    // No wide empty band between the controls, top to bottom.
    {
        QList<QPair<int, int>> spans;
        // A framed box covers its inside: a page or group with room to spare is not empty.
        for (QWidget* box : window->findChildren<QWidget*>()) {
            if ((qobject_cast<QTabWidget*>(box) == nullptr && qobject_cast<QGroupBox*>(box) == nullptr)
                || box->window() != window || !box->isVisibleTo(window))
                continue;
            const QRect r = InWindow(box, window, box->rect()) & ClipRect(box, window);
            if (!r.isEmpty())
                spans.append({r.top(), r.bottom() + 1});
        }
        for (QWidget* w : std::as_const(controls)) {
            const QRect r = ShownRect(w, window) & ClipRect(w, window);
            if (!r.isEmpty())
                spans.append({r.top(), r.bottom() + 1});
        }
        std::sort(spans.begin(), spans.end());
        int reach = spans.isEmpty() ? 0 : spans.first().second;
        for (const auto& span : std::as_const(spans)) {
            if (span.first - reach > kMaxEmptyBand)
                out << QStringLiteral("nothing shown from y %1 to %2").arg(reach).arg(span.first);
            reach = std::max(reach, span.second);
        }
    }

    // Clicks: every visible input, and the named controls, take a click at their centre.
    QList<QWidget*> targets;
    for (QWidget* w : std::as_const(controls))
        if (qobject_cast<QLabel*>(w) == nullptr)
            targets.append(w);
    for (const QString& name : mustClick) {
        auto* w = window->findChild<QWidget*>(name);
        if (w == nullptr || !w->isVisibleTo(window))
            out << QStringLiteral("%1: not shown").arg(name);
        else if (!targets.contains(w))
            targets.append(w);
    }
    for (QWidget* w : std::as_const(targets)) {
        const QPoint centre = w->mapTo(window, w->rect().center());
        QWidget* hit = window->childAt(centre);
        if (hit == nullptr || (hit != w && !w->isAncestorOf(hit)))
            out << QStringLiteral("%1: a click at its centre reaches %2")
                       .arg(NameOf(w), hit == nullptr ? QStringLiteral("nothing") : NameOf(hit));
    }
    out.removeDuplicates();
    return out;
}

// The sizes a window is looked at in: as it opens, and at its minimum.
inline QList<QSize> SizesOf(QWidget* window)
{
    Settle();
    const QSize opened = window->size();
    QSize least = window->minimumSize();
    if (least.isEmpty())
        least = window->minimumSizeHint();
    if (!least.isValid() || least.isEmpty())
        least = opened;
    least = least.expandedTo(QSize(1, 1));
    QList<QSize> sizes{opened};
    if (least != opened)
        sizes.append(least);
    return sizes;
}

// Writes the window into $TOVRA_SCREENS_DIR/<name>.png when that is set.
inline void Screenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("TOVRA_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    Settle();
    window->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace LayoutCheck
