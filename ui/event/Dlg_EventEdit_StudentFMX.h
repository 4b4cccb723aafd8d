// TdlgEventEdit_Student ("Edit Student"): edits one student entry or several at once:
// the password and, when the event shows accommodations, the accommodation time and a
// deferred OPEN and CLOSE of the student's own, entered in local time. Works on copies:
// the caller's entries never change; on true the edited copies are in Students(), in the
// order given. Sends nothing to a server. Opens centred on the screen, as high as the
// rows it shows.
#pragma once

#include "model/Data_Event.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class TFormCommon;

class TdlgEventEdit_Student : public QDialog {
    Q_OBJECT
public:
    explicit TdlgEventEdit_Student(QWidget* parent = nullptr);
    ~TdlgEventEdit_Student() override;

    // Copies the entries (an empty list gives one blank student) and shows the dialog
    // modally; true when it closed with OK. With several entries the first one's password
    // (and, with accommodations, its accommodation time and deferral) goes to all.
    bool Execute(const QList<const TDO_Event_StudentEntry*>& students, bool includeAccommodations);
    bool Execute(const QList<TDO_Event_StudentEntry*>& students, bool includeAccommodations);
    // The event's own OPEN and CLOSE (UTC): where a deferral starts when "Deferred" is
    // ticked for a student who has none. Unset (0): the start of the current hour.
    void SetEventWindow(TDateTime openUtc, TDateTime closeUtc);

    const TDO_Event_StudentEntryList& Students() const { return FStudents; }
    bool IncludeAccommodations() const { return FIncludeAccommodations; }
    bool UpdatingUI() const { return FUpdatingUI; }

    // Handlers.
    void txtStudentIDChangeTracking();
    void txtPasswordChangeTracking();
    void lstAccommodationTime_DaysChange();   // all three drop-downs
    void cbxDeferredChange();
    void dtpAvailabilityStartLocalDateChange();
    void dtpAvailabilityStartLocalTimeChange();
    void dtpAvailabilityStopLocalDateChange();
    void dtpAvailabilityStopLocalTimeChange();

    // The entries may be accepted (colours the labels as it goes).
    bool ValidateInput();

protected:
    void showEvent(QShowEvent* event) override;   // FormShow

private:
    void UpdateUI();
    // Fixed to the size of the rows shown.
    void FitToContent();
    static constexpr int kWidth = 460;
    void ShowAvailabilityStart();
    void ShowAvailabilityStop();
    void SetOKEnabled(bool enabled);
    void SetDeferralControlsEnabled(bool enabled);
    TDateTime ShownStartUTC() const;
    TDateTime ShownStopUTC() const;
    // Where an empty OPEN or CLOSE pair starts from.
    TDateTime DeferralStartUTC() const;
    TDateTime DeferralStopUTC() const;
    static void SelectNumber(QComboBox* list, int number);
    static int SelectedNumber(const QComboBox* list);

    TFormCommon* FCommon = nullptr;
    TDO_Event_StudentEntryList FStudents;
    bool FIncludeAccommodations = false;
    bool FUpdatingUI = false;
    TDateTime FEventOpenUtc = 0;
    TDateTime FEventCloseUtc = 0;

    QLineEdit* FTxtStudentID = nullptr;
    QLabel* FLblStudentID = nullptr;
    QLineEdit* FTxtPassword = nullptr;
    QLabel* FLblPassword = nullptr;
    QLabel* FOptional = nullptr;
    QLabel* FLblDurationLimit = nullptr;
    QComboBox* FLstDays = nullptr;
    QComboBox* FLstHours = nullptr;
    QComboBox* FLstMinutes = nullptr;
    QLabel* FLblDays = nullptr;
    QLabel* FLblHours = nullptr;
    QLabel* FLblMinutes = nullptr;
    QCheckBox* FCbxDeferred = nullptr;
    QLabel* FLblStart = nullptr;
    QDateEdit* FDtpStartDate = nullptr;
    QTimeEdit* FDtpStartTime = nullptr;
    QLabel* FLblStop = nullptr;
    QDateEdit* FDtpStopDate = nullptr;
    QTimeEdit* FDtpStopTime = nullptr;
    QPushButton* FBtnOK = nullptr;
    QPushButton* FBtnCancel = nullptr;
};
