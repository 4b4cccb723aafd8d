/*
 * Asks for an event code and password, fetches the event through an agent that reports back later,
 * and returns a pointer to an object the dialog owns. The two GetEvent methods set FEventType,
 * which later picks the request's action and the reply that is checked. Control runs from Execute
 * into the modal loop, then through btnOKClick and StartAgent to AgentTerminated, which closes
 * with OK or shows the failure and leaves the dialog open for another try. Closing without an
 * event goes through done, which ends a pending automatic press and a running fetch.
 */
#include "ui/event/Dlg_EventOpenFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

} // namespace

TdlgEventOpen::TdlgEventOpen(QWidget* parent)
    : QDialog(parent)
    , FEvent(std::make_unique<TDO_Event>())
    , FEventUL(std::make_unique<TDO_Event_WithUploadedList>())
{
    setObjectName(QStringLiteral("dlgEventOpen"));
    setWindowTitle(QStringLiteral("Specify Event"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Specify Event"));

    auto* content = new QWidget(this);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(30, 24, 30, 12);
    grid->setVerticalSpacing(6);

    FLblID = NewLabel(content, "lblID", QStringLiteral("Event Code"), Qt::RichText, 18);
    FTxtID = new QLineEdit(content);
    FTxtID->setObjectName(QStringLiteral("txtID"));
    QFont idFont = FTxtID->font();
    idFont.setPointSize(18);
    FTxtID->setFont(idFont);
    FTxtID->setAlignment(Qt::AlignCenter);
    // The dialog filters this field's events itself, so eventFilter sees its keys and its loss of
    // focus without a QLineEdit subclass.
    FTxtID->installEventFilter(this);

    FLblPassword = NewLabel(content, "lblPassword", QStringLiteral("Password"), Qt::RichText, 14);
    FTxtPassword = new QLineEdit(content);
    FTxtPassword->setObjectName(QStringLiteral("txtPassword"));
    FTxtPassword->setEchoMode(QLineEdit::Password);
    FBtnPasswordShowHide = new QPushButton(QStringLiteral("\u25CF/A"), content);
    FBtnPasswordShowHide->setObjectName(QStringLiteral("btnPasswordShowHide"));
    NameSymbolButton(FBtnPasswordShowHide, QStringLiteral("Show or hide password"));
    FLblID->setBuddy(FTxtID);
    FLblPassword->setBuddy(FTxtPassword);

    grid->addWidget(FLblID, 0, 0, 1, 2);
    grid->addWidget(FTxtID, 1, 0, 1, 2);
    grid->addWidget(FLblPassword, 2, 0, 1, 2);
    grid->addWidget(FTxtPassword, 3, 0);
    grid->addWidget(FBtnPasswordShowHide, 3, 1);

    FBtnClose = new QPushButton(QStringLiteral("Cancel"), this);
    FBtnClose->setObjectName(QStringLiteral("btnClose"));
    FBtnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Open"), 18);
    FBtnOK->setDefault(true);
    FBtnOK->setMinimumWidth(140);
    FBtnTest = new QPushButton(QStringLiteral("Test"), this);
    FBtnTest->setObjectName(QStringLiteral("btnTest"));
    FBtnTest->setVisible(false);   // a developer button; never shown

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(30, 0, 30, 16);
    buttons->addWidget(FBtnTest);
    buttons->addStretch();
    buttons->addWidget(FBtnClose);
    buttons->addWidget(FBtnOK);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, TFormCommon::kHeaderHeight, 0, 0);
    outer->addWidget(content);
    outer->addLayout(buttons);

    SetTabChain({FTxtID, FTxtPassword, FBtnPasswordShowHide, FBtnClose, FBtnOK});

    // The delay lets the automatic press come from the event loop after showEvent has returned,
    // not from inside it.
    FTimerAutoOK = new QTimer(this);
    FTimerAutoOK->setObjectName(QStringLiteral("TimerAutoOK"));
    FTimerAutoOK->setInterval(100);
    FTimerAutoOK->setSingleShot(true);
    connect(FTimerAutoOK, &QTimer::timeout, this, &TdlgEventOpen::TimerAutoOKTimer);

    FCommon->SetBusyInputs({FTxtID, FTxtPassword, FBtnPasswordShowHide});
    FCommon->SetValidator([this] { return ValidateInput(); });

    // textChanged also fires for setText, so text put in by Execute or rewritten by txtIDExit
    // updates the Open button as typing does.
    connect(FTxtID, &QLineEdit::textChanged, this, [this] { SetOKEnabled(ValidateInput()); });
    connect(FTxtPassword, &QLineEdit::textChanged, this, [this] { SetOKEnabled(ValidateInput()); });
    connect(FBtnPasswordShowHide, &QPushButton::clicked, this, &TdlgEventOpen::btnPasswordShowHideClick);
    connect(FBtnClose, &QPushButton::clicked, this, [this] { done(ModalResult::Close); });
    connect(FBtnOK, &QPushButton::clicked, this, &TdlgEventOpen::btnOKClick);

    // FormCreate: background and face colours come from TFormCommon.
    setFixedSize(420, 330);
}

TdlgEventOpen::~TdlgEventOpen()
{
    // FormDestroy: a fetch still running loses its handler and frees itself when it ends.
    StopAgent();
}

QString TdlgEventOpen::NoEventText()
{
    return QStringLiteral("The server's reply holds no event.");
}

// The object behind the pointer is reused: running the dialog again resets it in Execute, so take
// what you need from a result before the next call.
TDO_Event* TdlgEventOpen::GetEvent(TDO_ClientConfig* clientConfig, const QString& id, const QString& password)
{
    FEventType = etEvent;
    return Execute(clientConfig, id, password) ? FEvent.get() : nullptr;
}

TDO_Event_WithUploadedList* TdlgEventOpen::GetEvent_WithUploadList(TDO_ClientConfig* clientConfig,
                                                                   const QString& id, const QString& password)
{
    // Must be set before Execute, because btnOKClick reads it inside the modal loop, possibly
    // without a user click.
    FEventType = etEvent_WithUploadList;
    return Execute(clientConfig, id, password) ? FEventUL.get() : nullptr;
}

// An empty id or password leaves the field as it was, so a second run on the same dialog starts
// with the earlier text. Both result objects are reset whichever one was asked for.
bool TdlgEventOpen::Execute(TDO_ClientConfig* clientConfig, const QString& id, const QString& password)
{
    FClientConfig = clientConfig;
    FCommon->ApplyBranding(FClientConfig);
    FEvent->Initialize();
    FEventUL->Initialize();
    if (!id.isEmpty())
        FTxtID->setText(id);
    if (!password.isEmpty())
        FTxtPassword->setText(password);
    // Needed even after the setText calls: textChanged stays silent when the text is the same or
    // was not set at all.
    SetOKEnabled(ValidateInput());
    return Seams::ExecDialog(this) == ModalResult::OK;
}

void TdlgEventOpen::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; they must not move the focus or start another fetch.
    if (event->spontaneous())
        return;
    FTxtID->setFocus();
    // Focus lands on the first field still to be filled: a code without a password puts the cursor
    // in the password, and both together start the timer.
    if (!FTxtID->text().isEmpty()) {
        FTxtPassword->setFocus();
        if (!FTxtPassword->text().isEmpty())
            FTimerAutoOK->start();
    }
}

void TdlgEventOpen::TimerAutoOKTimer()
{
    FTimerAutoOK->stop();
    // Going through btnOKClick keeps its enabled check, so a field emptied during the 100 ms, or
    // one holding just spaces, starts no fetch.
    btnOKClick();
}

bool TdlgEventOpen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FTxtID) {
        if (event->type() == QEvent::KeyPress && txtIDKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
        // Losing focus is acted on but not swallowed; the line edit still needs the event for its
        // own cursor and selection handling.
        if (event->type() == QEvent::FocusOut)
            txtIDExit();
    }
    return QDialog::eventFilter(watched, event);
}

bool TdlgEventOpen::txtIDKeyDown(QKeyEvent* event)
{
    const QString text = event->text();
    if (text.size() != 1)
        return false;
    const char16_t c = text.at(0).unicode();
    // Control characters (Backspace, Tab, Return, shortcuts such as Ctrl+V) are keys, not
    // typed characters.
    if (c < 0x20 || c == 0x7F || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    // Typing c gives 0x63 - 0x61 + 0x41 = 0x43, a C. insert replaces a selection and keeps the
    // cursor position as normal typing would, and returning true stops the original lower-case key
    // from being added too.
    if (c >= u'a' && c <= u'z') {
        FTxtID->insert(QString(QChar(char16_t(c - u'a' + u'A'))));
        return true;
    }
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return false;
    return true;   // dropped
}

void TdlgEventOpen::txtIDExit()
{
    const QString pretty = TDO_Event::PrettifyID(FTxtID->text());
    // The comparison avoids a needless setText, which would move the cursor to the end and clear
    // the undo history.
    if (pretty != FTxtID->text())
        FTxtID->setText(pretty);
}

bool TdlgEventOpen::ValidateInput() const
{
    // The busy test keeps Open disabled during a fetch even if a field's text changes meanwhile.
    return !Zolt::Trim(FTxtID->text()).isEmpty() && !Zolt::Trim(FTxtPassword->text()).isEmpty() && !IsBusy();
}

void TdlgEventOpen::SetOKEnabled(bool enabled)
{
    FCommon->SetOKEnabled(enabled);
}

void TdlgEventOpen::SetBusy(bool busy)
{
    FCommon->SetBusy(busy);   // btnClose stays enabled
}

void TdlgEventOpen::btnPasswordShowHideClick()
{
    FTxtPassword->setEchoMode(FTxtPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                               : QLineEdit::Password);
}

void TdlgEventOpen::btnOKClick()
{
    // The timer calls this directly, so a disabled button has to be checked here and not left to
    // Qt's click handling.
    if (!FBtnOK->isEnabled())
        return;
    FEvent->Initialize();
    FEventUL->Initialize();
    TDO_Event_Request request;
    switch (FEventType) {
    case etEvent: request.SetAction(TDO_Event_Request::raFetch); break;
    case etEvent_WithUploadList: request.SetAction(TDO_Event_Request::raFetchWithUploadedList); break;
    case etNone: break;
    }
    request.SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
    // Trimmed in the same way as in ValidateInput, so what was judged non-empty is what gets sent.
    request.SetID(Zolt::Trim(FTxtID->text()));
    request.SetPassword(Zolt::Trim(FTxtPassword->text()));
    StartAgent(&request);
}

void TdlgEventOpen::StartAgent(const TDO_Event_Request* request)
{
    // Ends an earlier fetch first, so one outcome at most can reach AgentTerminated. Without a
    // configuration nothing starts and the dialog never turns busy.
    StopAgent();
    if (request == nullptr || FClientConfig == nullptr)
        return;
    SetBusy(true);
    FAgent.Start(new TAgent_Client_Event(FClientConfig->ServerBaseURL(), *request),
                 std::function<void(TAgent_Client_Event*)>([this](TAgent_Client_Event* a) { AgentTerminated(a); }));
}

void TdlgEventOpen::StopAgent()
{
    FAgent.Stop();
}

void TdlgEventOpen::AgentTerminated(TAgent_Client_Event* agent)
{
    bool fetched = false;
    QString failure;
    if (agent->Success()) {
        // A reply without an event (no event code) is a failure, never an empty event
        // handed to the caller.
        const TDO_Event* received = FEventType == etEvent_WithUploadList
                                        ? static_cast<const TDO_Event*>(agent->EventUL())
                                        : agent->Event();
        if (received != nullptr && !received->ID().isEmpty()) {
            // The check above looks at the reply that matches FEventType, while the copying takes
            // whichever replies are present.
            if (agent->Event() != nullptr)
                FEvent->Duplicate(agent->Event());
            if (agent->EventUL() != nullptr)
                FEventUL->Duplicate(agent->EventUL());
            fetched = true;
        } else {
            failure = FormTexts::FailureText(QStringLiteral("open event"), false, NoEventText());
        }
    } else {
        failure = FormTexts::FailureText(QStringLiteral("open event"), *agent);
    }
    if (fetched) {
        // done clears the busy state just for results other than OK, so it has to be cleared here
        // before closing.
        SetBusy(false);
        done(ModalResult::OK);
        return;
    }
    ShowError(failure);
    SetBusy(false);
}

void TdlgEventOpen::ShowError(const QString& msg)
{
    FCommon->ShowError(msg);
}

void TdlgEventOpen::done(int result)
{
    // The timer is stopped first, since a press still pending could otherwise start a fetch after
    // the dialog has closed. Clearing the busy state leaves the fields usable if the dialog is run
    // again.
    if (result != ModalResult::OK) {
        FTimerAutoOK->stop();
        StopAgent();
        SetBusy(false);
    }
    QDialog::done(result);
}

void TdlgEventOpen::reject()
{
    // QDialog sends both Escape and the title bar's close button here, so they end with the same
    // result as the Cancel button.
    done(ModalResult::Close);
}
