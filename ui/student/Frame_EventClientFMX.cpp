/*
 * Takes a student from entering an identity and event code, through fetching the event and its
 * question, to uploading an answer file and seeing the receipt. A step from 0 to 3 decides which
 * controls show; FEvent and the saved identity are the state the steps share. Button handlers
 * build a request and start an agent, and its reply arrives in one of the two AgentTerminated
 * methods, which sets the next step or shows an error. SetBusy locks the controls in between. An
 * FEvent without an ID means no event is loaded, so it is emptied before a fetch and filled before
 * the step is set.
 */
#include "ui/student/Frame_EventClientFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "ui/kit/Dlg_PasswordPromptFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"
#include "ui/student/Dlg_PaymentReceipt_UploadFileFMX.h"
#include "ui/student/Frm_DocumentViewerFMX.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr TAlphaColor kFaceEnabled = FormColors::OKEnabled;     // $FF678BC7
constexpr TAlphaColor kFaceDisabled = FormColors::OKDisabled;   // $FF969696
constexpr TAlphaColor kSizeProblem = FormColors::LabelInvalidDark;

// SetStep puts kTextWriteNow in the instruction strip for steps 2 and 3, and kTextComeBack for
// step 1.
const char* const kTextWriteNow = "Now write your answer. Return here to upload.";
const char* const kTextComeBack = "Return when this event is available.";
const char* const kTextAnswerFile = "Answer file";
const char* const kMsgStudentID =
    "This could be your name, student ID, anonymous exam ID, or whatever identifier your instructor is expecting.";
const char* const kMsgProtectedInfo = "Disambiguator: Can be any 4-digit number you'll easily remember. Your "
                                      "instructor may need this info to help identify you.";

// Pads to two digits with a zero: 7 gives "07". The width is a minimum, so 123 would stay "123".
QString Two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Instants compared to the millisecond: less than a millisecond apart counts as equal.
qint64 Millis(TDateTime v)
{
    // A TDateTime counts days, so multiplying by 86,400,000 gives milliseconds: 0.5 becomes
    // 43,200,000. Rounding instead of truncating keeps a tiny error in the double from moving an
    // instant down to the previous millisecond.
    return qRound64(v * 86400000.0);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Tells editing and navigation keys from typed characters, so the event filter can let them
// through. Arrow and modifier keys carry no text, Backspace sends 0x08, Delete 0x7F and Ctrl+V
// 0x16. The first character alone decides.
bool IsControlText(const QString& text)
{
    return text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Creation

TframeEventClient::TframeEventClient(QWidget* owner) : QWidget(owner), FEvent(std::make_unique<TDO_Event>())
{
    setObjectName(QStringLiteral("frameEventClient"));
    FCommon = new TFormCommon(this);   // rectBackground ($FFF0F0F0) and aniBusy
    // The controls must exist before SetStep and SetBusy, which both write to them. SetStep goes
    // first because SetBusy reads the step to decide what to enable.
    BuildControls();
    SetStep(0);
    SetBusy(false);
    // The frame stays hidden until Perform shows it.
    setVisible(false);
    // These three buttons are wired like the others but kept out of sight. SetStep does not touch
    // their visibility, so they stay hidden through all steps.
    btnTestID->setVisible(false);
    btnTestFile->setVisible(false);
    btnReset->setVisible(false);
}

TframeEventClient::~TframeEventClient()
{
    // The agent callbacks capture this frame, so a running agent is stopped before the members it
    // would write to are destroyed.
    StopAgent();
}

// Builds a push button whose look comes from a coloured rectangle and a label laid over it. The
// rectangle and label are handed back through the reference parameters, because SetFaceEnabled
// recolours them and SetStep changes the label's text and font.
QPushButton* TframeEventClient::BuildFacedButton(const char* buttonName, const char* rectName, const char* labelName,
                                                 const QString& caption, TRectangle*& rect, QLabel*& label)
{
    QPushButton* button = NewButton(this, buttonName, caption);
    button->setMinimumHeight(44);
    // The label has to be made before the face, which takes it as an argument.
    label = NewLabel(button, labelName, caption, Qt::PlainText, 18, true);
    rect = AddButtonFace(button, kFaceEnabled, QString::fromLatin1(rectName), label, 0, false);
    return button;
}

// Runs once, from the constructor. Widgets come first, then the layout, the event filter, the tab
// order and last the signals, so no handler fires while a control it reads is still missing.
void TframeEventClient::BuildControls()
{
    txtStudentID = new QLineEdit(this);
    txtStudentID->setObjectName(QStringLiteral("txtStudentID"));
    lblStudentID = NewLabel(this, "lblStudentID", QStringLiteral("Name or other ID"));
    btnStudentID = NewButton(this, "btnStudentID", QStringLiteral("?"));
    btnStudentID->setFixedWidth(28);
    lblStudentID->setBuddy(txtStudentID);
    NameSymbolButton(btnStudentID, QStringLiteral("Help on Name or other ID"));

    txtProtectedInfo = new QLineEdit(this);
    txtProtectedInfo->setObjectName(QStringLiteral("txtProtectedInfo"));
    // Caps typed and pasted input alike at four characters. The digits-only rule is applied to key
    // presses in eventFilter.
    txtProtectedInfo->setMaxLength(4);
    txtProtectedInfo->setToolTip(
        QStringLiteral("Disambiguator: Your instructor may need this info to help identify you."));
    lblProtectedInfo = NewLabel(this, "lblProtectedInfo", QStringLiteral("Last 4 digits of phone"),
                                Qt::PlainText, 11);
    btnProtectedInfo = NewButton(this, "btnProtectedInfo", QStringLiteral("?"));
    btnProtectedInfo->setFixedWidth(28);
    lblProtectedInfo->setBuddy(txtProtectedInfo);
    NameSymbolButton(btnProtectedInfo, QStringLiteral("Help on Last 4 digits of phone"));

    lblID = NewLabel(this, "lblID", QStringLiteral("Event Code"), Qt::PlainText, 18, true);
    lblID->setAlignment(Qt::AlignCenter);
    txtEventID = new QLineEdit(this);
    txtEventID->setObjectName(QStringLiteral("txtEventID"));
    QFont big = txtEventID->font();
    big.setPointSize(18);
    big.setBold(true);
    txtEventID->setFont(big);
    txtEventID->setAlignment(Qt::AlignCenter);
    btnGetEvent = NewButton(this, "btnGetEvent", QStringLiteral("Enter"));
    lblID->setBuddy(txtEventID);

    lblEventName = NewLabel(this, "lblEventName", QStringLiteral("Event Name"), Qt::PlainText, 0, true);
    txtEventName = NewLabel(this, "txtEventName", QString());
    // With the Ignored policy the label's width hint does not count, so a long event name cannot
    // force the frame wider.
    txtEventName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblAvailabilityStartLocal = NewLabel(this, "lblAvailabilityStartLocal", QStringLiteral("Question OPEN"),
                                         Qt::PlainText, 0, true);
    txtAvailabilityStartLocal = NewLabel(this, "txtAvailabilityStartLocal", QString());
    lblAvailabilityStopLocal = NewLabel(this, "lblAvailabilityStopLocal", QStringLiteral("Question CLOSE"),
                                        Qt::PlainText, 0, true);
    txtAvailabilityStopLocal = NewLabel(this, "txtAvailabilityStopLocal", QString());
    lblSubmissionDeadlineLocal = NewLabel(this, "lblSubmissionDeadlineLocal", QStringLiteral("Answer DUE"),
                                          Qt::PlainText, 0, true);
    txtSubmissionDeadlineLocal = NewLabel(this, "txtSubmissionDeadlineLocal", QString());

    btnGetQuestions = BuildFacedButton("btnGetQuestions", "rectGetQuestions", "lblGetQuestions",
                                       QStringLiteral("Get Question"), rectGetQuestions, lblGetQuestions);

    rectInstructions1 = new TRectangle(this, 0xFF000000u);
    rectInstructions1->setObjectName(QStringLiteral("rectInstructions1"));
    lblInstructions1 = NewLabel(rectInstructions1, "lblInstructions1", QString::fromLatin1(kTextWriteNow),
                                Qt::PlainText, 0, true);
    lblInstructions1->setAlignment(Qt::AlignCenter);
    lblInstructions1->setWordWrap(true);
    SetLabelColor(lblInstructions1, FormColors::White);
    auto* strip = new QVBoxLayout(rectInstructions1);
    strip->setContentsMargins(6, 6, 6, 6);
    strip->addWidget(lblInstructions1);

    lblFilename = NewLabel(this, "lblFilename", QString::fromLatin1(kTextAnswerFile));
    SetLabelColor(lblFilename, FormColors::LabelValid);
    txtFilename = new QLineEdit(this);
    txtFilename->setObjectName(QStringLiteral("txtFilename"));
    // Read-only, so the path is set through the file chooser or the test button rather than typed.
    // A double-click on the field opens the chooser, see eventFilter.
    txtFilename->setReadOnly(true);
    btnFilename = NewButton(this, "btnFilename", QStringLiteral("..."));
    btnFilename->setFixedWidth(36);
    lblFilename->setBuddy(txtFilename);
    NameSymbolButton(btnFilename, QStringLiteral("Choose Answer file"));

    btnUpload = BuildFacedButton("btnUpload", "rectUpload", "lblUpload", QStringLiteral("Upload Answer"), rectUpload,
                                 lblUpload);

    popupMsg = new THelpPopup(this, true);
    // The first argument is the key OpenHelp passes to show this message, so it must match the
    // string in btnStudentIDClick; the next one pairs with btnProtectedInfoClick. The texts are
    // HTML-escaped so that characters such as & or < would show as written.
    popupMsg->AddMessage(QStringLiteral("lblMsgStudentID"), QString::fromLatin1(kMsgStudentID).toHtmlEscaped());
    popupMsg->AddMessage(QStringLiteral("lblMsgProtectedInfo"), QString::fromLatin1(kMsgProtectedInfo).toHtmlEscaped());

    btnTestID = NewButton(this, "btnTestID", QStringLiteral("Test ID"));
    btnTestFile = NewButton(this, "btnTestFile", QStringLiteral("Test File"));
    btnReset = NewButton(this, "btnReset", QStringLiteral("Reset"));

    // Layout, top to bottom.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto* ids = new QGridLayout;
    ids->addWidget(lblStudentID, 0, 0);
    ids->addWidget(txtStudentID, 1, 0);
    ids->addWidget(btnStudentID, 1, 1);
    ids->addWidget(lblProtectedInfo, 0, 2);
    ids->addWidget(txtProtectedInfo, 1, 2);
    ids->addWidget(btnProtectedInfo, 1, 3);
    ids->setColumnStretch(0, 3);
    ids->setColumnStretch(2, 2);
    column->addLayout(ids);
    column->addWidget(lblID);
    auto* code = new QHBoxLayout;
    code->addWidget(txtEventID, 1);
    code->addWidget(btnGetEvent);
    column->addLayout(code);
    auto* info = new QGridLayout;
    int row = 0;
    for (auto [label, value] : {std::pair{lblEventName, txtEventName},
                                std::pair{lblAvailabilityStartLocal, txtAvailabilityStartLocal},
                                std::pair{lblAvailabilityStopLocal, txtAvailabilityStopLocal},
                                std::pair{lblSubmissionDeadlineLocal, txtSubmissionDeadlineLocal}}) {
        info->addWidget(label, row, 0);
        info->addWidget(value, row, 1);
        ++row;
    }
    info->setColumnStretch(1, 1);
    column->addLayout(info);
    column->addWidget(btnGetQuestions);
    column->addWidget(rectInstructions1);
    column->addWidget(lblFilename);
    auto* file = new QHBoxLayout;
    file->addWidget(txtFilename, 1);
    file->addWidget(btnFilename);
    column->addLayout(file);
    column->addWidget(btnUpload);
    auto* dev = new QHBoxLayout;
    dev->addWidget(btnTestID);
    dev->addWidget(btnTestFile);
    dev->addWidget(btnReset);
    column->addLayout(dev);
    column->addStretch(1);

    // Key presses, loss of focus and double-clicks on these fields pass through eventFilter before
    // the fields see them.
    for (QLineEdit* edit : {txtEventID, txtStudentID, txtProtectedInfo, txtFilename})
        edit->installEventFilter(this);
    // Reading order: the two identity fields left to right, the event code, then the
    // question and the answer below.
    SetTabChain({txtStudentID, btnStudentID, txtProtectedInfo, btnProtectedInfo, txtEventID, btnGetEvent,
                 btnGetQuestions, txtFilename, btnFilename, btnUpload});

    // The three inputs share one handler because Get Event depends on all of them together. The
    // file name has its own, since it affects the Upload button instead.
    connect(txtStudentID, &QLineEdit::textChanged, this, &TframeEventClient::InputChanged);
    connect(txtProtectedInfo, &QLineEdit::textChanged, this, &TframeEventClient::InputChanged);
    connect(txtEventID, &QLineEdit::textChanged, this, &TframeEventClient::InputChanged);
    connect(txtFilename, &QLineEdit::textChanged, this, &TframeEventClient::FilenameChanged);
    connect(btnGetEvent, &QPushButton::clicked, this, &TframeEventClient::btnGetEventClick);
    connect(btnGetQuestions, &QPushButton::clicked, this, &TframeEventClient::btnGetQuestionsClick);
    connect(btnFilename, &QPushButton::clicked, this, &TframeEventClient::btnFilenameClick);
    connect(btnUpload, &QPushButton::clicked, this, &TframeEventClient::btnUploadClick);
    connect(btnStudentID, &QPushButton::clicked, this, &TframeEventClient::btnStudentIDClick);
    connect(btnProtectedInfo, &QPushButton::clicked, this, &TframeEventClient::btnProtectedInfoClick);
    connect(btnReset, &QPushButton::clicked, this, [this] { SetStep(0); });
    // Setting the texts fires textChanged just as typing does, so btnGetEvent becomes available
    // once the third field is filled, provided the frame is idle and the code field is enabled.
    connect(btnTestID, &QPushButton::clicked, this, [this] {
        txtStudentID->setText(QStringLiteral("TestStudent"));
        txtProtectedInfo->setText(QString::number(QRandomGenerator::system()->bounded(1000, 9999)));
        txtEventID->setText(QStringLiteral("ABC123"));
    });
    // The path need not exist. FilenameChanged checks it like a chosen one and leaves Upload
    // disabled when there is no such file.
    connect(btnTestFile, &QPushButton::clicked, this,
            [this] { txtFilename->setText(QDir::homePath() + QStringLiteral("/Documents/answer.pdf")); });
}

// ---------------------------------------------------------------------------------------
// Perform, steps and the texts they show

void TframeEventClient::Perform(const TDO_ClientConfig* config, const QString& configFolder)
{
    // Keeps the pointer and not a copy, so the configuration must outlive its use here. A null
    // pointer is tolerated: the server URL and customer ID are then sent as empty strings.
    FClientConfig = config;
    FConfigFolder = configFolder;
    // Starting over at step 0 before the frame is shown drops the event, identity and password of
    // an earlier run.
    SetStep(0);
    setVisible(true);
}

QString TframeEventClient::LocalShortText(TDateTime utc)
{
    // Written as a negated comparison so that negative values and NaN also give an empty text.
    if (!(utc > 0))   // not set: never the zero date
        return QString();
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(ZoltTime::UtcToLocal(utc), y, mo, d, h, mi, s, ms);
    // With English month names and a colon as separator, 7 March 09:05 local time becomes "07 Mar
    // 09:05". The year is left out, hours run from 00 to 23, and the month name and separator
    // follow the current locale.
    return Two(d) + QLatin1Char(' ') + QLocale().monthName(mo, QLocale::ShortFormat) + QLatin1Char(' ') + Two(h) +
           FormTime::TimeSeparator(QLocale()) + Two(mi);
}

// Relies on Initialize leaving the ID empty. Emptying FEvent is therefore how the other methods
// mark that no event is loaded.
bool TframeEventClient::HasEvent() const
{
    return !FEvent->ID().isEmpty();
}

// Both the bytes and the file name are required, as the viewer is given both. This is false after
// the first fetch when the server leaves the resources out as asked, which is what makes
// btnGetQuestionsClick fetch again.
bool TframeEventClient::HasDocument() const
{
    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    return q->ResourceFileData()->Size() >= 1 && !q->ResourceFilename().isEmpty();
}

// Puts the whole frame into one step: 0 for entering identity and code, 1 when the question is not
// open yet, 2 when it has closed but an answer can still be uploaded, 3 when it is open. For steps
// 1 to 3 the caller must have filled FEvent and the saved identity first, because the fields are
// written from them.
void TframeEventClient::SetStep(int step)
{
    // Mutes InputChanged and FilenameChanged while the texts below are set. Without it they would
    // run against half-updated fields.
    FUpdatingUI = true;
    if (step == 0) {
        // Step 0 forgets the event, the identity and the password, so the next student at this
        // frame starts with blank fields.
        FEvent->Initialize();
        FStudentID.clear();
        FStudentPassword.clear();
        FStudentProtectedInfo.clear();
    }
    // Set before the buttons are touched, because SetGetQuestionEnabled and SetUploadEnabled end
    // in UpdateDefaultButton, which reads FStep.
    FStep = step;

    const bool inputs = step == 0;
    txtStudentID->setEnabled(inputs);
    txtProtectedInfo->setEnabled(inputs);
    txtEventID->setEnabled(inputs);

    const bool info = step != 0;
    for (QLabel* l : {lblEventName, txtEventName, lblAvailabilityStartLocal, txtAvailabilityStartLocal,
                      lblAvailabilityStopLocal, txtAvailabilityStopLocal, lblSubmissionDeadlineLocal,
                      txtSubmissionDeadlineLocal})
        l->setVisible(info);

    // The font is copied, resized in the switch and put back after it. The longer "Question
    // Unavailable" gets 14 points so that it takes less room than it would at the usual 18.
    QFont face = lblGetQuestions->font();
    switch (step) {
    case 2:
        btnGetQuestions->setVisible(true);
        SetGetQuestionEnabled(false);
        lblGetQuestions->setText(QStringLiteral("Question Unavailable"));
        face.setPointSize(14);
        break;
    case 3:
        btnGetQuestions->setVisible(true);
        SetGetQuestionEnabled(true);
        lblGetQuestions->setText(QStringLiteral("Get Question"));
        face.setPointSize(18);
        break;
    default:   // 0 and 1
        btnGetQuestions->setVisible(false);
        SetGetQuestionEnabled(false);
        break;
    }
    lblGetQuestions->setFont(face);

    rectInstructions1->setVisible(step != 0);
    lblInstructions1->setText(QString::fromLatin1(step == 1 ? kTextComeBack : kTextWriteNow));

    // Step 2 is included on purpose: the question can no longer be fetched, yet the answer
    // controls stay available.
    const bool upload = step == 2 || step == 3;
    for (QWidget* w : std::initializer_list<QWidget*>{lblFilename, txtFilename, btnFilename, btnUpload})
        w->setVisible(upload);
    // Off in every step at first, since the file name is cleared below. FilenameChanged turns it
    // on once a usable file is chosen.
    SetUploadEnabled(false);

    // Focus goes to the first thing the student can act on: the name field in step 0, Get Question
    // in step 3, and the file chooser in step 2, where Get Question is disabled. Step 1 offers
    // nothing to do, so focus is left alone.
    if (step == 0)
        txtStudentID->setFocus();
    else if (step == 2 || step == 3)
        (btnGetQuestions->isEnabled() ? static_cast<QWidget*>(btnGetQuestions) : btnFilename)->setFocus();

    txtStudentID->setText(FStudentID);
    txtProtectedInfo->setText(FStudentProtectedInfo);
    txtEventID->setText(FEvent->ID_Pretty());
    // InputChanged is muted here, so the button is updated by hand. This has to follow the three
    // setText calls and the enabling of the fields, because CanGetEvent reads both.
    btnGetEvent->setEnabled(!FBusy && CanGetEvent());
    txtEventName->setText(FEvent->Name());
    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    txtAvailabilityStartLocal->setText(LocalShortText(q->AvailabilityStartUTC()));
    txtAvailabilityStopLocal->setText(LocalShortText(q->AvailabilityStopUTC()));
    // When the time limit runs from the moment the question is fetched and no fixed deadline is
    // set, there is no clock time to show. A limit of 90 gives "90 minutes after getting
    // question"; any other case shows the deadline itself, or nothing when it is unset.
    if (FEvent->LateCalculationMode() == TDO_Event::lcmLONGERthanDurationLimit && q->SubmissionDeadlineUTC() == 0)
        txtSubmissionDeadlineLocal->setText(QString::number(q->DurationLimit_InMinutes()) +
                                            QStringLiteral(" minutes after getting question"));
    else
        txtSubmissionDeadlineLocal->setText(LocalShortText(q->SubmissionDeadlineUTC()));
    txtFilename->clear();
    SetLabelColor(lblFilename, FormColors::LabelValid);
    lblFilename->setText(QString::fromLatin1(kTextAnswerFile));
    FUpdatingUI = false;
    UpdateDefaultButton();
}

// ---------------------------------------------------------------------------------------
// Inputs

bool TframeEventClient::CanGetEvent() const
{
    // All three fields need more than white space. The enabled test keeps Get Event off once an
    // event is loaded, when the fields are still filled but locked.
    return !Zolt::Trim(txtStudentID->text()).isEmpty() && !Zolt::Trim(txtProtectedInfo->text()).isEmpty() &&
           !Zolt::Trim(txtEventID->text()).isEmpty() && txtEventID->isEnabled();
}

void TframeEventClient::InputChanged()
{
    if (FUpdatingUI)
        return;
    btnGetEvent->setEnabled(!FBusy && CanGetEvent());
    UpdateDefaultButton();
}

void TframeEventClient::FilenameChanged()
{
    if (FUpdatingUI)
        return;
    // Uses the quick check, which looks the file up without reading it. The full read waits until
    // the student presses Upload.
    SetUploadEnabled(!FBusy && ValidateUpload(false));
}

// Returning true swallows an event, returning false lets the field handle it. The character rules
// cover key presses only; pasted text arrives by another route and is not filtered here.
bool TframeEventClient::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (watched == txtEventID) {
            // Return presses Get Event when that is possible and is swallowed either way, so it
            // does not go on to trigger a default button as well.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (btnGetEvent->isEnabled())
                    btnGetEvent->click();
                return true;
            }
            if (IsControlText(text))
                return false;
            if (text.size() == 1) {
                const char16_t c = text.at(0).unicode();
                // Lowercase letters are inserted as capitals in place of the original key: 'b' is
                // 98 - 97 + 65 = 66, which is 'B'. Using insert keeps the cursor position and
                // replaces any selection, as normal typing would.
                if (c >= u'a' && c <= u'z') {
                    txtEventID->insert(QString(QChar(c - u'a' + u'A')));
                    return true;
                }
                if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
                    return false;
            }
            // Whatever is left, such as punctuation, spaces or accented letters, is dropped.
            return true;
        }
        // Drops key presses that contain a space. Control keys and all other characters pass.
        if (watched == txtStudentID)
            return !IsControlText(text) && text.contains(QLatin1Char(' '));
        if (watched == txtProtectedInfo) {
            // Control keys are let through first, otherwise Backspace and the paste shortcut would
            // fail the digit test below.
            if (IsControlText(text))
                return false;
            for (const QChar c : text)
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return true;
            return false;
        }
    } else if (event->type() == QEvent::FocusOut && watched == txtEventID) {
        // On leaving the field the code is rewritten in its display form. A locked field is
        // skipped, since SetStep has already set its text.
        if (txtEventID->isEnabled())
            txtEventID->setText(TDO_Event::PrettifyID(txtEventID->text()));
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == txtFilename) {
        // The double-click works as a shortcut for the chooser button and obeys that button's
        // state. It is consumed even when the chooser is unavailable, so the field does not select
        // a word.
        if (btnFilename->isEnabled() && btnFilename->isVisible())
            btnFilenameClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Busy state and the two primary buttons

void TframeEventClient::SetBusy(bool busy)
{
    // Locks or unlocks the frame around a request. Once idle again, Get Question needs step 3 and
    // a loaded event, and Upload is judged afresh from the file still in the field, so after a
    // failed upload the student can retry without choosing again.
    FBusy = busy;
    FCommon->SetBusy(busy);
    UpdateInputsEnabled(busy);
    SetGetQuestionEnabled(!busy && FStep == 3 && HasEvent());
    SetUploadEnabled(!busy && ValidateUpload(false));
}

void TframeEventClient::UpdateInputsEnabled(bool busy)
{
    // The identity and the event code stay as the step set them while an event is loaded:
    // only with no event (step 0, or after a failed fetch) can they be edited again.
    const bool identity = !busy && (FStep == 0 || !HasEvent());
    txtStudentID->setEnabled(identity);
    txtProtectedInfo->setEnabled(identity);
    txtEventID->setEnabled(identity);
    btnStudentID->setEnabled(!busy);
    btnProtectedInfo->setEnabled(!busy);
    // Must follow the lines above, because CanGetEvent asks whether txtEventID is enabled.
    btnGetEvent->setEnabled(!busy && CanGetEvent());
    txtFilename->setEnabled(!busy);
    btnFilename->setEnabled(!busy);
}

void TframeEventClient::SetGetQuestionEnabled(bool enabled)
{
    btnGetQuestions->setEnabled(enabled);
    // Reads the state back from the button instead of using the argument: Qt reports a button as
    // disabled while its parent is, and the face should show that.
    SetFaceEnabled(rectGetQuestions, lblGetQuestions, btnGetQuestions->isEnabled(), kFaceEnabled, kFaceDisabled);
    UpdateDefaultButton();
}

void TframeEventClient::SetUploadEnabled(bool enabled)
{
    btnUpload->setEnabled(enabled);
    SetFaceEnabled(rectUpload, lblUpload, btnUpload->isEnabled(), kFaceEnabled, kFaceDisabled);
    UpdateDefaultButton();
}

// Chooses which button Return triggers. Get Event leads while no event is loaded; after that
// Upload comes before Get Question, so picking a valid file moves the default to Upload. With
// neither available, as in step 1, no button is the default.
void TframeEventClient::UpdateDefaultButton()
{
    QPushButton* primary = nullptr;
    // Uses isHidden below rather than isVisible, because isVisible is false for every child while
    // the frame itself is hidden.
    if (FStep == 0 || !HasEvent())
        primary = btnGetEvent;
    else if (!btnUpload->isHidden() && btnUpload->isEnabled())
        primary = btnUpload;
    else if (!btnGetQuestions->isHidden() && btnGetQuestions->isEnabled())
        primary = btnGetQuestions;
    // The old default is cleared before the new one is set, so two buttons do not claim it at
    // once.
    for (QPushButton* b : {btnGetEvent, btnGetQuestions, btnUpload})
        if (b != primary)
            b->setDefault(false);
    if (primary != nullptr)
        primary->setDefault(true);
}

// ---------------------------------------------------------------------------------------
// Get Event and Get Question

void TframeEventClient::btnGetEventClick()
{
    if (FBusy || !btnGetEvent->isEnabled())
        return;
    // Emptied up front, so that during the request and after a failure HasEvent is false and the
    // inputs can be edited again.
    FEvent->Initialize();
    TDO_Event_Request request;
    // Asks for the event details without the question document, which is fetched later by
    // btnGetQuestionsClick.
    request.SetAction(TDO_Event_Request::raFetchForStudent_ExcludeResources);
    request.SetID(Zolt::Trim(txtEventID->text()));
    request.SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
    request.SetStudentID(Zolt::Trim(txtStudentID->text()));
    // The first attempt carries no password. If the server answers 401, AgentTerminated asks for
    // one and sends the request again.
    request.SetStudentPassword(QString());
    request.SetStudentProtectedInfo(Zolt::Trim(txtProtectedInfo->text()));
    StartEventAgent(request);
}

// Looks for an open viewer among the direct children, starting from the end of the list. Viewers
// that were closed but still exist as children are passed over. Without a loaded document the
// answer is null, whatever windows are open.
TfrmDocumentViewer* TframeEventClient::FindDocumentViewer() const
{
    if (!HasDocument())
        return nullptr;
    const QList<TfrmDocumentViewer*> viewers = findChildren<TfrmDocumentViewer*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = viewers.size() - 1; i >= 0; --i)
        if (viewers[i]->IsOpen())
            return viewers[i];
    return nullptr;
}

bool TframeEventClient::IsDocumentViewerOpen() const
{
    return FindDocumentViewer() != nullptr;
}

// Returns false when there is no document to show, which tells btnGetQuestionsClick to fetch one.
// An open viewer is restored and brought to the front instead of opening a second window.
bool TframeEventClient::ShowQuestion()
{
    if (!HasDocument())
        return false;
    if (TfrmDocumentViewer* viewer = FindDocumentViewer()) {
        viewer->showNormal();
        viewer->raise();
        viewer->activateWindow();
        return true;
    }
    auto* viewer = new TfrmDocumentViewer(this);
    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    viewer->Execute(q->ResourceFileData(), q->ResourceFilename(), q->ResourceAllowSave());
    return true;
}

void TframeEventClient::btnGetQuestionsClick()
{
    if (FBusy || !btnGetQuestions->isEnabled())
        return;
    // Once the document has been downloaded, later clicks end here without contacting the server.
    if (ShowQuestion())
        return;
    // Taken from the field, where SetStep wrote the event's display form, because FEvent is
    // emptied on the next line. That emptying also means a failed fetch unlocks the inputs.
    const QString eventCode = Zolt::Trim(txtEventID->text());
    FEvent->Initialize();
    TDO_Event_Request request;
    request.SetAction(TDO_Event_Request::raFetchForStudent_IncludeResources);
    request.SetID(eventCode);
    request.SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
    // Reuses the identity and password from the fetch that succeeded, so the student is not asked
    // for the password again unless the server rejects it.
    request.SetStudentID(FStudentID);
    request.SetStudentPassword(FStudentPassword);
    request.SetStudentProtectedInfo(FStudentProtectedInfo);
    StartEventAgent(request);
}

// ---------------------------------------------------------------------------------------
// The answer file and the upload

QString TframeEventClient::UploadFileFilter(const QStringList& extensions)
{
    QStringList masks;
    for (const QString& ext : extensions)
        masks.append(QLatin1Char('*') + ext);
    return QStringLiteral("Document|") + masks.join(QLatin1Char(';'));
}

void TframeEventClient::btnFilenameClick()
{
    if (FBusy)
        return;
    Seams::TFileRequest request;
    request.Kind = Seams::fcOpenFile;
    request.Title = QStringLiteral("Select File to Upload");
    const QString filter = UploadFileFilter(FEvent->Quorvel()->UploadFileExtenstions());
    // Without extensions the one entry shows every file.
    request.Filter = filter == QLatin1String("Document|") ? QStringLiteral("Document (*)")
                                                          : Seams::FilterFromPipeList(filter);
    request.PathMustExist = true;
    const QString chosen = Seams::ChooseFile(this, request);
    // A cancelled dialog returns an empty path and leaves the earlier choice in place. A new path
    // triggers FilenameChanged, which checks it.
    if (!chosen.isEmpty())
        txtFilename->setText(chosen);
}

TframeEventClient::TReadResult TframeEventClient::ReadAnswerFile(const QString& path, qint64 limit, QByteArray& data,
                                                                 QString& error)
{
    // Reads the whole file into data, up to limit bytes, and reports how that went. The text in
    // error is filled for rrUnreadable alone. After rrTooLarge, data still holds limit + 1 bytes,
    // so callers must test the result before using it.
    data.clear();
    error.clear();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return rrMissing;
    // Non-blocking: opening a pipe or a device must not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        // A path that leads nowhere is reported as missing without an error text. Other failures,
        // such as a lack of permission, carry the system's message.
        if (err == ENOENT || err == ENOTDIR)
            return rrMissing;
        error = QString::fromLocal8Bit(std::strerror(err));
        return rrUnreadable;
    }
    struct stat st {};
    // The check is made on the opened descriptor and not on the path, so it describes the very
    // file that is read below, even if the path is replaced in the meantime.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return rrNotRegular;
    }
    // One byte more than allowed is enough to detect an oversized file without reading all of it.
    // With a limit of 10, up to 11 bytes are read: 10 bytes pass, 11 give rrTooLarge. The size
    // reported by the system is not relied on.
    const qint64 wanted = limit + 1;
    data.resize(wanted);
    qint64 got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. A call interrupted by a signal is repeated.
    while (got < wanted) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(wanted - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            data.clear();
            return rrUnreadable;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    // Trims the buffer to what was read. An empty file ends up here with no bytes and gives rrOK.
    data.resize(got);
    if (got > limit)
        return rrTooLarge;
    return rrOK;
}

// Decides whether Upload may be enabled. The quick form checks the event, the path and the
// identity; the full form also reads the file and hands its bytes out through data. Either form
// first resets the label, which clears an earlier size message. Data is written only after a
// successful read.
bool TframeEventClient::ValidateUpload(bool full, QByteArray* data)
{
    SetLabelColor(lblFilename, FormColors::LabelValid);
    lblFilename->setText(QString::fromLatin1(kTextAnswerFile));
    // Nothing can be submitted for an event that is not loaded.
    if (!HasEvent())
        return false;
    const QString path = Zolt::Trim(txtFilename->text());
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    if (full) {
        QByteArray bytes;
        QString error;
        switch (ReadAnswerFile(path, kMaxAnswerFileBytes, bytes, error)) {
        case rrOK:
            break;
        case rrTooLarge:
            // The figure in the text is written out here and not computed from
            // kMaxAnswerFileBytes, so a change to the limit needs a change here too.
            lblFilename->setText(QStringLiteral("Maximum ") + QString::number(1) + QStringLiteral(" MB"));
            SetLabelColor(lblFilename, kSizeProblem);
            return false;
        // This case alone opens a message box, since the reason comes from the system and the
        // student could not guess it. A missing or irregular file simply leaves Upload disabled.
        case rrUnreadable:
            ShowError(QStringLiteral("Unable to upload file.\r\n") + error);
            return false;
        case rrMissing:
        case rrNotRegular:
            return false;
        }
        if (data != nullptr)
            *data = bytes;
    }
    if (Zolt::Trim(txtStudentID->text()).isEmpty())
        return false;
    if (Zolt::Trim(txtProtectedInfo->text()).isEmpty())
        return false;
    return true;
}

// Expects bytes that ValidateUpload has just read. The event ID comes from FEvent and not from the
// text field, so the answer is tied to the event that was loaded.
std::unique_ptr<TDO_UploadedFile_Request> TframeEventClient::BuildUploadRequest(const QByteArray& data) const
{
    auto request = std::make_unique<TDO_UploadedFile_Request>();
    request->SetEventID(FEvent->ID());
    request->SetStudentID(Zolt::Trim(txtStudentID->text()));
    request->SetProtectedInfo(Zolt::Trim(txtProtectedInfo->text()));
    // The bytes that passed the size check are the bytes sent.
    const QString path = Zolt::Trim(txtFilename->text());
    // Sends the bare file name without its folders: "/home/me/answer.pdf" becomes "answer.pdf".
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and keeps the whole text.
    request->SetFilename(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    request->FileData()->SetData(data);
    request->SetAction(TDO_UploadedFile_Request::ufaSubmit);
    request->SetCustomerID(FClientConfig != nullptr ? FClientConfig->CustomerID() : QString());
    request->SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
    request->SetPassword(FStudentPassword);
    return request;
}

void TframeEventClient::btnUploadClick()
{
    if (FBusy || !btnUpload->isEnabled())
        return;
    QByteArray data;
    // The file may have changed or vanished since it was chosen, so the full check runs now. A
    // failure leaves the button disabled and nothing is sent.
    SetUploadEnabled(ValidateUpload(true, &data));
    if (!btnUpload->isEnabled() || !HasEvent())
        return;
    // The temporary request is destroyed when this statement ends, so nothing that outlives the
    // call may hold on to the reference.
    StartUploadAgent(*BuildUploadRequest(data));
}

// ---------------------------------------------------------------------------------------
// Agents

void TframeEventClient::StartEventAgent(const TDO_Event_Request& request)
{
    // One agent slot serves both fetches and uploads, so whatever is still running is stopped
    // before a new agent takes its place.
    StopAgent();
    SetBusy(true);
    const QString url = FClientConfig != nullptr ? FClientConfig->ServerBaseURL() : QString();
    // The parameter type of the std::function selects which of the two AgentTerminated overloads
    // handles the reply.
    FAgent.Start(new TAgent_Client_Event(url, request), std::function<void(TAgent_Client_Event*)>(
                                                            [this](TAgent_Client_Event* a) { AgentTerminated(a); }));
}

void TframeEventClient::StartUploadAgent(const TDO_UploadedFile_Request& request)
{
    StopAgent();
    SetBusy(true);
    const QString url = FClientConfig != nullptr ? FClientConfig->ServerBaseURL() : QString();
    FAgent.Start(new TAgent_Client_Upload(url, request), std::function<void(TAgent_Client_Upload*)>(
                                                             [this](TAgent_Client_Upload* a) { AgentTerminated(a); }));
}

void TframeEventClient::StopAgent()
{
    FAgent.Stop();
}

void TframeEventClient::ShowError(const QString& message)
{
    Seams::ShowError(this, message);
}

void TframeEventClient::AgentTerminated(TAgent_Client_Event* agent)
{
    // Emptying the event before SetBusy(false) makes that call unlock the identity fields, the
    // right state if the fetch failed. On success SetStep locks them again.
    FEvent->Initialize();
    SetBusy(false);
    if (agent->Success() && agent->Event() != nullptr && agent->Request() != nullptr) {
        const TDO_Event_Request* rq = agent->Request();
        // Saved from the request that worked, before SetStep copies them into the fields. The
        // password is kept for the question fetch and the upload.
        FStudentID = rq->StudentID();
        FStudentPassword = rq->StudentPassword();
        FStudentProtectedInfo = rq->StudentProtectedInfo();
        FEvent->Duplicate(agent->Event());
        const qint64 now = Millis(ZoltTime::NowUtc());
        const qint64 open = Millis(FEvent->Quorvel()->AvailabilityStartUTC());
        const qint64 close = Millis(FEvent->Quorvel()->AvailabilityStopUTC());
        // Both limits belong to the open period. With opening at 10:00 and closing at 12:00,
        // 09:59:59.999 gives step 1, 10:00 and 12:00 exactly give step 3, and 12:00:00.001 gives
        // step 2.
        if (now < open)
            SetStep(1);
        else if (close < now)
            SetStep(2);
        else
            SetStep(3);
        // The student asked for the question, so it opens as soon as it arrives. The plain event
        // fetch stops at the details.
        if (rq->Action() == TDO_Event_Request::raFetchForStudent_IncludeResources)
            ShowQuestion();
        return;
    }
    if (agent->OldClient()) {
        ShowError(QStringLiteral("Unable to retrieve event.\r\n") + FormTexts::UpgradeText());
    } else if (agent->StatusCode() == 401 && agent->Request() != nullptr) {
        TdlgPasswordPrompt prompt(this);
        if (prompt.Execute()) {
            // Sends a copy of the request with just the password changed, so a question fetch
            // still asks for the document. Another 401 brings the prompt back; cancelling it ends
            // the exchange with an error message.
            TDO_Event_Request again(*agent->Request());
            again.SetStudentPassword(prompt.Password());
            StartEventAgent(again);
        } else {
            ShowError(QStringLiteral("A password is required to access this event.\r\n") + agent->StatusText());
        }
    } else {
        ShowError(QStringLiteral("Unable to retrieve event.\r\n") + agent->StatusText());
    }
}

// Handles the end of an upload. A failure changes neither the step nor the chosen file, so the
// student can try again. A 401 gets no password prompt here and is reported like other errors.
void TframeEventClient::AgentTerminated(TAgent_Client_Upload* agent)
{
    SetBusy(false);
    const TDO_UploadedFile* upload = agent->Upload();
    // Only a reply that carries the stored upload is an accepted upload.
    if (agent->Success() && upload != nullptr && !upload->EventID().isEmpty() && !upload->StudentID().isEmpty()) {
        // The server's reply carries no file data: the receipt tells the size of the bytes
        // that were sent.
        TDO_UploadedFile received(*upload);
        if (agent->Request() != nullptr)
            received.Duplicate_FileData(agent->Request()->FileData());
        TdlgPaymentReceipt_UploadFile receipt(this);
        // The receipt comes before SetStep(0), because it reads FEvent, which that step empties.
        // Execute is modal, so the local copy of the upload stays alive while the receipt is open.
        receipt.Execute(FClientConfig, FEvent.get(), &received, FConfigFolder);
        SetStep(0);
        return;
    }
    if (agent->OldClient())
        ShowError(QStringLiteral("Unable to upload file.\r\n") + FormTexts::UpgradeText());
    else
        ShowError(QStringLiteral("Unable to upload file.\r\n") + agent->StatusText());
}

// ---------------------------------------------------------------------------------------
// Help pop-ups

void TframeEventClient::btnStudentIDClick()
{
    OpenHelp(txtStudentID, QStringLiteral("lblMsgStudentID"), 256);
}

void TframeEventClient::btnProtectedInfoClick()
{
    OpenHelp(txtProtectedInfo, QStringLiteral("lblMsgProtectedInfo"), 313);
}

// Opens the pop-up at its target field, then moves it as needed to keep it inside the frame. The
// message name must be one registered in BuildControls.
void TframeEventClient::OpenHelp(QWidget* target, const QString& message, int width)
{
    popupMsg->Open(target, message, width);
    // Inside the window, clear of its edges, whatever room the fonts leave.
    constexpr int kMargin = 8;
    const QRect room = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QPoint at = popupMsg->pos();
    // QRect::right() is the last pixel inside, hence the + 1. In a frame 400 wide the room runs
    // from 8 to 391, so a pop-up 256 wide may start no further right than 391 + 1 - 256 = 136. If
    // it is wider than the room, qMax keeps the upper bound from falling below the lower one, and
    // the left edge stays in view.
    at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - popupMsg->width())));
    at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() + 1 - popupMsg->height())));
    popupMsg->move(at);
}
