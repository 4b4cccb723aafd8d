// TdlgEventClient: the student window ("Event"). It first makes sure the event server
// answers the fee lookup for the configured customer; only then it shows the student
// frame, which carries the whole student workflow. It will not close while the question
// document is open.
#pragma once

#include "ui/kit/Form_Agent.h"

#include <QDialog>
#include <QString>

class TAgent_Client_Customer;
class TDO_ClientConfig;
class TFormCommon;
class TframeEventClient;

class TdlgEventClient : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 391;
    static constexpr int kClientHeight = 505;

    explicit TdlgEventClient(QWidget* owner);
    ~TdlgEventClient() override;

    // Applies the branding, starts the fee lookup and shows the window modally (through
    // the dialog seam). True only when it ends with OK; a failed fee lookup ends it with
    // Cancel. configFolder: the folder of the configuration file, where the receipts go
    // ("" = TDO_ClientConfig::ConfigFolder()).
    bool Execute(const TDO_ClientConfig* config, const QString& configFolder = QString());

    TframeEventClient* Frame() const { return frameEventClient; }
    bool IsBusy() const { return FAgent.IsBusy(); }

    // Every way of closing ends here: refused while the question document is open.
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetBusy(bool busy);
    void StartFeeAgent(const QString& customerID);
    void StopAgent();
    void AgentTerminated(TAgent_Client_Customer* agent);
    void ShowError(const QString& message);

    const TDO_ClientConfig* FClientConfig = nullptr;
    QString FConfigFolder;
    TFormCommon* FCommon;
    TframeEventClient* frameEventClient;

    // Last member: destroyed first.
    TFormAgent FAgent{this};
};
