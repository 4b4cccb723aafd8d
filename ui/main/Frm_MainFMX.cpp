#include "ui/main/Frm_MainFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "ui/event/Dlg_EventAddEditFMX.h"
#include "ui/event/Dlg_EventOpenFMX.h"
#include "ui/event/Form_EventDialogBase.h"
#include "ui/files/Dlg_EventFilesFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"
#include "ui/main/Dlg_AboutFMX.h"
#include "ui/student/Dlg_EventClientFMX.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------
// The four tasks.
namespace {
constexpr TAlphaColor kSelectColor = 0xFF228B22u;

// What the start-up says about a configuration file that does not load; kept is where it
// was set aside, "" when it could not be.
QString UnreadableConfigurationText(const QString& path, const QString& kept)
{
    if (kept.isEmpty())
        return QStringLiteral("Unable to read the settings file.\r\n"
                              "The file \"%1\" has been left as it was. The program starts with default "
                              "settings, and settings changed in this run are not saved.")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("Unable to read the settings file.\r\n"
                          "It has been kept, unchanged, as \"%1\". The program starts with default "
                          "settings; your customer ID and server address can be copied from the kept file.")
        .arg(QDir::toNativeSeparators(kept));
}
} // namespace

void TfrmMain::actCreateEventExecute()
{
    RunTask([this] {
        TdlgEventAddEdit dlg(this);
        dlg.Execute(Config(), nullptr);   // create mode
    });
}

void TfrmMain::actEditEventExecute()
{
    RunTask([this] {
        TdlgEventOpen dlgOpen(this);
        const TDO_Event* event = dlgOpen.GetEvent(Config(), QString(), QString());
        if (event == nullptr || FCloseForUpgrade)
            return;
        // The event-open dialog owns the event: it is freed last.
        TdlgEventAddEdit dlg(this);
        dlg.Execute(Config(), event);     // view / edit mode
    });
}

void TfrmMain::actStudentClientExecute()
{
    RunTask([this] {
        TdlgEventClient dlg(this);
        // Centred on the screen; the receipts go beside the configuration file.
        CentreOnScreen(&dlg);
        dlg.Execute(Config(), FClientConfig->Folder());
    });
}

void TfrmMain::actViewFilesExecute()
{
    RunTask([this] {
        TdlgEventOpen dlgOpen(this);
        const TDO_Event_WithUploadedList* event = dlgOpen.GetEvent_WithUploadList(Config(), QString(), QString());
        if (event == nullptr || FCloseForUpgrade)
            return;
        TdlgEventFiles dlg(this);
        dlg.Execute(Config(), event);
    });
}

// ---------------------------------------------------------------------------------------

TfrmMain::TfrmMain(const TRunOverrides& overrides, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(kCaption));
    // A fixed-size window with a single border and the system menu only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    FormCreate(overrides);
    FAbout = new TdlgAbout(this);
    FAbout->hide();
}

TfrmMain::~TfrmMain()
{
    // FormDestroy: the version check loses its handler first; then the configuration goes
    // (freeing does not save).
    StopAgent();
    FClientConfig.reset();
    TDO_ClientConfig::SetConfigFolderForRun(QString());
}

TDO_ClientConfig* TfrmMain::Config() const
{
    return FClientConfig ? FClientConfig->Config() : nullptr;
}

void TfrmMain::BuildControls()
{
    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Praxen"));

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("layoutContent"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(40, 24, 40, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);

    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("grpTasks"));
    auto addTask = [&](int row, const char* optName, const QString& caption, const char* lblName,
                       const QString& description) {
        auto* opt = new QRadioButton(caption, content);
        opt->setObjectName(QString::fromLatin1(optName));
        QFont f = opt->font();
        f.setPointSize(14);
        f.setBold(true);
        opt->setFont(f);
        group->addButton(opt);
        auto* lbl = new QLabel(content);
        lbl->setObjectName(QString::fromLatin1(lblName));
        lbl->setTextFormat(Qt::RichText);
        lbl->setText(description);
        lbl->setContentsMargins(28, 0, 0, 10);
        grid->addWidget(opt, row * 2, 0);
        grid->addWidget(lbl, row * 2 + 1, 0);
        return opt;
    };
    FOptCreateEvent = addTask(0, "optCreateEvent", QStringLiteral("  Create Event"), "lblEventCreate",
                              QStringLiteral("Create a new exam or assignment &quot;event&quot;."));
    FOptEditEvent = addTask(1, "optEditEvent", QStringLiteral("  View / Edit Event"), "lblEditEvent",
                            QStringLiteral("Manage student IDs and accommodations."));
    FOptStudentClient = addTask(2, "optStudentClient", QStringLiteral("  Run Student Version"),
                                "lblStudentClient",
                                QStringLiteral("See student view of events (real or practice)."));
    FOptDownloadFiles = addTask(3, "optDownloadFiles", QStringLiteral("  Download Files"), "lblDownloadFiles",
                                QStringLiteral("View submittal status. Download answer files."));
    FOptCreateEvent->setChecked(true);

    // "Go": a styled button with its coloured face; Return presses it.
    FBtnSelect = new QPushButton(QStringLiteral("Go"), content);
    FBtnSelect->setObjectName(QStringLiteral("btnSelect"));
    FBtnSelect->setFixedSize(120, 44);
    FBtnSelect->setDefault(true);
    FRectSelect = AddButtonFace(FBtnSelect, kSelectColor, QStringLiteral("rectSelect"),
                                NewLabel(FBtnSelect, QStringLiteral("lblSelect"), QStringLiteral("Go"), Qt::PlainText, 18),
                                0, false);
    grid->addWidget(FBtnSelect, 0, 1, 8, 1, Qt::AlignVCenter | Qt::AlignRight);
    connect(FBtnSelect, &QPushButton::clicked, this, &TfrmMain::btnSelectClick);

    // The version at the bottom; a double click shows the About box.
    FLblVersion = new QLabel(this);
    FLblVersion->setObjectName(QStringLiteral("lblVersion"));
    FLblVersion->setTextFormat(Qt::PlainText);
    FLblVersion->setAlignment(Qt::AlignCenter);
    SetLabelColor(FLblVersion, 0xFF808080u);
    FLblVersion->installEventFilter(this);

    // Shown only while the window waits for a create's reply before it closes.
    FLblWaitToClose = new QLabel(this);
    FLblWaitToClose->setObjectName(QStringLiteral("lblWaitToClose"));
    FLblWaitToClose->setTextFormat(Qt::PlainText);
    FLblWaitToClose->setWordWrap(true);
    FLblWaitToClose->setAlignment(Qt::AlignCenter);
    FLblWaitToClose->setText(QStringLiteral("Waiting for the event server to finish creating your event. "
                                            "The program closes once its receipt is saved."));
    FLblWaitToClose->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, TFormCommon::kHeaderHeight, 0, 6);
    outer->addWidget(content, 1);
    outer->addWidget(FLblWaitToClose);
    outer->addWidget(FLblVersion);

    // The task actions; no control is bound to them, "Go" runs them.
    auto* actionList = new QObject(this);
    actionList->setObjectName(QStringLiteral("ActionList1"));
    auto addAction = [&](const char* name, const QString& text, void (TfrmMain::*handler)()) {
        auto* a = new QAction(text, actionList);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    FActCreateEvent = addAction("actCreateEvent", QStringLiteral("Create New Event"), &TfrmMain::actCreateEventExecute);
    FActEditEvent = addAction("actEditEvent", QStringLiteral("Edit Existing Event"), &TfrmMain::actEditEventExecute);
    FActStudentClient = addAction("actStudentClient", QStringLiteral("Pelmo..."), &TfrmMain::actStudentClientExecute);
    FActViewFiles = addAction("actViewFiles", QStringLiteral("View Files"), &TfrmMain::actViewFilesExecute);

    setFixedSize(560, 430);
}

void TfrmMain::FormCreate(const TRunOverrides& overrides)
{
    FCommon->rectBackground()->SetFillColor(FormColors::Background);

    // The folder of this run holds the configuration file and the receipt folders beside it.
    TDO_ClientConfig::SetConfigFolderForRun(overrides.ConfigFolder);
    FClientConfig = std::make_unique<TDO_ClientConfig_FileOnDisk>(
        QString::fromLatin1(TDO_ClientConfig_FileOnDisk::kDefaultFilename), overrides.ConfigFolder);
    // A missing file is made at once with the defaults. A file that does not load is the
    // user's (hand-made, or from another installation): it is set aside under a name that
    // says so, never overwritten, the user is told where it is, and the run starts with
    // the defaults. A plain file is left as it is: the next save writes it enciphered.
    if (!FClientConfig->Load()) {
        if (FClientConfig->LastLoad() == TDO_ClientConfig_FileOnDisk::lrUnreadable) {
            const QString kept = FClientConfig->KeepUnreadableFile();
            ShowError(UnreadableConfigurationText(FClientConfig->FQFilename(), kept));
        }
        FClientConfig->Save();   // refused while a file that did not load is still in place
    }
    // A development or test run talks to its own server; the stored URL stays as it is and
    // is what every save writes.
    FClientConfig->Config()->SetServerBaseURL_ForRun(overrides.ServerBaseURL);

    FLblVersion->setText(QStringLiteral("v") + TquilUtil_ApplicationVersion::Version_AsString(QString()));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::FormShow()
{
    ApplyBranding();
    for (QRadioButton* opt : {FOptCreateEvent, FOptEditEvent, FOptStudentClient, FOptDownloadFiles})
        if (opt->isChecked()) {
            opt->setFocus();
            break;
        }
    StartVersionCheck();
}

void TfrmMain::ApplyBranding()
{
    FCommon->ApplyBranding(Config());
}

void TfrmMain::StartVersionCheck()
{
    StopAgent();
    if (FCloseForUpgrade)
        return;
    // No busy indicator: the window stays fully usable while the check runs.
    FAgent.Start(new TAgent_Client_CheckVersion(Config()->ServerBaseURL(), QString()),
                 std::function<void(TAgent_Client_CheckVersion*)>(
                     [this](TAgent_Client_CheckVersion* a) { AgentTerminated(a); }));
}

void TfrmMain::StopAgent()
{
    FAgent.Stop();
}

void TfrmMain::AgentTerminated(TAgent_Client_CheckVersion* agent)
{
    // Only an outdated client is reported; the accepted version, any other status and an
    // unreachable server pass silently (the tasks' dialogs report their own failures).
    if (agent->StatusCode() != 426 || FCloseForUpgrade)
        return;
    ShowError(FormTexts::UpgradeText());
    Seams::OpenBrowser(TInstallationSettings::Instance().ProductWebPage);
    CloseForUpgrade();
}

void TfrmMain::ShowError(const QString& msg)
{
    FCommon->ShowError(msg);
}

void TfrmMain::CloseForUpgrade()
{
    FCloseForUpgrade = true;
    if (IsTaskRunning())
        CloseTaskDialogs();   // the window closes when the task has returned (RunTask)
    else
        close();
}

void TfrmMain::CloseTaskDialogs()
{
    // Every dialog the task has open, innermost first: each returns from its modal loop,
    // its caller frees it (stopping its agent), and the task unwinds.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QList<QDialog*> open;
    for (QWidget* w : windows) {
        auto* dlg = qobject_cast<QDialog*>(w);
        if (dlg != nullptr && dlg->isVisible())
            open.append(dlg);
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* top = qobject_cast<QDialog*>(modal); top != nullptr && open.removeOne(top))
        open.prepend(top);
    for (QDialog* dlg : std::as_const(open))
        dlg->reject();
}

void TfrmMain::RunTask(const std::function<void()>& task)
{
    if (FCloseForUpgrade)
        return;
    ++FTaskDepth;
    task();
    --FTaskDepth;
    if (FTaskDepth == 0 && FCloseForUpgrade)
        close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!MayCloseWithPendingCreates()) {
        event->ignore();
        return;
    }
    // A check still running loses its handler; the configuration lives until the window
    // is destroyed.
    StopAgent();
    QWidget::closeEvent(event);
}

QString TfrmMain::PendingCreateQuestion()
{
    return QStringLiteral("The event server has not yet answered the creation of an event you have paid for. "
                          "Its receipt, with the event code and password, is saved when the answer arrives."
                          "\r\n\r\nClosing now cuts the request off and loses the receipt.\r\n\r\nProceed?");
}

bool TfrmMain::MayCloseWithPendingCreates()
{
    if (TEventCreateReply::PendingCount() == 0)
        return true;
    // Leaving would cut off a request the server may be performing (and charging for):
    // only on Yes. Otherwise the window waits, and asks again if closed again.
    if (FCommon->ConfirmDestructive(PendingCreateQuestion()))
        return true;
    WaitForPendingCreates();
    return false;
}

void TfrmMain::WaitForPendingCreates()
{
    if (FWaitingToClose)
        return;
    FWaitingToClose = true;
    FCommon->SetBusyInputs({FOptCreateEvent, FOptEditEvent, FOptStudentClient, FOptDownloadFiles, FBtnSelect});
    FCommon->SetBusy(true);
    FLblWaitToClose->show();
    // The late receipt shows over this window; once it is closed, so is the window.
    TEventCreateReply::CallWhenNonePending(this, [this] { close(); });
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FBtnSelect->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FLblVersion && event->type() == QEvent::MouseButtonDblClick) {
        lblVersionDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::btnSelectClick()
{
    if (FWaitingToClose)
        return;
    const std::pair<QRadioButton*, QAction*> tasks[] = {
        {FOptCreateEvent, FActCreateEvent},
        {FOptEditEvent, FActEditEvent},
        {FOptStudentClient, FActStudentClient},
        {FOptDownloadFiles, FActViewFiles},
    };
    for (const auto& [opt, act] : tasks) {
        if (opt->isChecked()) {
            act->trigger();
            return;
        }
    }
}

void TfrmMain::lblVersionDblClick()
{
    RunTask([this] {
        FAbout->SetServerBaseURL(Config()->ServerBaseURL());
        Seams::ExecDialog(FAbout);
    });
}
