// TdlgPaymentReceipt_UploadFile: the receipt a student gets once the event server has
// accepted an answer file. It stores a text receipt (and, when the server gave no receipt
// URL, an HTML receipt page) under "Your Uploads" in the configuration folder, shows what
// was received and when, opens the receipt in the browser, copies the receipt lines to the
// clipboard, and closes only once the student has ticked that the information is saved.
//
// The receipts folder is readable by its owner only (0700, the files 0600); file names
// built from the event code and the exam ID are made safe and stay inside the folder. A
// receipt URL is opened only when it is an http or https address, or the file URL of the
// page this dialog wrote.
#pragma once

#include "foundation/Zolt_Common.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class TDO_ClientConfig;
class TDO_Event;
class TDO_UploadedFile;
class TFormCommon;

class TdlgPaymentReceipt_UploadFile : public QDialog {
    Q_OBJECT
public:
    explicit TdlgPaymentReceipt_UploadFile(QWidget* owner);
    ~TdlgPaymentReceipt_UploadFile() override;

    // Writes the receipt files, then shows the receipt modally (through the dialog seam).
    // configFolder is the folder of the configuration file (with or without a trailing
    // separator); empty means TDO_ClientConfig::ConfigFolder(). The caller's records are
    // not changed.
    void Execute(const TDO_ClientConfig* config, const TDO_Event* event, const TDO_UploadedFile* upload,
                 const QString& configFolder = QString());

    // The receipts folder: configuration folder + "Your Uploads/".
    QString ReceiptsFolder() const { return FReceiptsFolder; }
    // The file stem: event code (stored form) + "_" + exam ID, made safe as one file name.
    QString FileStem() const;
    // The files written by Execute ("" when not written).
    QString TextReceiptFile() const { return FTextReceiptFile; }
    QString HtmlReceiptFile() const { return FHtmlReceiptFile; }
    // The receipt URL of the dialog's copy of the upload (the server's, the file URL of
    // the page written, or empty).
    QString ReceiptUrl() const;

    // Lines 2 to 7 of the text receipt ("Event Name: " ... "Receipt URL: ").
    QStringList BuildTextReceipt() const;
    // The filled upload receipt page (one entry).
    QStringList BuildHtmlReceipt() const;

    // The texts shown and stored.
    // "answer.pdf (1 KB)": the size in bytes divided by 1000, rounded down.
    static QString FileInfoText(const TDO_UploadedFile& upload);

    // The handlers, reachable from tests as from the buttons.
    void btnViewReceiptClick();
    void btnCopyToClipboardClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Prepare(const TDO_ClientConfig* config, const TDO_Event* event, const TDO_UploadedFile* upload,
                 const QString& configFolder);
    bool MayOpen(const QString& url) const;
    void cbxOKChange();

    const TDO_ClientConfig* FClientConfig = nullptr;
    std::unique_ptr<TDO_Event> FEvent;
    std::unique_ptr<TDO_UploadedFile> FUpload;
    QString FReceiptsFolder;
    QString FTextReceiptFile;
    QString FHtmlReceiptFile;
    QString FWrittenFileUrl;   // the file URL of the page this dialog wrote

    TFormCommon* FCommon;
    QLabel* lblUploadSuccessful;
    QLabel* lblEventName;
    QLabel* txtEventName;
    QLabel* lblEventID;
    QLabel* txtEventID;
    QLabel* lblExamineeID;
    QLabel* txtExamineeID;
    QLabel* lblFileInfo;
    QLabel* txtFileInfo;
    QLabel* lblServerUTC;
    QLabel* txtServerUTC;
    QLabel* txtInstructions1;
    QPushButton* btnCopyToClipboard;
    QPushButton* btnViewReceipt;
    QCheckBox* cbxOK;
    QPushButton* btnOK;
};
