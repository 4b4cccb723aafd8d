/*
 * Opens the student window behind a server check. Execute keeps the borrowed configuration, starts
 * the customer lookup and then enters the modal loop. AgentTerminated receives the outcome: on
 * success it passes the configuration and folder to the student frame, otherwise it shows the
 * failure and ends the dialog as rejected. The form and the frame are switched between busy and
 * idle together, so neither accepts work on its own terms during the lookup.
 */
#include "ui/student/Dlg_EventClientFMX.h"

#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/student/Frame_EventClientFMX.h"

#include <QResizeEvent>

TdlgEventClient::TdlgEventClient(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("dlgEventClient"));
    setWindowTitle(QStringLiteral("Event"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Pelmo"));
    frameEventClient = new TframeEventClient(this);
    // The height is fixed; the width has a minimum one pixel above the design width.
    setMinimumWidth(kClientWidth + 1);
    setFixedHeight(kClientHeight);
    resize(kClientWidth + 1, kClientHeight);
    frameEventClient->setGeometry(0, TFormCommon::kHeaderHeight, width(), height() - TFormCommon::kHeaderHeight);
    frameEventClient->SetBusy(false);
}

TdlgEventClient::~TdlgEventClient()
{
    // The agent's callback captures this dialog, so the agent is stopped while the dialog's
    // members still exist.
    StopAgent();
}

bool TdlgEventClient::Execute(const TDO_ClientConfig* config, const QString& configFolder)
{
    FClientConfig = config;
    FConfigFolder = configFolder;
    FCommon->ApplyBranding(FClientConfig);
    // Without a configuration the lookup still starts, with an empty customer ID and server
    // address.
    StartFeeAgent(FClientConfig != nullptr ? FClientConfig->CustomerID() : QString());
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

void TdlgEventClient::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    frameEventClient->setGeometry(0, TFormCommon::kHeaderHeight, width(), height() - TFormCommon::kHeaderHeight);
}

void TdlgEventClient::SetBusy(bool busy)
{
    FCommon->SetBusy(busy);
    frameEventClient->SetBusy(busy);
}

void TdlgEventClient::StartFeeAgent(const QString& customerID)
{
    StopAgent();
    SetBusy(true);
    const QString url = FClientConfig != nullptr ? FClientConfig->ServerBaseURL() : QString();
    FAgent.Start(new TAgent_Client_Customer(url, customerID),
                 std::function<void(TAgent_Client_Customer*)>(
                     [this](TAgent_Client_Customer* a) { AgentTerminated(a); }));
}

void TdlgEventClient::StopAgent()
{
    FAgent.Stop();
}

void TdlgEventClient::ShowError(const QString& message)
{
    Seams::ShowError(this, message);
}

void TdlgEventClient::AgentTerminated(TAgent_Client_Customer* agent)
{
    SetBusy(false);
    if (agent->Success()) {
        // The fee itself is not needed here: the lookup proves the server serves us.
        frameEventClient->Perform(FClientConfig, FConfigFolder);
        return;
    }
    ShowError(FormTexts::FailureText(QStringLiteral("retrieve fee information"), *agent));
    // Calls the base class directly, so the check for an open document in done() is bypassed here.
    QDialog::done(QDialog::Rejected);
}

void TdlgEventClient::done(int result)
{
    // Returning without the base call leaves the dialog open; accept and reject both arrive here.
    if (frameEventClient->IsDocumentViewerOpen()) {
        ShowError(QStringLiteral("Question document is open."));
        return;
    }
    QDialog::done(result);
}
