// TGridExport: the list exports of the grids (CSV, HTML, XML, XLS) as pure functions of a
// grid snapshot, and the export command that asks for the file, picks the format by its
// extension and writes it safely.
#pragma once

#include "ui/kit/Grid_CheckGrid.h"

#include <QByteArray>
#include <QString>

class QWidget;

enum TExportFormat { efCSV, efHTML, efXML, efXLS };

struct TGridExportRequest {
    QString FileName;           // preset name in the save dialog (no folder; Run makes it one
                                // safe file name, as it is built from outside input)
    QString Directory;          // starting folder of the save dialog; empty: its own
    QString XmlListElement;     // list element of the XML form, e.g. "students_" + event ID
};

class TGridExport {
public:
    // The save dialog of every list export.
    static QString DialogTitle();           // "Export..."
    static QString DialogFilter();          // the four formats, in Qt filter form
    static QString DefaultSuffix();         // "csv"
    // The question before an XLS file replaces an existing one; %s is the file name.
    static QString OverwriteQuestion();     // "File %s already exists\rOk to overwrite ?"

    // By the extension in lower case: ".xml", ".html", ".xls", anything else CSV.
    static TExportFormat FormatForFileName(const QString& fileName);

    // UTF-8 with a byte-order mark; header row then every row; every value in double
    // quotes (a quote inside doubled), comma-separated, lines ended by CR LF. A cell that a
    // spreadsheet would run as a formula is written as CsvCellText gives it.
    static QByteArray CSV(const TGridSnapshot& grid);
    // A cell as the CSV form writes it: one that begins with "=", "+", "-", "@", a tab or a
    // CR and is not a plain number ("-5", "+1.5") gets a leading apostrophe, so that a
    // spreadsheet shows it as text instead of running it (a student's file name
    // "=cmd|' /C calc'!A0.pdf"). Every other cell is unchanged.
    static QString CsvCellText(const QString& cell);
    // UTF-8 HTML page (well-formed as XML too) with one table: the header row, then rows.
    static QByteArray HTML(const TGridSnapshot& grid);
    // ISO-8859-1 XML without the header row: listElement holds one rowElement per row and
    // in it one element per non-empty cell, named by XmlElementName of its header text.
    // Characters outside ISO-8859-1 are written as character references.
    static QByteArray XML(const TGridSnapshot& grid, const QString& listElement,
                          const QString& rowElement = QStringLiteral("file"));
    // A binary spreadsheet (BIFF8 workbook in an OLE2 compound file) with one sheet
    // "Sheet1": the header row in row 1, then every row, text cells. Empty when the grid
    // exceeds what the format holds (XlsProblem says why).
    static QByteArray XLS(const TGridSnapshot& grid);
    static QString XlsProblem(const TGridSnapshot& grid);

    // A header text as an XML element name: spaces and every character an XML name does
    // not allow (or ISO-8859-1 cannot hold) removed; "_" put first when what is left
    // is empty or cannot start a name.
    static QString XmlElementName(const QString& text);

    static QByteArray Build(TExportFormat format, const TGridSnapshot& grid, const QString& xmlListElement);

    // Writes through QSaveFile (a failure leaves an existing file as it was); on failure
    // error (when given) says why.
    static bool WriteFile(const QString& fileName, const QByteArray& data, QString* error = nullptr);

    // The local time now as "yyyyMMdd-HHmm", the stamp the lists' proposed names end with.
    static QString NowStamp();

    // The export command: the save dialog (through the form seams), the format by the
    // chosen name, for XLS the overwrite question when the file exists, then the write.
    // A failure is shown in an error box. Returns the file written, empty when cancelled,
    // declined or failed.
    static QString Run(QWidget* parent, const TGridSnapshot& grid, const TGridExportRequest& request);
};
