// TdlgEventFiles: where the instructor collects the students' answer files. Shows the event's
// header data and student statistics, lists every upload with its on-time or late status,
// ticks files by group or one by one, downloads the ticked files into a new dated folder
// through the download agent (with a progress bar), fetches the event again, shows the
// accommodation columns once the accommodation PIN is entered, exports the list and opens
// the student activity list.
#pragma once

#include "foundation/Zolt_Common.h"
#include "ui/kit/Form_AccommMode.h"
#include "ui/kit/Form_Agent.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class TAgent_Client_Base;
class TAgent_Client_DownloadUploadedFiles;
class TAgent_Client_Event;
class TCheckGrid;
class TDO_ClientConfig;
class TDO_Event_WithUploadedList;
class TDO_UploadedFile;
class TFormCommon;
class TRectangle;

class QHBoxLayout;

class TdlgEventFiles : public QDialog {
    Q_OBJECT
public:
    explicit TdlgEventFiles(QWidget* owner = nullptr);
    ~TdlgEventFiles() override;

    // Shows the dialog modally for a copy of event; true only when it closes with OK,
    // which none of its controls gives.
    bool Execute(TDO_ClientConfig* clientConfig, const TDO_Event_WithUploadedList* event);

    TDO_ClientConfig* ClientConfig() const { return FClientConfig; }
    TAccommMode AccommMode() const { return FAccommMode; }
    const TDO_Event_WithUploadedList* Event() const { return FEvent.get(); }
    bool IsBusy() const { return FAgent.IsBusy(); }

    // The texts of one upload's status cell: "On-Time" or "LATE", followed by
    // " (not started)" when showNotStarted and the upload was never checked out.
    static QString UploadStatusText(const TDO_UploadedFile& upload, bool showNotStarted,
                                    const QString& onTimeText, const QString& lateText,
                                    const QString& notStartedText);

    // The controls, by their names.
    TCheckGrid* gridUploads = nullptr;
    QMenu* popupUploads = nullptr;
    QLineEdit* txtEventID = nullptr;
    QLabel* txtEventName = nullptr;
    QLabel* txtAvailabilityStartLocal = nullptr;
    QLabel* txtAvailabilityStopLocal = nullptr;
    QLabel* lblDurationLimit_InMinutes = nullptr;
    QLabel* txtDurationLimit_InMinutes = nullptr;
    QLabel* lblStatsTotal = nullptr;
    QLabel* txtStatsTotal = nullptr;
    QLabel* lblStatsSubmitted = nullptr;
    QLabel* txtStatsSubmitted = nullptr;
    QLabel* lblStatsStarted = nullptr;
    QLabel* txtStatsStarted = nullptr;
    QLabel* lblStatsNotStarted = nullptr;
    QLabel* txtStatsNotStarted = nullptr;
    QLabel* lblRightClickMessage = nullptr;
    QLabel* lblSelectFiles = nullptr;
    QPushButton* btnCheckAll = nullptr;
    QPushButton* btnCheckOnTime = nullptr;
    QPushButton* btnCheckLate = nullptr;
    QPushButton* btnDownload = nullptr;
    TRectangle* rectDownload = nullptr;
    QLabel* lblDownload = nullptr;
    QPushButton* btnClose = nullptr;
    QProgressBar* pbarDownload = nullptr;

    QAction* actRefresh = nullptr;
    QAction* actFileCheck_CheckAll = nullptr;
    QAction* actFileCheck_CheckOnTime = nullptr;
    QAction* actFileCheck_CheckLate = nullptr;
    QAction* actFileCheck_CheckUnstarted = nullptr;
    QAction* actFileCheck_UncheckAll = nullptr;
    QAction* actAccomm_Show = nullptr;
    QAction* actAccomm_Hide = nullptr;
    QAction* actExport = nullptr;
    QAction* actShowStudentStatus = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // The statistics row between the header's logos and above the brand strip.
    void LayoutStatistics();
    QAction* NewAction(const char* name, const QString& caption, void (TdlgEventFiles::*handler)());

    // Handlers.
    void gridUploadsCellCheckBoxClick(int row);
    void btnCheckOnTimeClick();
    void btnCheckLateClick();
    void btnCheckAllClick();
    void btnDownloadClick();
    void btnCloseClick();
    void actRefreshExecute();
    void actFileCheck_CheckAllExecute();
    void actFileCheck_CheckOnTimeExecute();
    void actFileCheck_CheckLateExecute();
    void actFileCheck_CheckUnstartedExecute();
    void actFileCheck_UncheckAllExecute();
    void actAccomm_ShowExecute();
    void actAccomm_HideExecute();
    void actExportExecute();
    void actShowStudentStatusExecute();
    // Every action's enabled and visible state (the OnUpdate handlers).
    void UpdateActions();

    // Routines.
    void SetupGridColumns(TAccommMode mode);
    void SetGridRow(int row, const TDO_UploadedFile* upload, bool showNotStarted, TAccommMode mode);
    void FillUploadGrid(bool showNotStarted, TAccommMode mode);
    // Clears every tick, then ticks the uploads that pass.
    template <class TPred> void CheckUploadsWhere(TPred pass);
    void SetBusy(bool busy);
    void StopAgent();
    void ApplyBranding();
    void ShowEvent();
    void SetDownloadEnabled(bool enabled);
    bool CanDownload() const;
    void ShowError(const QString& text);
    void UpdateDownloadUI();
    void UpdateStatistics();
    void SetAccommMode(TAccommMode mode);
    void RefreshEvent();
    void DownloadFiles(const QString& folder);
    void AgentTerminated(TAgent_Client_Event* agent);
    void AgentTerminated(TAgent_Client_DownloadUploadedFiles* agent);
    void AgentProgress(TAgent_Client_DownloadUploadedFiles* agent);

    TDO_ClientConfig* FClientConfig = nullptr;
    TAccommMode FAccommMode = amHide;
    std::unique_ptr<TDO_Event_WithUploadedList> FEvent;
    TFormAgent FAgent{this};
    TFormCommon* FCommon = nullptr;
    QList<QLabel*> FStatsLabels;
    QHBoxLayout* FStatsLayout = nullptr;
};
