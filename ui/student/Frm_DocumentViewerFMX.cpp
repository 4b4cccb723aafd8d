/*
 * Shows a PDF from a private in-memory copy, with zoom, and lets the user save those bytes where
 * that is allowed. The stream overload of Execute reads everything into a byte array and hands it
 * to the other overload, which stores the copy and has LoadDocument open it through a buffer. The
 * PDF object reads from that buffer while pages are drawn, so the PDF is closed before the buffer
 * goes, on reloading as on destruction. Slider and label both set the zoom through ZoomTo. Saving
 * writes the stored bytes, not anything taken from the view.
 */
#include "ui/student/Frm_DocumentViewerFMX.h"

#include "foundation/Zolt_Stream.h"
#include "ui/kit/Form_Seams.h"

#include <QAction>
#include <QBuffer>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPdfDocument>
#include <QPdfView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char* const kCaption = "Document Viewer";
const char* const kOpenFailed = "Unable to open document.";
const char* const kSaveFailed = "Unable to save document.\r\n";
// Zoom values are whole percentages throughout; only ZoomTo and ZoomPercent convert to and from
// the view's factor.
constexpr int kZoomMin = 50;
constexpr int kZoomMax = 300;
constexpr int kZoomDefault = 100;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;

// The proposed name for Save As: the file name part only, whatever the server sent.
QString ProposedSaveName(const QString& filename)
{
    QString name = filename;
    // Both separators count on every platform and the later one wins: in "a\b/c.pdf" they sit at 1
    // and 3, leaving "c.pdf". With neither present both searches give -1 and the name stays whole;
    // a name ending in a separator becomes empty.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // These two survive the cut ("x/.." leaves "..") but denote folders, so nothing is proposed
    // instead.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    return name;
}
} // namespace

// A click counts on release, and only with the left button and the pointer still inside the label,
// so dragging off it cancels.
void TZoomLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TfrmDocumentViewer::TfrmDocumentViewer(QWidget* owner) : QMainWindow(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmDocumentViewer"));
    // Closing also deletes the window, so it must be created with new, and a plain pointer to it
    // must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);
    setWindowTitle(QString::fromLatin1(kCaption));

    FPdf = new QPdfDocument(this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    gtDocumentViewer1 = new QPdfView(central);
    gtDocumentViewer1->setObjectName(QStringLiteral("gtDocumentViewer1"));
    gtDocumentViewer1->setPageMode(QPdfView::PageMode::MultiPage);
    gtDocumentViewer1->setPageSpacing(4);
    // The fit modes derive the scale from the window size and would ignore the factor ZoomTo sets.
    gtDocumentViewer1->setZoomMode(QPdfView::ZoomMode::Custom);
    gtDocumentViewer1->setDocument(FPdf);
    gtDocumentViewer1->setAccessibleName(QString::fromLatin1(kCaption));
    column->addWidget(gtDocumentViewer1, 1);

    pnlBottom = new QWidget(central);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(32);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 2, 8, 2);
    tbarZoom = new QSlider(Qt::Horizontal, pnlBottom);
    tbarZoom->setObjectName(QStringLiteral("tbarZoom"));
    tbarZoom->setRange(kZoomMin, kZoomMax);
    tbarZoom->setValue(kZoomDefault);
    // The slider's only words on screen are its percentage beside it.
    tbarZoom->setAccessibleName(QStringLiteral("Zoom"));
    tbarZoom->setToolTip(QStringLiteral("Zoom"));
    lblZoom = new TZoomLabel(QStringLiteral("100%"), pnlBottom);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    QFont zoomFont = lblZoom->font();
    zoomFont.setPointSize(14);
    lblZoom->setFont(zoomFont);
    lblZoom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblZoom->setMinimumWidth(64);
    lblZoom->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(tbarZoom, 1);
    bottom->addWidget(lblZoom);
    column->addWidget(pnlBottom);
    setCentralWidget(central);
    // Small enough for a narrow screen, large enough that the zoom slider always shows.
    setMinimumSize(kMinWidth, kMinHeight);
    setTabOrder(gtDocumentViewer1, tbarZoom);

    actSaveAs = new QAction(QStringLiteral("Save As..."), this);
    actSaveAs->setObjectName(QStringLiteral("actSaveAs"));
    actClose = new QAction(QStringLiteral("Close"), this);
    actClose->setObjectName(QStringLiteral("actClose"));

    menuBar()->setObjectName(QStringLiteral("MenuBar1"));
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->addAction(actSaveAs);
    mnuFDiv1 = mnuFile->addSeparator();
    mnuFDiv1->setObjectName(QStringLiteral("mnuFDiv1"));
    mnuFile->addAction(actClose);
    // The menu items are the actions themselves; keep the item names findable as well.
    actSaveAs->setProperty("menuItem", QStringLiteral("mnuFSaveAs"));
    actClose->setProperty("menuItem", QStringLiteral("mnuFClose"));

    // Connected after the slider's starting value is set, so tbarZoomChange does not run during
    // construction.
    connect(tbarZoom, &QSlider::valueChanged, this, &TfrmDocumentViewer::tbarZoomChange);
    connect(lblZoom, &TZoomLabel::clicked, this, &TfrmDocumentViewer::lblZoomClick);
    connect(actSaveAs, &QAction::triggered, this, &TfrmDocumentViewer::actSaveAsExecute);
    connect(actClose, &QAction::triggered, this, &TfrmDocumentViewer::actCloseExecute);
    connect(mnuFile, &QMenu::aboutToShow, this, &TfrmDocumentViewer::actSaveAsUpdate);

    actSaveAsUpdate();
}

TfrmDocumentViewer::~TfrmDocumentViewer()
{
    // The view and the document go before the buffer they read from.
    gtDocumentViewer1->setDocument(nullptr);
    // FPdf and FBuffer are children of the window and are deleted later, by the base class;
    // closing here makes their deletion order irrelevant.
    FPdf->close();
}

void TfrmDocumentViewer::Execute(TStream* document, const QString& filename, bool allowSave)
{
    QByteArray bytes;
    // A null stream leaves the bytes empty, which then takes the same path as a document that
    // fails to load.
    if (document != nullptr) {
        const qint64 noted = document->Position();
        document->SetPosition(0);
        bytes = document->ReadAll();
        document->SetPosition(noted);
    }
    Execute(bytes, filename, allowSave);
}

void TfrmDocumentViewer::Execute(const QByteArray& document, const QString& filename, bool allowSave)
{
    // On a repeated call the PDF still reads from the old buffer, so it has to be closed before
    // that buffer is deleted.
    FPdf->close();
    delete FBuffer;
    FBuffer = nullptr;
    FDocument = document;
    FDocument.detach();   // our own copy, whatever the caller does with its bytes later
    FFilename = filename;
    FAllowSave = allowSave;
    setWindowTitle(FFilename.isEmpty() ? QString::fromLatin1(kCaption)
                                       : QString::fromLatin1(kCaption) + QStringLiteral(" - ") + FFilename);
    LoadDocument();
    actSaveAsUpdate();
    show();
    raise();
}

void TfrmDocumentViewer::LoadDocument()
{
    FBuffer = new QBuffer(this);
    // QBuffer takes new data only while closed, hence before open. The bytes are shared with
    // FDocument, not duplicated.
    FBuffer->setData(FDocument);
    bool loaded = FBuffer->open(QIODevice::ReadOnly);
    if (loaded) {
        FPdf->load(FBuffer);
        // This form of load returns nothing, so the outcome is read from the status. A document
        // that parses but has no pages counts as a failure too.
        loaded = FPdf->status() == QPdfDocument::Status::Ready && FPdf->pageCount() > 0;
    }
    // FDocument is kept on failure. The message is queued with the window as its context, so it is
    // dropped if the window is destroyed first.
    if (!loaded) {
        FPdf->close();
        // Reported once the window is up, without holding up the caller.
        QTimer::singleShot(0, this, [this] { Seams::ShowError(this, QString::fromLatin1(kOpenFailed)); });
        return;
    }
    // The slider signals only when its value changes, so zoom and label are set directly as well.
    ZoomTo(kZoomDefault);
    tbarZoom->setValue(kZoomDefault);
    lblZoom->setText(QStringLiteral("100%"));
}

int TfrmDocumentViewer::ZoomPercent() const
{
    // Taken from the view, since a click on the label changes the zoom without moving the slider.
    // Rounding matters: 57 is stored as 0.57, and 0.57 * 100.0 comes out just below 57, which
    // truncation would turn into 56.
    return qRound(gtDocumentViewer1->zoomFactor() * 100.0);
}

int TfrmDocumentViewer::PageCount() const
{
    return FPdf->status() == QPdfDocument::Status::Ready ? FPdf->pageCount() : 0;
}

void TfrmDocumentViewer::ZoomTo(int percent)
{
    gtDocumentViewer1->setZoomMode(QPdfView::ZoomMode::Custom);
    gtDocumentViewer1->setZoomFactor(percent / 100.0);
}

void TfrmDocumentViewer::tbarZoomChange(int value)
{
    lblZoom->setText(QString::number(value) + QLatin1Char('%'));
    ZoomTo(value);
}

void TfrmDocumentViewer::lblZoomClick()
{
    lblZoom->setText(QStringLiteral("100%"));
    ZoomTo(kZoomDefault);
}

bool TfrmDocumentViewer::CanSave() const
{
    // Depends on the bytes, not on whether they could be displayed: a document that fails to load
    // can still be saved.
    return FAllowSave && !FDocument.isEmpty();
}

void TfrmDocumentViewer::actSaveAsUpdate()
{
    actSaveAs->setEnabled(CanSave());
}

void TfrmDocumentViewer::actSaveAsExecute()
{
    // Checked here too because this method is public and can be called without the menu item,
    // whose disabled state would otherwise block it.
    if (!CanSave())
        return;
    Seams::TFileRequest request;
    request.Kind = Seams::fcSaveFile;
    request.Title = QStringLiteral("Save Document As");
    request.FileName = ProposedSaveName(FFilename);
    request.DefaultSuffix = QStringLiteral("pdf");
    request.PathMustExist = true;
    request.ConfirmOverwrite = true;
    const QString target = Seams::ChooseFile(this, request);
    if (target.isEmpty())
        return;
    // QSaveFile replaces the target only in commit, so a failure before that leaves an existing
    // file as it was.
    QSaveFile file(target);
    QString failure;
    if (!file.open(QIODevice::WriteOnly))
        failure = file.errorString();
    else if (file.write(FDocument) != FDocument.size())
        failure = file.errorString();
    else if (!file.commit())
        failure = file.errorString();
    if (!failure.isEmpty()) {
        // The error text was copied in the chain above, which stops at the first failing step,
        // before the unfinished output is discarded.
        file.cancelWriting();
        Seams::ShowError(this, QString::fromLatin1(kSaveFailed) + failure);
    }
}

void TfrmDocumentViewer::actCloseExecute()
{
    close();
}

void TfrmDocumentViewer::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the viewer as it closes a dialog; Get Question opens it again from memory.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        actCloseExecute();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmDocumentViewer::closeEvent(QCloseEvent* event)
{
    // The base class decides first, because an ignored close leaves the window open. The flag is
    // needed because deletion follows later, and until then IsOpen must already report false.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        FClosed = true;
}
