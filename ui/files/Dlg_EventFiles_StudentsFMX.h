// TdlgEventFiles_Students: every student of an event with what the student has done so far
// (uploaded, started without uploading, not started), sorted by student ID, with the
// check-out time when accommodations are shown; the list can be exported. It shows the
// event as the download-files dialog last fetched it and never talks to the server.
#pragma once

#include "foundation/Zolt_Common.h"

#include <QDialog>
#include <QString>
#include <memory>

class QAction;
class QMenu;
class QPushButton;
class TCheckGrid;
class TDO_ClientConfig;
class TDO_Event_StudentEntry;
class TDO_Event_WithUploadedList;
class TFormCommon;

class TdlgEventFiles_Students : public QDialog {
    Q_OBJECT
public:
    explicit TdlgEventFiles_Students(QWidget* owner = nullptr);
    ~TdlgEventFiles_Students() override;

    // Shows the list modally for a copy of event; true only when it closes with OK, which
    // none of its controls gives.
    bool Execute(TDO_ClientConfig* clientConfig, const TDO_Event_WithUploadedList* event,
                 bool showAccomm);

    const TDO_Event_WithUploadedList* Event() const { return FEvent.get(); }

    // The status texts of the list.
    static QString StatusUploaded();      // "Uploaded"
    static QString StatusStarted();       // "Started"
    static QString StatusNotStarted();    // "Not Started"

    TCheckGrid* gridStudents = nullptr;
    QMenu* popupStudents = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* actExport = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetupGridColumns(bool showAccomm);
    void SetGridRow(int row, const TDO_Event_StudentEntry* entry, const QString& statusText,
                    bool showAccomm);
    void FillStudentGrid();
    void ApplyBranding();
    // Runs the export; true when a file was written.
    bool actExportExecute();
    void btnExportClick();

    TDO_ClientConfig* FClientConfig = nullptr;
    bool FShowAccomm = false;
    std::unique_ptr<TDO_Event_WithUploadedList> FEvent;
    TFormCommon* FCommon = nullptr;
};
