// TframeEventClient: the student's workflow inside the student window. The student enters
// an ID, a disambiguator of up to four digits and the event code and fetches the event;
// the frame shows the event's OPEN, CLOSE and DUE times in local time and, by the clock,
// asks the student to come back later, says the question is no longer available, or
// offers "Get Question", which fetches the question document and shows it in the viewer;
// finally the student uploads one answer file of at most 1 MiB and gets the receipt.
//
// An answer file must be a regular file. At most 1 MiB + 1 bytes of it are read, the limit
// is checked on the bytes actually read, and those very bytes are sent: a device, a pipe
// or a file that grows after the check can neither slip through nor block the window.
#pragma once

#include "foundation/Zolt_Common.h"
#include "ui/kit/Form_Agent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TAgent_Client_Event;
class TAgent_Client_Upload;
class TDO_ClientConfig;
class TDO_Event;
class TDO_Event_Request;
class TDO_UploadedFile;
class TDO_UploadedFile_Request;
class TFormCommon;
class TRectangle;
class THelpPopup;
class TfrmDocumentViewer;

class TframeEventClient : public QWidget {
    Q_OBJECT
public:
    // The largest answer file, in bytes.
    static constexpr qint64 kMaxAnswerFileBytes = 1048576;

    explicit TframeEventClient(QWidget* owner);
    ~TframeEventClient() override;   // stops a running agent

    // Stores the configuration (not owned), starts over at step 0 and shows the frame.
    // configFolder: the folder of the configuration file, where the receipts go
    // ("" = TDO_ClientConfig::ConfigFolder()).
    void Perform(const TDO_ClientConfig* config, const QString& configFolder = QString());
    // Busy indicator and inputs while an agent runs; the window calls it too.
    void SetBusy(bool busy);
    bool IsBusy() const { return FAgent.IsBusy(); }
    // A viewer of the loaded event's question document is open.
    bool IsDocumentViewerOpen() const;

    // State, for the window and for tests.
    int Step() const { return FStep; }
    const TDO_Event* Event() const { return FEvent.get(); }
    QString RememberedStudentPassword() const { return FStudentPassword; }

    // The buttons' actions, reachable from tests as from the buttons.
    void btnGetEventClick();
    void btnGetQuestionsClick();
    void btnFilenameClick();
    void btnUploadClick();
    void btnStudentIDClick();
    void btnProtectedInfoClick();

    // "Document|" + "*" + each extension, joined by ";" ("Document|*.pdf;*.docx").
    static QString UploadFileFilter(const QStringList& extensions);
    // The answer file's step texts.
    static QString LocalShortText(TDateTime utc);   // "dd mmm hh:nn" in local time; "" for 0

    // Reading an answer file for upload.
    enum TReadResult { rrOK, rrMissing, rrNotRegular, rrTooLarge, rrUnreadable };
    // Opens without blocking, refuses anything but a regular file, reads at most limit + 1
    // bytes and refuses more than limit. data holds what was read (all of it on rrOK);
    // error the system's reason on rrUnreadable.
    static TReadResult ReadAnswerFile(const QString& path, qint64 limit, QByteArray& data, QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QPushButton* BuildFacedButton(const char* buttonName, const char* rectName, const char* labelName,
                                  const QString& caption, TRectangle*& rect, QLabel*& label);
    void SetStep(int step);
    bool CanGetEvent() const;
    // Full: the file is read and its size checked; data then holds the bytes to send.
    bool ValidateUpload(bool full, QByteArray* data = nullptr);
    std::unique_ptr<TDO_UploadedFile_Request> BuildUploadRequest(const QByteArray& data) const;
    bool HasDocument() const;
    bool HasEvent() const;
    bool ShowQuestion();
    TfrmDocumentViewer* FindDocumentViewer() const;
    void SetGetQuestionEnabled(bool enabled);
    void SetUploadEnabled(bool enabled);
    // Return presses the step's primary button while it is enabled: Enter before an event
    // is loaded, then Upload Answer once it may upload, else Get Question.
    void UpdateDefaultButton();
    // Opens the help message centred on target, width wide, inside the window.
    void OpenHelp(QWidget* target, const QString& message, int width);
    void StartEventAgent(const TDO_Event_Request& request);
    void StartUploadAgent(const TDO_UploadedFile_Request& request);
    void StopAgent();
    void AgentTerminated(TAgent_Client_Event* agent);
    void AgentTerminated(TAgent_Client_Upload* agent);
    void ShowError(const QString& message);
    void InputChanged();
    void FilenameChanged();
    void UpdateInputsEnabled(bool busy);

    const TDO_ClientConfig* FClientConfig = nullptr;
    std::unique_ptr<TDO_Event> FEvent;
    QString FStudentID;
    QString FStudentPassword;
    QString FStudentProtectedInfo;
    bool FUpdatingUI = false;
    int FStep = 0;
    QString FConfigFolder;
    bool FBusy = false;

    TFormCommon* FCommon = nullptr;
    QLineEdit* txtStudentID = nullptr;
    QLabel* lblStudentID = nullptr;
    QPushButton* btnStudentID = nullptr;
    QLineEdit* txtProtectedInfo = nullptr;
    QLabel* lblProtectedInfo = nullptr;
    QPushButton* btnProtectedInfo = nullptr;
    QLineEdit* txtEventID = nullptr;
    QLabel* lblID = nullptr;
    QPushButton* btnGetEvent = nullptr;
    QLabel* lblEventName = nullptr;
    QLabel* txtEventName = nullptr;
    QLabel* lblAvailabilityStartLocal = nullptr;
    QLabel* txtAvailabilityStartLocal = nullptr;
    QLabel* lblAvailabilityStopLocal = nullptr;
    QLabel* txtAvailabilityStopLocal = nullptr;
    QLabel* lblSubmissionDeadlineLocal = nullptr;
    QLabel* txtSubmissionDeadlineLocal = nullptr;
    QPushButton* btnGetQuestions = nullptr;
    TRectangle* rectGetQuestions = nullptr;
    QLabel* lblGetQuestions = nullptr;
    TRectangle* rectInstructions1 = nullptr;
    QLabel* lblInstructions1 = nullptr;
    QLabel* lblFilename = nullptr;
    QLineEdit* txtFilename = nullptr;
    QPushButton* btnFilename = nullptr;
    QPushButton* btnUpload = nullptr;
    TRectangle* rectUpload = nullptr;
    QLabel* lblUpload = nullptr;
    THelpPopup* popupMsg = nullptr;
    QPushButton* btnTestID = nullptr;
    QPushButton* btnTestFile = nullptr;
    QPushButton* btnReset = nullptr;

    // Last member: destroyed first, so no agent outlives the controls it reports to.
    TFormAgent FAgent{this};
};
