/*
 * Gives the application's forms their shared look and behaviour: painted button faces, a branded
 * header, a busy indicator, help pop-ups, and date and time texts. TFormCommon is the hub: it
 * watches its form through an event filter and places background, indicator and header anew on
 * each resize or show. BuildHeader has to run before ApplyBranding, and BuildPrimaryButton before
 * SetOKEnabled, or those calls change nothing. While a form is busy its registered inputs and the
 * OK button are disabled; afterwards the validator decides about OK. Free functions and FormTime
 * hold no state of their own.
 */
#include "ui/kit/Form_Common.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "ui/kit/Form_Controls.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The colour is kept as a dynamic property beside the palette, so LabelColor returns exactly the
// value that was set, whatever the style makes of the palette.
const char* const kLabelColorProperty = "tovraLabelColor";

} // namespace

// ---------------------------------------------------------------------------------------
// Texts and colours

QString FormTexts::UpgradeText()
{
    return QStringLiteral("Please upgrade to the latest version of this software.");
}

// An outdated client outranks the status text, since only the upgrade helps then. With the action
// "load the list" the first line reads "Unable to load the list." and the second holds the reason.
QString FormTexts::FailureText(const QString& action, bool oldClient, const QString& statusText)
{
    return QStringLiteral("Unable to ") + action + QStringLiteral(".\r\n")
         + (oldClient ? UpgradeText() : statusText);
}

QString FormTexts::FailureText(const QString& action, const TAgent_Client_Base& agent)
{
    return FailureText(action, agent.OldClient(), agent.StatusText());
}

QColor ToQColor(TAlphaColor color)
{
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb would make every
    // colour opaque, and a stroke of 0 would turn black.
    return QColor::fromRgba(QRgb(color));   // QRgb is #AARRGGBB as well
}

TAlphaColor FromQColor(const QColor& color)
{
    return TAlphaColor(color.rgba());
}

void SetLabelColor(QLabel* label, TAlphaColor color)
{
    if (label == nullptr)
        return;
    // Stored as quint32, the type LabelColor reads back; the two must stay the same.
    label->setProperty(kLabelColorProperty, QVariant::fromValue<quint32>(color));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ToQColor(color));
    pal.setColor(QPalette::Text, ToQColor(color));
    pal.setColor(QPalette::ButtonText, ToQColor(color));
    label->setPalette(pal);
    // A label inside a button would otherwise draw with the button's text role.
    label->setForegroundRole(QPalette::WindowText);
}

// A label that never went through SetLabelColor, like a null one, counts as having the LabelValid
// colour, even if its palette says otherwise.
TAlphaColor LabelColor(const QLabel* label)
{
    if (label == nullptr)
        return FormColors::LabelValid;
    const QVariant v = label->property(kLabelColorProperty);
    return v.isValid() ? v.value<quint32>() : FormColors::LabelValid;
}

// ---------------------------------------------------------------------------------------
// TRectangle

TRectangle::TRectangle(QWidget* parent, TAlphaColor fill) : QWidget(parent), FFill(fill)
{
    // Clicks fall through to whatever lies below, so clicked() is emitted only by a rectangle
    // whose owner switches this attribute off again, as THelpPopup does.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The cast gives null for a parent that is not a button; the rectangle is then a plain
    // coloured area without hover, pressed or focus looks.
    FButton = qobject_cast<QAbstractButton*>(parent);
    FButtonObject = FButton;
    if (FButton) {
        // The face lies over the whole button and lets the mouse through: the button hears
        // the mouse and the keys, the face follows what it hears.
        FButton->installEventFilter(this);
        // The signals also cover presses that come without a mouse or key event on the button,
        // such as animateClick.
        connect(FButton, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
        connect(FButton, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    }
}

// Only listens: the event goes on to the button in each case. update() merely queues a repaint, so
// isDown() and hasFocus() already have their new values when paintEvent reads them.
bool TRectangle::eventFilter(QObject* watched, QEvent* event)
{
    if (FButtonObject != nullptr && watched == FButtonObject) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::EnabledChange:
            update();   // painted after the button has taken the event
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Derives the tint at paint time and leaves FFill alone, so tints never add up and FillColor stays
// the colour that was set. Pressed is tested before hover because a button held down with the
// mouse is normally under the mouse too.
TAlphaColor TRectangle::ShownFillColor() const
{
    if (!FButton || !FButton->isEnabled())
        return FFill;
    if (FButton->isDown())
        return FromQColor(ToQColor(FFill).darker(kPressedDarker));
    if (FButton->underMouse())
        return FromQColor(ToQColor(FFill).darker(kHoverDarker));
    return FFill;
}

void TRectangle::SetFillColor(TAlphaColor color)
{
    if (FFill == color)
        return;
    FFill = color;
    update();
}

void TRectangle::SetStrokeColor(TAlphaColor color)
{
    if (FStroke == color)
        return;
    FStroke = color;
    update();
}

void TRectangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(ShownFillColor()));
    // The top byte is the alpha: 0xFF808080 gives 0xFF and draws the border, 0 gives 0 and draws
    // none.
    if ((FStroke >> 24) != 0) {
        p.setPen(QPen(ToQColor(FStroke), 1));
        // A one-pixel pen paints one pixel beyond the rectangle's width and height. For a width of
        // 100 the outline must be 99 wide to end on pixel 99 and not be clipped.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (FButton && FButton->isEnabled() && FButton->hasFocus()) {
        // The focus ring: white, just inside the edge (clear of the caption), on every
        // face colour.
        const int inset = 1;
        const QRect ring = rect().adjusted(inset, inset, -inset, -inset);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Four filled bars make the ring, as their thickness is exact to the pixel.
        // QRect::bottom() is the last row inside: in a button 36 high the ring ends at row 34, and
        // a bar 2 thick starts at 34 - 2 + 1 = 33.
        p.drawRect(QRect(ring.left(), ring.top(), ring.width(), kFocusRingWidth));
        p.drawRect(QRect(ring.left(), ring.bottom() - kFocusRingWidth + 1, ring.width(), kFocusRingWidth));
        p.drawRect(QRect(ring.left(), ring.top(), kFocusRingWidth, ring.height()));
        p.drawRect(QRect(ring.right() - kFocusRingWidth + 1, ring.top(), kFocusRingWidth, ring.height()));
    }
}

// A release outside the rectangle is no click, so the user can still back out by dragging away. A
// slot must not delete the rectangle directly, because the base class is called after the signal.
void TRectangle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// Nests button, face and caption through two layouts without margins on the outer one, so the face
// always has the button's full size. The button must not have a layout yet, since Qt keeps the
// first one. Adding the caption to the face's layout also makes the face its parent, so all of it
// is freed with the button.
TRectangle* AddButtonFace(QAbstractButton* button, TAlphaColor fill, const QString& faceName, QLabel* caption,
                          int sideMargin, bool growToCaption)
{
    auto* face = new TRectangle(button, fill);
    face->setObjectName(faceName);
    caption->setAlignment(Qt::AlignCenter);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    SetLabelColor(caption, FormColors::White);
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);
    layout->addWidget(caption);
    auto* buttonLayout = new QVBoxLayout(button);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    // The button's minimum size then follows the caption: a caption needing 60 pixels with side
    // margins of 12 keeps the button at least 84 wide, also after a later text change.
    if (growToCaption)
        buttonLayout->setSizeConstraint(QLayout::SetMinimumSize);
    buttonLayout->addWidget(face);
    return face;
}

// Changes colours only; enabling the button itself is up to the caller, as in SetOKEnabled. The
// stroke of 0 takes away the border that the disabled look adds.
void SetFaceEnabled(TRectangle* face, QLabel* caption, bool enabled, TAlphaColor enabledFill,
                    TAlphaColor disabledFill)
{
    if (face == nullptr)
        return;
    face->SetFillColor(enabled ? enabledFill : disabledFill);
    face->SetStrokeColor(enabled ? 0 : FormColors::FaceStrokeDisabled);
    SetLabelColor(caption, enabled ? FormColors::White : FormColors::FaceCaptionDisabled);
}

// ---------------------------------------------------------------------------------------
// THeaderTitle

THeaderTitle::THeaderTitle(QWidget* parent) : QLabel(parent) {}

// Caches the text without markup, because Place and each elided repaint ask for it and parsing
// HTML is costly. The cache is valid for one pair of text and format; a change of either is
// noticed at the next call, so no setter has to clear it.
QString THeaderTitle::PlainText() const
{
    const QString shown = text();
    if (FPlainKnown && FPlainFormat == textFormat() && FPlainOf == shown)
        return FPlain;
    if (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown)))
        FPlain = shown;
    else
        FPlain = QTextDocumentFragment::fromHtml(shown).toPlainText();
    FPlainOf = shown;
    FPlainFormat = textFormat();
    FPlainKnown = true;
    return FPlain;
}

// Chooses among three looks: one line over fullWidth, two lines within wrapWidth, or one line cut
// with an ellipsis. With fullWidth 444 and wrapWidth 420, a title 430 wide stays on one line; one
// 700 wide wraps if its words break into two lines, and one 1000 wide is elided.
void THeaderTitle::Place(int left, int top, int fullWidth, int wrapWidth, int maxHeight)
{
    // Measured in a separate document, as the label's own size hint depends on the word wrap that
    // is still to be decided here.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font());
    if (PlainText() == text())
        doc.setPlainText(text());
    else
        doc.setHtml(text());
    const int lineHeight = fontMetrics().height();
    bool wrap = false;
    bool elided = false;
    QRect where(left, top, fullWidth, lineHeight + 1);
    if (int(std::ceil(doc.idealWidth())) > fullWidth) {
        // At least 1, because QTextDocument takes a negative width as no limit and the caller may
        // pass a wrapWidth of 0.
        doc.setTextWidth(qMax(1, wrapWidth));
        const int wrappedHeight = int(std::ceil(doc.size().height()));
        // The 2 pixels allow for rounding of the line heights. With the text width set, idealWidth
        // is the widest line actually laid out, so a single word too long for wrapWidth shows up
        // here and leads to eliding.
        if (wrappedHeight <= qMin(maxHeight, 2 * lineHeight + 2) && doc.idealWidth() <= wrapWidth)
            wrap = true;
        else
            elided = true;
    }
    // Only what changes is set: a label that is set again asks the header for another
    // layout, which would come back here.
    if (wordWrap() != wrap)
        setWordWrap(wrap);
    if (wrap)
        where = QRect(left, top, wrapWidth, heightForWidth(wrapWidth));
    if (geometry() != where)
        setGeometry(where);
    // The tooltip carries the full title only while part of it is cut off; otherwise an old one is
    // cleared.
    const QString tip = elided ? PlainText() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
    if (FElided != elided) {
        FElided = elided;
        update();
    }
}

// QLabel cannot elide, so the cut line is drawn here from the plain text and loses its markup. The
// pen uses WindowText, the role SetLabelColor sets.
void THeaderTitle::paintEvent(QPaintEvent* event)
{
    if (!FElided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect r = contentsRect();
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, int(alignment()), fontMetrics().elidedText(PlainText(), Qt::ElideRight, r.width()));
}

// ---------------------------------------------------------------------------------------
// TActivityIndicator

TActivityIndicator::TActivityIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aniBusy"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Twelve steps of 80 ms make one turn in 960 ms.
    FTimer.setInterval(80);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FStep = (FStep + 1) % 12;
        update();
    });
    hide();
}

// Showing goes with raising, as widgets added to the form later would otherwise cover the
// indicator. The timer runs only while it is on, so an idle form causes no repaints.
void TActivityIndicator::SetAnimating(bool on)
{
    setVisible(on);
    if (on) {
        raise();
        FTimer.start();
    } else {
        FTimer.stop();
    }
}

void TActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int size = qMin(48, qMin(width(), height()));
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // Counts how many steps ago spoke i was the leading one; adding 12 keeps the value from
        // going negative. At FStep 3, spoke 3 has age 0 and is opaque, spoke 2 has age 1, and
        // spoke 4 has age 11 with an alpha of about 0.22.
        const int age = (FStep - i + 12) % 12;
        QColor c(0x40, 0x40, 0x40);
        c.setAlphaF(1.0 - age / 12.0 * 0.85);
        p.setPen(QPen(c, qMax(2, size / 12), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -size * 0.25), QPointF(0, -size * 0.45));
        // Each spoke is drawn upwards and the painter turned by 30 degrees, which comes to 360
        // after twelve.
        p.rotate(30);
    }
}

// ---------------------------------------------------------------------------------------
// THelpPopup

THelpPopup::THelpPopup(QWidget* form, bool withTimer) : QFrame(form)
{
    setObjectName(QStringLiteral("popupMsg"));
    setFrameShape(QFrame::NoFrame);
    FRect = new TRectangle(this, 0xFFFFFFE1u);
    FRect->setObjectName(QStringLiteral("rectMsg"));
    FRect->SetStrokeColor(0xFF808080u);
    // The rectangle takes the click that closes the pop-up; links in the labels still work.
    FRect->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    connect(FRect, &TRectangle::clicked, this, &THelpPopup::ClosePopup);
    auto* layout = new QVBoxLayout(FRect);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(FRect);
    // Without the timer FTimer stays null and the pop-up remains until it is clicked; Open checks
    // for that.
    if (withTimer) {
        FTimer = new QTimer(this);
        FTimer->setObjectName(QStringLiteral("TimerHidePopup"));
        FTimer->setInterval(kHideAfterMs);
        FTimer->setSingleShot(false);
        connect(FTimer, &QTimer::timeout, this, &THelpPopup::TimerHidePopupTimer);
    }
    hide();
}

// The labels cover the rectangle and take its clicks, so each gets this object as event filter to
// close the pop-up. Messages are added once and stay hidden or shown by name in Open.
QLabel* THelpPopup::AddMessage(const QString& labelName, const QString& html)
{
    QLabel* label = NewLabel(FRect, labelName, html, Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(false);
    // Links go through Seams instead of being opened by the label itself.
    connect(label, &QLabel::linkActivated, this, [](const QString& link) { Seams::OpenBrowser(link); });
    // A click on the text (not on a link) closes the pop-up like a click on the rectangle.
    connect(label, &QLabel::linkHovered, this, [this](const QString& link) { FHoveredLink = link; });
    label->installEventFilter(this);
    static_cast<QVBoxLayout*>(FRect->layout())->addWidget(label);
    FMessages.append(label);
    return label;
}

// Shows the message with the given name and hides the others, then centres the pop-up on the
// target, or on the form if target is null. The target must lie inside the form, as mapTo
// requires. The label is chosen before adjustSize, since the height depends on it. A width of 0
// keeps the width of an earlier call.
void THelpPopup::Open(QWidget* target, const QString& labelName, int width)
{
    for (QLabel* label : std::as_const(FMessages))
        label->setVisible(label->objectName() == labelName);
    QWidget* form = parentWidget();
    if (width > 0)
        setFixedWidth(width);
    adjustSize();
    QPoint centre = form->rect().center();
    if (target != nullptr)
        centre = target->mapTo(form, target->rect().center());
    QPoint topLeft(centre.x() - this->width() / 2, centre.y() - height() / 2);
    // Keeps the pop-up inside the form: 300 wide in a form of 400, with the target's centre at
    // 380, it would start at 230 and is moved to 100. If it is larger than the form the upper
    // bound is 0, so its top left corner stays visible.
    topLeft.setX(qBound(0, topLeft.x(), qMax(0, form->width() - this->width())));
    topLeft.setY(qBound(0, topLeft.y(), qMax(0, form->height() - height())));
    move(topLeft);
    show();
    raise();
    // Starting a running timer restarts it, so a pop-up opened again gets its full time.
    if (FTimer != nullptr)
        FTimer->start();
}

bool THelpPopup::eventFilter(QObject* watched, QEvent* event)
{
    // linkHovered reports an empty string when the mouse leaves a link, so FHoveredLink is empty
    // exactly when the release is not on a link. On a link the pop-up stays open and linkActivated
    // does the work.
    if (event->type() == QEvent::MouseButtonRelease && FHoveredLink.isEmpty()
        && FMessages.contains(qobject_cast<QLabel*>(watched)))
        ClosePopup();
    return QFrame::eventFilter(watched, event);
}

void THelpPopup::ClosePopup()
{
    // The timer keeps running: when it fires it closes the already closed pop-up.
    hide();
}

void THelpPopup::TimerHidePopupTimer()
{
    // The timer repeats, so it has to be stopped here or it would keep firing on the hidden
    // pop-up.
    FTimer->stop();
    hide();
}

// ---------------------------------------------------------------------------------------
// TFormCommon

TFormCommon::TFormCommon(QWidget* form) : TFormCommon(form, TColors{}) {}

// The form is the QObject parent and frees this object. The header does not exist yet, so the
// layout call at the end places only background and indicator.
TFormCommon::TFormCommon(QWidget* form, const TColors& colors)
    : QObject(form), FForm(form), FColors(colors)
{
    setObjectName(QStringLiteral("FormCommon"));
    FRectBackground = new TRectangle(form, colors.Background);
    FRectBackground->setObjectName(QStringLiteral("rectBackground"));
    FRectBackground->lower();
    FAniBusy = new TActivityIndicator(form);
    form->installEventFilter(this);
    LayoutOverlays();
}

// Sees the events before their receivers do and lets them pass on. FRectTop is null until
// BuildHeader has run.
bool TFormCommon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FForm && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        LayoutOverlays();
    // A new title text asks its parent, the header, to lay it out again.
    else if (watched == FRectTop && FRectTop != nullptr && event->type() == QEvent::LayoutRequest)
        LayoutOverlays();
    return QObject::eventFilter(watched, event);
}

// Places everything by hand, since these widgets lie over the form outside its own layout. The
// raising order matters: the background goes to the bottom, then indicator, header and brand strip
// come up one above the other.
void TFormCommon::LayoutOverlays()
{
    const QRect all = FForm->rect();
    FRectBackground->setGeometry(all);
    FRectBackground->lower();
    FAniBusy->setGeometry(all.adjusted(4, 4, -4, -4));
    if (FAniBusy->isVisible())
        FAniBusy->raise();
    if (FRectTop != nullptr) {
        FRectTop->setGeometry(0, 0, all.width(), kHeaderHeight);
        const int w = all.width();
        // The logo keeps clear of the brand strip below it.
        FImgTovra->move(12, 6);
        FImgCorvantis->move(w - FImgCorvantis->width() - 8, kHeaderHeight - FImgCorvantis->height() - 6);
        // The title takes the room right of the product logo; a second line keeps clear of
        // the maker's logo below it.
        const int left = FImgTovra->geometry().right() + 1 + 12;
        // QRect::right() is the last pixel inside, hence the 1 above. With a product logo 120 wide
        // at 12, left is 144; in a form 600 wide, full is 600 - 12 - 144 = 444. The maker's logo,
        // 20 wide, stands at 572, so wrap is 572 - 8 - 144 = 420. Very narrow forms give 0 instead
        // of a negative width.
        const int full = qMax(0, w - 12 - left);
        const int wrap = qMax(0, FImgCorvantis->x() - 8 - left);
        FLblDescription->Place(left, 6, full, wrap, kHeaderHeight - 12);
        // The brand strip stands on the header's lower edge and ends there: the form's first
        // row of controls starts just below the header.
        const QSize brand = FLblBrand->sizeHint();
        // A short or empty text still gives a strip 20 high; the 16 added to the width below are 8
        // pixels on either side of the text.
        const int brandHeight = qMax(20, brand.height() + 2);
        FRectBrand->setGeometry(0, kHeaderHeight - brandHeight, brand.width() + 16, brandHeight);
        FLblBrand->setGeometry(8, 0, brand.width(), brandHeight);
        FRectTop->raise();
        FRectBrand->raise();
    }
}

// Creates the header once; a further call only replaces the title, and the filter then lays it
// out. The title is rich text, so a literal "<" or "&" in the description has to be escaped by the
// caller.
TRectangle* TFormCommon::BuildHeader(const QString& description)
{
    if (FRectTop != nullptr) {
        FLblDescription->setText(description);
        return FRectTop;
    }
    FRectTop = new TRectangle(FForm, FormColors::HeaderFill);
    FRectTop->setObjectName(QStringLiteral("rectTop"));

    FImgTovra = new QLabel(FRectTop);
    FImgTovra->setObjectName(QStringLiteral("imgTovra"));
    FImgTovra->setPixmap(ProductLogo(40));
    FImgTovra->adjustSize();

    FImgCorvantis = new QLabel(FRectTop);
    FImgCorvantis->setObjectName(QStringLiteral("imgCorvantis"));
    FImgCorvantis->setPixmap(MakerLogo(20));
    FImgCorvantis->adjustSize();

    FLblDescription = new THeaderTitle(FRectTop);
    FLblDescription->setObjectName(QStringLiteral("lblDescription"));
    FLblDescription->setTextFormat(Qt::RichText);
    FLblDescription->setText(description);
    FLblDescription->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont f = FLblDescription->font();
    f.setPointSize(14);
    FLblDescription->setFont(f);
    SetLabelColor(FLblDescription, FormColors::White);

    // The brand strip stands on the header's lower edge, inside the header: a sibling of
    // rectTop on the form, raised above it.
    FRectBrand = new TRectangle(FForm, 0xFFF4A460u);   // sandy brown until branded
    FRectBrand->setObjectName(QStringLiteral("rectBrand"));
    FLblBrand = NewLabel(FRectBrand, QStringLiteral("lblBrand"), QStringLiteral("BRANDING"), Qt::RichText);
    FLblBrand->setWordWrap(false);
    FLblBrand->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    QFont bf = FLblBrand->font();
    bf.setPointSize(14);
    FLblBrand->setFont(bf);
    SetLabelColor(FLblBrand, FormColors::White);

    // Installed and laid out last: once FRectTop is set, LayoutOverlays uses all logos and labels,
    // so they must exist by now.
    FRectTop->installEventFilter(this);
    LayoutOverlays();
    return FRectTop;
}

void TFormCommon::ApplyBranding(const TDO_ClientConfig* config)
{
    if (config != nullptr)
        ApplyBranding(config->Brand());
}

// Does nothing without a brand or before BuildHeader, so the default strip stays as it is.
void TFormCommon::ApplyBranding(const TDO_ClientConfig_Branding* brand)
{
    if (brand == nullptr || FRectBrand == nullptr)
        return;
    FRectBrand->SetFillColor(brand->Rect_FillColor());
    FRectBrand->SetStrokeColor(brand->Rect_StrokeColor());
    SetLabelColor(FLblBrand, brand->Label_ForeColor());
    FLblBrand->setText(brand->Label_Text());
    // A brand without a text gets no strip at all, whatever its colours.
    FRectBrand->setVisible(!FLblBrand->text().isEmpty());
    // Needed here because the label's parent is the strip, which is not watched: a new brand text
    // alone would leave the strip at its old width.
    LayoutOverlays();
}

// Draws the logo in code for the given height. At 40 the letters are 22 pixels high, the mark
// takes the left 40 pixels, and the word starts at 48; the pixmap is as wide as the measured word
// plus 2 spare pixels. Fonts and pixmaps need the running application object.
QPixmap TFormCommon::ProductLogo(int height)
{
    QFont f;
    f.setBold(true);
    f.setPixelSize(int(height * 0.55));
    const QString word = QStringLiteral("TOVRA");
    const int textWidth = QFontMetrics(f).horizontalAdvance(word);
    const int width = height + 8 + textWidth + 2;
    QPixmap pm(width, height);
    // A new QPixmap holds undefined pixels, so it is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A rounded mark with a stylised check, then the word.
    QLinearGradient g(0, 0, height, height);
    g.setColorAt(0, QColor(0x4F, 0x9D, 0xE8));
    g.setColorAt(1, QColor(0x1F, 0x4E, 0x9A));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, height - 2, height - 2), height / 5.0, height / 5.0);
    QPainterPath tick;
    // The points are fractions of the height: at 40 the tick runs from (10, 20.8) down to (17.2,
    // 28) and up to (30.4, 12).
    tick.moveTo(height * 0.25, height * 0.52);
    tick.lineTo(height * 0.43, height * 0.70);
    tick.lineTo(height * 0.76, height * 0.30);
    p.setPen(QPen(Qt::white, height / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(height + 8, 0, textWidth + 2, height), Qt::AlignVCenter | Qt::AlignLeft, word);
    return pm;
}

QPixmap TFormCommon::MakerLogo(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), qMax(1.0, size / 10.0)));
    p.setBrush(Qt::NoBrush);
    // Inset so that the pen fits: at size 20 the pen is 2 wide and the circle spans 1.5 to 18.5,
    // so its outer edge lies at 0.5 and 19.5.
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    QFont f;
    f.setBold(true);
    f.setPixelSize(int(size * 0.6));
    p.setFont(f);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("C"));
    return pm;
}

// Remembers button, face and caption for SetOKEnabled, so one TFormCommon serves one such button;
// a second call would leave the first out of its care. The widgets belong to parent.
QPushButton* TFormCommon::BuildPrimaryButton(QWidget* parent, const QString& caption, int pointSize)
{
    FBtnOK = new QPushButton(caption, parent);
    FBtnOK->setObjectName(QStringLiteral("btnOK"));
    FBtnOK->setMinimumHeight(36);
    FLblOK = NewLabel(FBtnOK, QStringLiteral("lblOK"), caption, Qt::RichText, pointSize);
    // A label that allows text interaction would take the mouse and keep clicks from the button.
    FLblOK->setTextInteractionFlags(Qt::NoTextInteraction);
    // The face follows the button's size, and the button is never narrower than the
    // face's caption (which may change after building).
    FRectOK = AddButtonFace(FBtnOK, FColors.OKEnabled, QStringLiteral("rectOK"), FLblOK, 12);
    return FBtnOK;
}

void TFormCommon::SetOKEnabled(bool enabled)
{
    if (FBtnOK == nullptr)
        return;
    FBtnOK->setEnabled(enabled);
    // Asks the button instead of using the argument: inside a disabled parent it stays disabled
    // even after setEnabled(true), and the face has to show that.
    SetFaceEnabled(FRectOK, FLblOK, FBtnOK->isEnabled(), FColors.OKEnabled, FColors.OKDisabled);
}

TAlphaColor TFormCommon::OKFaceColor() const
{
    return FRectOK != nullptr ? FRectOK->FillColor() : 0;
}

void TFormCommon::SetBusyInputs(const QList<QWidget*>& inputs)
{
    FBusyInputs.clear();
    for (QWidget* w : inputs)
        AddBusyInput(w);
}

// Held as QPointer, so an input deleted while the form is busy is simply skipped in SetBusy. Null
// is ignored.
void TFormCommon::AddBusyInput(QWidget* input)
{
    if (input != nullptr)
        FBusyInputs.append(QPointer<QWidget>(input));
}

// Only stores the function; it first runs at the next Revalidate or SetBusy(false).
void TFormCommon::SetValidator(std::function<bool()> validator)
{
    FValidator = std::move(validator);
}

// Not counted: one SetBusy(false) ends the busy state after any number of SetBusy(true). It
// enables all registered inputs whatever they were before, and does so ahead of Revalidate, so the
// validator sees them enabled and may disable some again.
void TFormCommon::SetBusy(bool busy)
{
    FAniBusy->SetAnimating(busy);
    for (const QPointer<QWidget>& w : std::as_const(FBusyInputs))
        if (w)
            w->setEnabled(!busy);
    if (busy)
        SetOKEnabled(false);
    else
        Revalidate();
}

// Without a validator the form counts as valid and OK is enabled.
bool TFormCommon::Revalidate()
{
    const bool ok = FValidator ? FValidator() : true;
    SetOKEnabled(ok);
    return ok;
}

void TFormCommon::ShowError(const QString& msg) const
{
    Seams::ShowError(FForm, msg);
}

void TFormCommon::ShowAgentFailure(const QString& action, const TAgent_Client_Base& agent) const
{
    ShowError(FormTexts::FailureText(action, agent));
}

// No is the default button here, so confirming without reading destroys nothing; ConfirmImport
// presets Yes instead.
bool TFormCommon::ConfirmDestructive(const QString& msg) const
{
    return Seams::Confirm(FForm, msg, Seams::btnNo);
}

bool TFormCommon::ConfirmImport(const QString& msg) const
{
    return Seams::Confirm(FForm, msg, Seams::btnYes);
}

bool TFormCommon::Confirm(const QString& msg, Seams::TButton defaultButton) const
{
    return Seams::Confirm(FForm, msg, defaultButton);
}

// ---------------------------------------------------------------------------------------

void SetTabChain(std::initializer_list<QWidget*> chain)
{
    // Links neighbours pairwise: {a, b, c} gives a to b, then b to c. The calls must run from
    // front to back, as each places the second widget right behind the first. All widgets have to
    // be in the same window.
    QWidget* previous = nullptr;
    for (QWidget* w : chain) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Uses the area free of task bars. In an area of 1920 by 1040 at the origin, a window of 800 by
// 600 goes to (560, 220). Without a screen the window is not moved.
void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is not known before the first showing: the client area is centred then.
    const QSize outer = window->frameGeometry().size().expandedTo(window->size());
    window->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

// Takes the height before the width, unlike Qt's own calls. A dimension already large enough is
// kept: a form 500 wide and 300 high with minima of 450 and 400 becomes 500 by 400.
void SetMinimumClientSize(QWidget* form, int minHeight, int minWidth)
{
    form->setMinimumSize(minWidth, minHeight);
    if (form->height() < minHeight || form->width() < minWidth)
        form->resize(qMax(form->width(), minWidth), qMax(form->height(), minHeight));
}

// ---------------------------------------------------------------------------------------
// FormTime

namespace FormTime {

// Zero or less stands for no date and gives an empty cell. The locale supplies the month name,
// while the order of the parts is fixed.
QString DateCellText(TDateTime utc)
{
    if (!(utc > 0))
        return QString();
    return QLocale().toString(ToQDate(ZoltTime::UtcToLocal(utc)), QStringLiteral("MMM d, yyyy"));
}

QString TimeCellText(TDateTime utc)
{
    if (!(utc > 0))
        return QString();
    return QLocale().toString(ToQTime(ZoltTime::UtcToLocal(utc)), QStringLiteral("HH:mm:ss"));
}

// Returns the first symbol after a field that is neither quoted nor a space. "dd.MM.yy" gives ".";
// "HH 'h' mm" has only spaces and a quoted letter between its fields and so gives def. Symbols
// ahead of the first field are passed over.
QChar FormatSeparator(const QString& format, QChar def)
{
    bool inQuote = false;
    bool seenField = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote)
            continue;
        if (c.isLetter()) {
            seenField = true;
            continue;
        }
        if (seenField && !c.isSpace())
            return c;
    }
    return def;
}

QChar DateSeparator(const QLocale& locale)
{
    return FormatSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar TimeSeparator(const QLocale& locale)
{
    return FormatSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

// UTC serves here only as a zone without shifts: the value is split as it stands, so a local value
// gives local parts. All the helpers below rely on this.
QDate ToQDate(TDateTime value)
{
    return ZoltTime::ToQDateTime(value, QTimeZone::utc()).date();
}

QTime ToQTime(TDateTime value)
{
    return ZoltTime::ToQDateTime(value, QTimeZone::utc()).time();
}

TDateTime FromQDate(const QDate& date)
{
    return ZoltTime::FromQDateTime(QDateTime(date, QTime(0, 0), QTimeZone::utc()));
}

TDateTime FromQTime(const QTime& time)
{
    // 30 December 1899 is day 0 of TDateTime, so the result is the bare fraction of a day: 06:00
    // gives 0.25.
    return ZoltTime::FromQDateTime(QDateTime(QDate(1899, 12, 30), time, QTimeZone::utc()));
}

// Converts the whole moment first and splits it afterwards, as the shift can change the day: 23:30
// UTC at two hours ahead is 01:30 on the next date.
void UtcToLocalParts(TDateTime utc, QDate& date, QTime& time)
{
    const QDateTime local = ZoltTime::ToQDateTime(ZoltTime::UtcToLocal(utc), QTimeZone::utc());
    date = local.date();
    time = local.time();
}

// The reverse of UtcToLocalParts: date and time are joined before the conversion, since the offset
// to UTC may depend on both, as with daylight saving time.
TDateTime LocalPartsToUtc(const QDate& date, const QTime& time)
{
    const TDateTime local = ZoltTime::FromQDateTime(QDateTime(date, time, QTimeZone::utc()));
    return ZoltTime::LocalToUtc(local);
}

} // namespace FormTime

namespace {

// Adds a dotted focus mark to enabled push buttons of any underlying style. A button with a
// TRectangle face hides it, because the face is painted over the button and draws its own ring.
class TFocusMarkStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The base style paints first, or its button would cover the mark.
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus) || !(option->state & State_Enabled))
            return;
        // Inside the bevel, clear of the caption's own margin.
        const QRect mark = option->rect.adjusted(4, 4, -5, -5);
        // A tiny button has no room for a mark and keeps the plain look.
        if (mark.width() < 4 || mark.height() < 4)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(mark);
        painter->restore();
    }
};

} // namespace

// May be called again without harm: the cast finds the style already in place, so proxies are not
// replaced needlessly. QApplication takes ownership of the new style.
void FormStyle::Install()
{
    if (dynamic_cast<TFocusMarkStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new TFocusMarkStyle);
}
