// TdlgEventOpen ("Specify Event"): asks for an event code and the event password and
// fetches the event from the event server. The fetched event belongs to the dialog and
// lives until the dialog is freed.
//
//     TdlgEventOpen dlg(this);
//     if (const TDO_Event* event = dlg.GetEvent(config, QString(), QString())) { ... }
#pragma once

#include "ui/kit/Form_Agent.h"

#include <QDialog>
#include <QTimer>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TAgent_Client_Event;
class TDO_ClientConfig;
class TDO_Event;
class TDO_Event_Request;
class TDO_Event_WithUploadedList;
class TFormCommon;

enum TEventType : quint8 { etNone = 0, etEvent = 1, etEvent_WithUploadList = 2 };

class TdlgEventOpen : public QDialog {
    Q_OBJECT
public:
    explicit TdlgEventOpen(QWidget* parent = nullptr);
    ~TdlgEventOpen() override;   // FormDestroy

    // The fetched event (a plain TDO_Event), or nullptr when the dialog was cancelled.
    // With a code and a password given, Open is pressed by itself once the dialog shows.
    TDO_Event* GetEvent(TDO_ClientConfig* clientConfig, const QString& id, const QString& password);
    // The fetched event with its uploads, or nullptr when cancelled.
    TDO_Event_WithUploadedList* GetEvent_WithUploadList(TDO_ClientConfig* clientConfig, const QString& id,
                                                        const QString& password);

    TEventType EventType() const { return FEventType; }
    TDO_Event* Event() const { return FEvent.get(); }
    TDO_Event_WithUploadedList* EventUL() const { return FEventUL.get(); }
    bool IsBusy() const { return FAgent.IsBusy(); }

    // Handlers.
    void btnOKClick();
    void btnPasswordShowHideClick();
    void TimerAutoOKTimer();

    // The text shown when a reply holds no event.
    static QString NoEventText();

    // Closing the dialog any other way than with a fetched event drops a fetch still
    // running: its outcome never reaches the dialog.
    void done(int result) override;
    void reject() override;   // Cancel key: the modal result Close

protected:
    void showEvent(QShowEvent* event) override;   // FormShow
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Execute(TDO_ClientConfig* clientConfig, const QString& id, const QString& password);
    bool ValidateInput() const;
    void SetOKEnabled(bool enabled);
    void SetBusy(bool busy);
    void StartAgent(const TDO_Event_Request* request);
    void StopAgent();
    void AgentTerminated(TAgent_Client_Event* agent);
    void ShowError(const QString& msg);
    // txtID's key filter: a-z typed as A-Z, A-Z and 0-9 pass, every other character is
    // dropped; keys without a character pass. True when the key was handled here.
    bool txtIDKeyDown(QKeyEvent* event);
    void txtIDExit();

    TFormCommon* FCommon = nullptr;
    TDO_ClientConfig* FClientConfig = nullptr;
    TEventType FEventType = etNone;
    std::unique_ptr<TDO_Event> FEvent;
    std::unique_ptr<TDO_Event_WithUploadedList> FEventUL;
    TFormAgent FAgent{this};

    QLabel* FLblID = nullptr;
    QLineEdit* FTxtID = nullptr;
    QLabel* FLblPassword = nullptr;
    QLineEdit* FTxtPassword = nullptr;
    QPushButton* FBtnPasswordShowHide = nullptr;
    QPushButton* FBtnClose = nullptr;
    QPushButton* FBtnOK = nullptr;
    QPushButton* FBtnTest = nullptr;
    QTimer* FTimerAutoOK = nullptr;
};
