// TfrmMain: the program's one main window. Owns the client configuration of the run,
// checks at every showing whether the event server still accepts this client version, and
// offers the four tasks, each of which opens a modal dialog with the configuration.
// Closing the window ends the program; while the server may still be creating an event
// whose dialog was closed (its reply awaited by TEventCreateReply), closing asks first and
// otherwise waits, visibly, until the event's receipt has been shown and saved.
#pragma once

#include "model/Data_RunOverrides.h"
#include "ui/kit/Form_Agent.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QRadioButton;
class TAgent_Client_CheckVersion;
class TDO_ClientConfig;
class TDO_ClientConfig_FileOnDisk;
class TFormCommon;
class TRectangle;
class TdlgAbout;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Tovra Praxen";

    // overrides: the configuration folder and server base URL of a development or test run
    // (empty: the user's own folder and the configured server).
    explicit TfrmMain(const TRunOverrides& overrides = TRunOverrides(), QWidget* parent = nullptr);
    ~TfrmMain() override;   // FormDestroy

    // The one configuration of the run, handed to every dialog.
    TDO_ClientConfig* Config() const;
    TdlgAbout* AboutBox() const { return FAbout; }

    // Handlers (main thread).
    void btnSelectClick();
    void actCreateEventExecute();
    void actEditEventExecute();
    void actStudentClientExecute();
    void actViewFilesExecute();
    void lblVersionDblClick();

    // Runs one task: its modal dialogs and what follows them. When the server reports an
    // outdated client meanwhile, the task's open dialogs are closed and the window closes
    // once the task has returned.
    void RunTask(const std::function<void()>& task);
    bool IsTaskRunning() const { return FTaskDepth > 0; }
    // True once an outdated client was reported: the window closes (or has closed).
    bool IsClosingForUpgrade() const { return FCloseForUpgrade; }
    // The version check still running, or nullptr.
    TAgent_Client_Base* VersionCheckAgent() const { return FAgent.Agent(); }
    // True while the window waits for a create's reply before it closes.
    bool IsWaitingToClose() const { return FWaitingToClose; }
    // The question asked when the window is closed while a create's reply is awaited.
    static QString PendingCreateQuestion();

protected:
    void showEvent(QShowEvent* event) override;     // FormShow
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // Return runs "Go"
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormCreate(const TRunOverrides& overrides);
    void FormShow();
    void ApplyBranding();
    void StartVersionCheck();
    void StopAgent();
    void AgentTerminated(TAgent_Client_CheckVersion* agent);
    void ShowError(const QString& msg);
    void CloseForUpgrade();
    void CloseTaskDialogs();
    // Closing while a create's reply is awaited: true when the window may close now.
    bool MayCloseWithPendingCreates();
    void WaitForPendingCreates();

    std::unique_ptr<TDO_ClientConfig_FileOnDisk> FClientConfig;
    TFormAgent FAgent{this};
    TFormCommon* FCommon = nullptr;
    TdlgAbout* FAbout = nullptr;
    int FTaskDepth = 0;
    bool FCloseForUpgrade = false;
    bool FWaitingToClose = false;

    QLabel* FLblVersion = nullptr;
    QLabel* FLblWaitToClose = nullptr;
    QRadioButton* FOptCreateEvent = nullptr;
    QRadioButton* FOptEditEvent = nullptr;
    QRadioButton* FOptStudentClient = nullptr;
    QRadioButton* FOptDownloadFiles = nullptr;
    QPushButton* FBtnSelect = nullptr;
    TRectangle* FRectSelect = nullptr;
    QAction* FActCreateEvent = nullptr;
    QAction* FActEditEvent = nullptr;
    QAction* FActStudentClient = nullptr;
    QAction* FActViewFiles = nullptr;
};
