/*
 * Sets up labels and symbol buttons from the caller's values, storing nothing of its own.
 */
#include "ui/kit/Form_Controls.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, Qt::TextFormat format,
                 int pointSize, bool bold)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(format);
    label->setText(text);
    // With no size and no bold asked for, no font is set, so the label keeps following its
    // parent's.
    if (pointSize > 0 || bold) {
        QFont f = label->font();
        if (pointSize > 0)
            f.setPointSize(pointSize);
        f.setBold(bold);
        label->setFont(f);
    }
    return label;
}

void NameSymbolButton(QPushButton* button, const QString& name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}
