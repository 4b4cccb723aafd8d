// TfrmDocumentViewer: a modeless window that shows a question document (PDF) read-only from
// its own in-memory copy, with a zoom slider and a File menu ("Save As...", "Close").
//
// The document is parsed and drawn in this process (QtPdf); it is never written to a
// temporary file or handed to another program. The caller creates the window with itself
// as owner (the window stays a separate top-level window) and calls Execute; the window
// frees itself when it is closed, and dies with its owner.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QMainWindow>
#include <QString>

class QAction;
class QBuffer;
class QMenu;
class QPdfDocument;
class QPdfView;
class QSlider;
class TStream;

// The zoom percentage label: clicking it resets the zoom to 100 %.
class TZoomLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmDocumentViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmDocumentViewer(QWidget* owner);
    ~TfrmDocumentViewer() override;

    // Takes a copy of the whole document (document may be nullptr; its position is left as
    // it was), sets the caption, loads the document at 100 % and shows the window
    // modelessly. Returns at once. A document that cannot be shown leaves the window empty
    // and reports "Unable to open document." in an error box once the window is up.
    void Execute(TStream* document, const QString& filename, bool allowSave);
    void Execute(const QByteArray& document, const QString& filename, bool allowSave);

    const QByteArray& Document() const { return FDocument; }
    QString Filename() const { return FFilename; }
    bool AllowSave() const { return FAllowSave; }
    // False once the window has been closed (it is then on its way to being freed).
    bool IsOpen() const { return !FClosed; }
    // The zoom in percent the document is drawn at now.
    int ZoomPercent() const;
    // Number of pages of the document shown (0 when none could be shown).
    int PageCount() const;

    // The command handlers, reachable from tests as from the menu.
    void actSaveAsExecute();
    void actCloseExecute();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadDocument();
    void ZoomTo(int percent);
    void tbarZoomChange(int value);
    void lblZoomClick();
    void actSaveAsUpdate();
    bool CanSave() const;

    QPdfDocument* FPdf;
    QBuffer* FBuffer = nullptr;          // the device QPdfDocument reads FDocument through
    QPdfView* gtDocumentViewer1;
    QWidget* pnlBottom;
    QSlider* tbarZoom;
    TZoomLabel* lblZoom;
    QMenu* mnuFile;
    QAction* mnuFDiv1;
    QAction* actSaveAs;
    QAction* actClose;

    QByteArray FDocument;
    QString FFilename;
    bool FAllowSave = false;
    bool FClosed = false;
};
