// Tovra Praxen: start-up. Loads the installation settings (key material and server
// addresses; the program does not run without them), installs the system's launchers,
// creates the main window, runs the message loop until the window closes, and at exit
// stops the agents still running and waits for them, bounded.
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Agent_Client.h"
#include "model/Data_RunOverrides.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/main/Frm_MainFMX.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace {

// How long the exit waits for exchanges still running.
constexpr int kExitWaitMs = 5000;

// A start-up failure in plain words, in a box and on the standard error stream.
void ReportStartupFailure(const QString& text)
{
    std::fprintf(stderr, "Tovra Praxen: %s\n", qPrintable(text));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tovra Praxen"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovra Praxen"));
    QApplication::setApplicationVersion(QStringLiteral(TOVRA_VERSION));
    FormStyle::Install();

    QString error;
    if (!TInstallationSettings::EnsureLoaded(error)) {
        ReportStartupFailure(error);
        return 1;
    }
    // Development and test runs name their own configuration folder and server.
    const TRunOverrides overrides = TRunOverrides::FromEnvironment();
    if (!overrides.Problem.isEmpty()) {
        ReportStartupFailure(overrides.Problem);
        return 2;
    }
    Seams::InstallProductionLaunchers();

    int result = 0;
    {
        TfrmMain frmMain(overrides);   // creates the About box after itself
        frmMain.show();
        result = QApplication::exec();
    }
    TAgent_Client_Base::StopAllAndWait(kExitWaitMs);
    return result;
}
