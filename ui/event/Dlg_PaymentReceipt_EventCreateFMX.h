// TdlgPaymentReceipt_EventCreate: shows the credentials of a newly created event (event
// code, event password, accommodation PIN) with its payment receipt, keeps them in receipt
// files under "Your Events" in the configuration folder, and closes only once the
// instructor has confirmed that the code and password are saved.
//
// Files, written before the dialog shows (a failure to write is ignored):
//   <code>.txt          the text receipt, on every run (replacing an earlier one)
//   <code>-Receipt.htm  the coupon receipt page, when the payment left no receipt URL;
//                       its file URL then becomes the receipt URL
// <code> is the event code made safe as a file name; an event without a code gets
// "Event-<yyyymmdd-hhnnss>" instead. The folder and the files are readable and writable by
// their owner only: they hold the event password and PIN.
#pragma once

#include "foundation/Zolt_Common.h"

#include <QDialog>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDO_ClientConfig;
class TDO_Event;
class TFormCommon;

class TdlgPaymentReceipt_EventCreate : public QDialog {
    Q_OBJECT
public:
    explicit TdlgPaymentReceipt_EventCreate(QWidget* owner = nullptr);
    ~TdlgPaymentReceipt_EventCreate() override;

    // Writes the receipt files for a copy of event, then shows the receipt modally. The
    // caller's event is not changed. config is borrowed for the run (branding).
    void Execute(TDO_ClientConfig* config, const TDO_Event* event);

    // The dialog's own copy of the event (its receipt URL set once the page was written).
    const TDO_Event* Event() const { return FEvent.get(); }
    // Lines 2 to 6 of the text receipt: "Event Name: ", "Event Code: " (grouped),
    // "Password: ", "Accommodation PIN: ", "Receipt URL: ".
    QStringList BuildTextReceipt() const;
    // The files this run wrote ("" when not written).
    QString TextReceiptFile() const { return FTextReceiptFile; }
    QString HtmlReceiptFile() const { return FHtmlReceiptFile; }

    // The configuration folder + "Your Events/".
    static QString ReceiptsFolder();
    // The file-name stem of an event's receipts: its code made safe, or, without a code,
    // "Event-" and the local time as yyyymmdd-hhnnss.
    static QString ReceiptBaseName(const QString& eventID, TDateTime nowLocal);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Every way of closing (Close, Escape, the window's close box) passes here.
    void done(int result) override;

private:
    void FormShow();
    void btnViewReceiptClick();
    void btnCopyToClipboardClick();
    void cbxOKChange();
    bool FormCloseQuery() const;
    void BuildHtmlReceipt(const QString& folder, const QString& baseName);
    void WriteTextReceipt(const QString& folder, const QString& baseName);
    bool MayOpenReceiptUrl(const QString& url) const;

    TFormCommon* FCommon = nullptr;
    TDO_ClientConfig* FClientConfig = nullptr;
    std::unique_ptr<TDO_Event> FEvent;
    QString FTextReceiptFile;
    QString FHtmlReceiptFile;
    QString FWrittenReceiptUrl;   // the file URL of the page this run wrote

    QLabel* lblEventCreated = nullptr;
    QLabel* lblEventName = nullptr;
    QLabel* txtEventName = nullptr;
    QLabel* lblEventID = nullptr;
    QLineEdit* txtEventID = nullptr;
    QLabel* lvlEventPassword = nullptr;
    QLineEdit* txtEventPassword = nullptr;
    QLabel* lblEventAccommPIN = nullptr;
    QLineEdit* txtEventAccommPIN = nullptr;
    QLabel* TMSFMXHTMLText1 = nullptr;
    QPushButton* btnViewReceipt = nullptr;
    QPushButton* btnCopyToClipboard = nullptr;
    QCheckBox* cbxOK = nullptr;
    QPushButton* btnOK = nullptr;
};
