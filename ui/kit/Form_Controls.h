// The small builders the forms make their controls with: a named label in a chosen text
// format and font, and the name a symbol button gets from the words beside it.
#pragma once

#include <QString>
#include <Qt>

class QLabel;
class QPushButton;
class QWidget;

// A label named name (its objectName) showing text. Plain text unless format says
// otherwise, so a label that shows what a server or a user wrote never reads it as markup.
// pointSize > 0 sets the font's size; bold makes it bold.
QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text,
                 Qt::TextFormat format = Qt::PlainText, int pointSize = 0, bool bold = false);

// A button that shows a symbol ("...", "?", "\u25CF/A") is named, and explained in its tool
// tip, by the words beside it.
void NameSymbolButton(QPushButton* button, const QString& name);
