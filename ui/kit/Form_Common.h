// What every form and frame of the program shares: the black header with the logos, the
// title and the brand strip; the background; the busy indicator and the disabled inputs
// while an agent runs; the primary button's coloured face; holding one agent at a time;
// the error box and the "Proceed?" questions; help pop-ups that close by themselves; and
// the display of UTC record fields in local time. The one agent a form holds is
// TFormAgent (ui/kit/Form_Agent.h).
//
// A form owns one TFormCommon (a child QObject) and builds its controls through it:
//
//     FCommon = new TFormCommon(this);                   // rectBackground, aniBusy
//     FCommon->BuildHeader("Specify Event");             // rectTop, imgTovra, ... lblBrand
//     btnOK = FCommon->BuildPrimaryButton(this, "Open"); // btnOK with rectOK / lblOK
//     FCommon->SetBusyInputs({txtID, txtPassword});
//     FCommon->SetValidator([this] { return ValidateInput(); });
//     ...
//     FCommon->ApplyBranding(config);                    // at the start of Execute
//     FCommon->SetBusy(true);                            // while FAgent holds an agent
#pragma once

#include <initializer_list>

#include "foundation/Util_Color.h"
#include "foundation/Zolt_Common.h"
#include "model/Agent_Client.h"
#include "ui/kit/Form_Seams.h"

#include <QAbstractButton>
#include <QColor>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <functional>

class TDO_ClientConfig;
class TDO_ClientConfig_Branding;

// The colours the forms use (32-bit ARGB).
namespace FormColors {
constexpr TAlphaColor Background = 0xFFF0F0F0u;
constexpr TAlphaColor PaymentBackground = 0xFFF0FFF0u;      // card and coupon dialogs
constexpr TAlphaColor OKEnabled = 0xFF678BC7u;
constexpr TAlphaColor PaymentOKEnabled = 0xFF228B22u;       // card and coupon dialogs
constexpr TAlphaColor OKDisabled = 0xFF969696u;
// The caption and outline of a disabled button face: readable on every disabled fill,
// also on the background colour that some forms give their disabled face.
constexpr TAlphaColor FaceCaptionDisabled = 0xFF404040u;
constexpr TAlphaColor FaceStrokeDisabled = 0xFFA0A0A0u;
constexpr TAlphaColor LabelInvalid = 0xFFFF0000u;
constexpr TAlphaColor LabelInvalidDark = 0xFFCC0000u;
constexpr TAlphaColor LabelValid = 0xFF000000u;
constexpr TAlphaColor HeaderFill = 0xFF000000u;
constexpr TAlphaColor White = 0xFFFFFFFFu;
} // namespace FormColors

// The texts every form shares.
namespace FormTexts {
// "Please upgrade to the latest version of this software."
QString UpgradeText();
// "Unable to " + action + "." + CR LF + (the upgrade text when the agent reports an
// outdated client, else its status text). action without the full stop: "open event".
QString FailureText(const QString& action, const TAgent_Client_Base& agent);
QString FailureText(const QString& action, bool oldClient, const QString& statusText);
} // namespace FormTexts

// The modal results forms close with (QDialog::done). OK is QDialog::Accepted and Cancel
// QDialog::Rejected, so exec() and the Escape key keep their usual meaning.
namespace ModalResult {
constexpr int None = -1;
constexpr int Cancel = 0;
constexpr int OK = 1;
constexpr int Close = 8;
} // namespace ModalResult

// The program's widget style: the platform's own, with a dotted mark drawn inside a push
// button that has the focus. The common styles outline a dialog's default button just as
// they outline a focused one, so without the mark a focused default button looks unfocused.
// Installed once, right after the application object is made.
namespace FormStyle {
void Install();
} // namespace FormStyle

QColor ToQColor(TAlphaColor color);
TAlphaColor FromQColor(const QColor& color);

// Sets a label's text colour (field labels turn red when their field is invalid).
void SetLabelColor(QLabel* label, TAlphaColor color);
// The text colour a label was last given through SetLabelColor (black when never).
TAlphaColor LabelColor(const QLabel* label);

// A filled rectangle with an optional stroke: header, brand strip, background, button
// faces. Not a hit target unless made one.
//
// A rectangle made on a button is that button's face: while the button is enabled the face
// shows its state over the fill it is given: a darker shade under the mouse, a darker one
// still while held down, and a white ring inside its edge while the button has the focus.
// A disabled button's face shows its fill alone.
class TRectangle : public QWidget {
    Q_OBJECT
public:
    explicit TRectangle(QWidget* parent = nullptr, TAlphaColor fill = FormColors::White);
    TAlphaColor FillColor() const { return FFill; }
    void SetFillColor(TAlphaColor color);
    // A stroke with alpha 0 (the default) draws none.
    TAlphaColor StrokeColor() const { return FStroke; }
    void SetStrokeColor(TAlphaColor color);
    // The fill as painted now: a face's fill shaded for its button's hover or press.
    TAlphaColor ShownFillColor() const;

    // The shades of a face (QColor::darker factors) and the width of its focus ring.
    static constexpr int kHoverDarker = 112;
    static constexpr int kPressedDarker = 135;
    static constexpr int kFocusRingWidth = 2;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TAlphaColor FFill;
    TAlphaColor FStroke = 0;
    // The face's own button, its parent: it outlives the face. Events the button gets while
    // it is being destroyed are told apart by the object alone, never through the button.
    QAbstractButton* FButton = nullptr;
    const QObject* FButtonObject = nullptr;
};

// A coloured face laid over a button: the fill shows whether the button is enabled. The
// caption is white on the enabled fill; on the disabled fill it turns dark grey and the face
// gets an outline, so a disabled button still reads as one.
void SetFaceEnabled(TRectangle* face, QLabel* caption, bool enabled, TAlphaColor enabledFill,
                    TAlphaColor disabledFill);

// Lays a coloured face over a button: a TRectangle of fill named faceName that fills the
// button and follows its size, with caption in it (white, centred, sideMargin from the
// face's sides). The mouse and the keys reach the button through both. growToCaption keeps
// the button at least as wide as the caption, which may change later; without it the
// button keeps the size it is given. Returns the face.
TRectangle* AddButtonFace(QAbstractButton* button, TAlphaColor fill, const QString& faceName, QLabel* caption,
                          int sideMargin = 0, bool growToCaption = true);

// The header's title (lblDescription): its text() stays the whole text. When even two lines
// cannot hold it, it shows one line cut with an ellipsis and the whole text as its tool tip.
class THeaderTitle : public QLabel {
    Q_OBJECT
public:
    explicit THeaderTitle(QWidget* parent);
    // Places the title in the room it has: one line across fullWidth at the top when it
    // fits; else two lines within wrapWidth (the part clear of the maker's logo); else one
    // elided line.
    void Place(int left, int top, int fullWidth, int wrapWidth, int maxHeight);
    bool IsElided() const { return FElided; }
    // The text as the user reads it, without markup.
    QString PlainText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FElided = false;
    // PlainText() of the text it was last made from: the header is laid out on every resize
    // and the elided line drawn on every paint, and parsing the markup each time is waste.
    mutable QString FPlainOf;
    mutable Qt::TextFormat FPlainFormat = Qt::AutoText;
    mutable QString FPlain;
    mutable bool FPlainKnown = false;
};

// The busy indicator: a small spinning ring drawn over the middle of the form while the
// form waits for its agent; clicks pass through it.
class TActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget* parent = nullptr);
    // Shown and animated together.
    void SetAnimating(bool on);
    bool IsAnimating() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer FTimer;
    int FStep = 0;
};

// A help pop-up (popupMsg) holding a rectangle (rectMsg) with one or more help labels
// (lblMsg...). Opened centred on a control; a click on it closes it at once; with the
// timer (TimerHidePopup, 5000 ms) it closes by itself. Links open in the browser.
class THelpPopup : public QFrame {
    Q_OBJECT
public:
    explicit THelpPopup(QWidget* form, bool withTimer);
    // Adds a help text (rich text; its links open in the default browser).
    QLabel* AddMessage(const QString& labelName, const QString& html);
    // Shows only the named message, width wide, centred on target; starts the timer.
    void Open(QWidget* target, const QString& labelName, int width);
    void ClosePopup();
    bool IsOpen() const { return isVisible(); }
    TRectangle* rectMsg() const { return FRect; }
    QTimer* TimerHidePopup() const { return FTimer; }

    static constexpr int kHideAfterMs = 5000;

private:
    void TimerHidePopupTimer();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TRectangle* FRect;
    QTimer* FTimer = nullptr;
    QList<QLabel*> FMessages;
    QString FHoveredLink;
};

// The header, background, busy state and primary button of one form.
class TFormCommon : public QObject {
    Q_OBJECT
public:
    struct TColors {
        TAlphaColor Background = FormColors::Background;
        TAlphaColor OKEnabled = FormColors::OKEnabled;
        TAlphaColor OKDisabled = FormColors::OKDisabled;
    };

    // Creates rectBackground (the background colour, the whole client area, behind
    // every other control) and aniBusy (hidden) on form.
    explicit TFormCommon(QWidget* form, const TColors& colors);
    explicit TFormCommon(QWidget* form);

    // ---- header -------------------------------------------------------------------
    // The black header (rectTop, 73 high, the form's whole width, at the very top) with
    // imgTovra at the left, imgCorvantis small at the bottom right, lblDescription (white,
    // 14 pt, top right, rich text, in the room right of imgTovra: a THeaderTitle that
    // wraps or elides a title too long for one line) and the brand strip rectBrand /
    // lblBrand at its bottom left, ending on its lower edge. Returns rectTop; content goes
    // below HeaderHeight.
    TRectangle* BuildHeader(const QString& description);
    static constexpr int kHeaderHeight = 73;

    TRectangle* rectTop() const { return FRectTop; }
    QLabel* imgTovra() const { return FImgTovra; }
    QLabel* imgCorvantis() const { return FImgCorvantis; }
    QLabel* lblDescription() const { return FLblDescription; }
    TRectangle* rectBrand() const { return FRectBrand; }
    QLabel* lblBrand() const { return FLblBrand; }
    TRectangle* rectBackground() const { return FRectBackground; }
    TActivityIndicator* aniBusy() const { return FAniBusy; }

    // The brand strip from the configuration's branding: fill, stroke, text colour and
    // text; hidden when the text is empty. nullptr leaves the design state.
    void ApplyBranding(const TDO_ClientConfig* config);
    void ApplyBranding(const TDO_ClientConfig_Branding* brand);

    // The placeholder logos drawn in code.
    static QPixmap ProductLogo(int height);
    static QPixmap MakerLogo(int size);

    // ---- primary button -----------------------------------------------------------
    // btnOK with its face rectOK (the enabled colour) and lblOK (white caption) drawn
    // over it; clicks go through the face to the button. The button's own text is the
    // caption as well (for accessibility), hidden under the face.
    QPushButton* BuildPrimaryButton(QWidget* parent, const QString& caption, int pointSize = 14);
    QPushButton* btnOK() const { return FBtnOK; }
    TRectangle* rectOK() const { return FRectOK; }
    QLabel* lblOK() const { return FLblOK; }
    // Enables or disables btnOK; rectOK shows the enabled or the disabled colour.
    void SetOKEnabled(bool enabled);
    // The face's fill as shown now (for tests and forms that read it).
    TAlphaColor OKFaceColor() const;

    // ---- busy state ----------------------------------------------------------------
    // The inputs that the busy state disables (the cancel button is never one of them).
    void SetBusyInputs(const QList<QWidget*>& inputs);
    void AddBusyInput(QWidget* input);
    // The form's ValidateInput; SetBusy(false) enables the primary button with its result.
    void SetValidator(std::function<bool()> validator);
    // aniBusy shown and animated while busy, the inputs disabled, then SetOKEnabled
    // (false while busy, else the validator's result).
    void SetBusy(bool busy);
    // Runs the validator (true without one) and hands its result to SetOKEnabled.
    bool Revalidate();

    // ---- message boxes (through the seams) --------------------------------------------
    // Error box with one OK button; the text is shown as plain text.
    void ShowError(const QString& msg) const;
    // The standard failure box of an agent: FormTexts::FailureText.
    void ShowAgentFailure(const QString& action, const TAgent_Client_Base& agent) const;
    // "... This cannot be undone. Proceed?" questions before deleting students or changing
    // passwords: No is the default. True only on Yes.
    bool ConfirmDestructive(const QString& msg) const;
    // "... Proceed?" questions before imports and merges: Yes is the default.
    bool ConfirmImport(const QString& msg) const;
    // Any Yes/No question with its default button.
    bool Confirm(const QString& msg, Seams::TButton defaultButton) const;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void LayoutOverlays();

    QWidget* FForm;
    TColors FColors;
    TRectangle* FRectBackground = nullptr;
    TActivityIndicator* FAniBusy = nullptr;
    TRectangle* FRectTop = nullptr;
    QLabel* FImgTovra = nullptr;
    QLabel* FImgCorvantis = nullptr;
    THeaderTitle* FLblDescription = nullptr;
    TRectangle* FRectBrand = nullptr;
    QLabel* FLblBrand = nullptr;
    QPushButton* FBtnOK = nullptr;
    TRectangle* FRectOK = nullptr;
    QLabel* FLblOK = nullptr;
    QList<QPointer<QWidget>> FBusyInputs;
    std::function<bool()> FValidator;
};

// Moves a window that is about to be shown to the middle of its screen (not over its owner).
void CentreOnScreen(QWidget* window);

// Minimum client size of a resizable dialog: a smaller size springs back to it.
void SetMinimumClientSize(QWidget* form, int minHeight, int minWidth);

// Sets the tab order to the widgets in the given order.
void SetTabChain(std::initializer_list<QWidget*> chain);

// Record fields ending in UTC, shown and edited in local time (daylight saving included).
namespace FormTime {
// The UTC value in local time, split into the date and the time of day.
void UtcToLocalParts(TDateTime utc, QDate& date, QTime& time);
// A local date and time of day (the whole days of date plus the time of day) as UTC:
// the local value minus the local zone's offset at that moment.
TDateTime LocalPartsToUtc(const QDate& date, const QTime& time);
// A grid cell's text of a UTC record field: its local date ("Mar 5, 2024", the month in
// the locale's language) and its local time ("14:05:09"); empty when the field is not set
// (zero, negative or not a number).
QString DateCellText(TDateTime utc);
QString TimeCellText(TDateTime utc);
// The separator of a locale's date or time format: the first punctuation after its first
// field, text in quotes passed over; def when there is none.
QChar FormatSeparator(const QString& format, QChar def);
// The separators of the locale's short date ("/" when it shows none) and short time (":").
QChar DateSeparator(const QLocale& locale);
QChar TimeSeparator(const QLocale& locale);
QDate ToQDate(TDateTime value);       // the whole days of a value
QTime ToQTime(TDateTime value);       // the time-of-day fraction, to the millisecond
TDateTime FromQDate(const QDate& date);
TDateTime FromQTime(const QTime& time);
} // namespace FormTime
