/*
 * Exports the rows a QTableView shows into an .xlsx workbook through libxlsxwriter, then hands the
 * saved file to a replaceable opener. Execute checks the grid and the sheet name, asks for a path
 * named by suggestedFileName, calls writeWorkbook and reports failures through showMessage, which
 * also records warnings in m_lastError. writeWorkbook fetches the whole model and takes the
 * visible columns in their shown order. It writes into a hidden temporary file beside the target
 * and renames it into place only after the workbook closes without error. While Show_Progress is
 * set, a frameless wait window is shown, and later one with a progress bar.
 */
#include "records/TDBGridExport.h"

#include "panel/FileDialogs.h"
#include "core/UserFileMode.h"

#include <QAbstractProxyModel>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSqlTableModel>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWindow>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Returns false without launching anything only when xdg-mime answers within three seconds, exits
// normally with code 0 and prints no default program. When xdg-mime is missing, fails or times
// out, QDesktopServices decides.
bool openWithDesktop(const QUrl& url)
{
    // xdg-open itself starts fine on a desktop that has no program for .xlsx files, so
    // ask the desktop first whether anything is set for them.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                              QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")});
        if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
            && query.readAllStandardOutput().trimmed().isEmpty())
            return false;
    }
    return QDesktopServices::openUrl(url);
}

// The opener lives in a function-local static: it starts as openWithDesktop on first use, and
// setFileOpener replaces it for every later export in the process.
std::function<bool(const QUrl&)>& fileOpener()
{
    static std::function<bool(const QUrl&)> opener = openWithDesktop;
    return opener;
}

// The borderless blue-edged window shown while the export works; with a bar while rows
// are written.
class ExportWaitWindow : public QWidget {
public:
    // The window builds, centres, shows and paints itself in the constructor, so creating it is
    // all a caller does; destroying it, as the unique_ptr in writeWorkbook does, removes it from
    // the screen.
    explicit ExportWaitWindow(bool withBar)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(withBar ? QStringLiteral("ExportProgressWindow") : QStringLiteral("ExportWaitWindow"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(300, 100);
        QPalette blue = palette();
        blue.setColor(QPalette::Window, QColor(0, 0, 255));
        setPalette(blue);
        setAutoFillBackground(true);
        QFont small = font();
        small.setPointSize(9);
        setFont(small);
        auto* panel = new QFrame(this);
        panel->setGeometry(2, 2, 296, 96);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        QPalette plain = QApplication::palette();
        plain.setColor(QPalette::Window, plain.color(QPalette::Window)); // set, so the blue is not inherited
        panel->setPalette(plain);
        panel->setAutoFillBackground(true);
        auto* label = new QLabel(GridExportText::Exporting, panel);
        label->move(23, 23);
        label->adjustSize();
        if (withBar) {
            bar = new QProgressBar(panel);
            bar->setGeometry(18, 48, 260, 18);
            // A 0..0 range shows a busy bar until writeWorkbook sets the real range from the row
            // count.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
        // The export keeps the event loop busy, so wait (briefly) until the window is on
        // screen and paint it once, or it would stay blank until the export ends.
        QElapsedTimer shown;
        shown.start();
        while (windowHandle() && !windowHandle()->isExposed() && shown.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
        repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QProgressBar* bar = nullptr;
};

// Empty names pass here, but callers skip the check for an empty SheetName and let the library
// choose a default. For example, "Q1/Q2" fails on the slash and a 32-character name fails on
// length.
bool validSheetName(const QString& name)
{
    // What a workbook accepts as a sheet name.
    if (name.size() > 31 || name.startsWith(u'\'') || name.endsWith(u'\''))
        return false;
    for (QChar c : name)
        if (QStringLiteral("[]:*?/\\").contains(c))
            return false;
    return true;
}

// Lets the unique_ptr close, and so free, the workbook on every early return. The normal path
// releases it first, so workbook_close runs once and its result can be checked.
struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

} // namespace

TDBGridExport::TDBGridExport(QObject* owner)
    : QObject(owner)
{
}

void TDBGridExport::setFileOpener(std::function<bool(const QUrl&)> opener)
{
    // An empty function puts openWithDesktop back, so Execute does not call an empty opener.
    fileOpener() = opener ? std::move(opener) : openWithDesktop;
}

bool TDBGridExport::ExportGrid(QTableView* grid)
{
    DB_Grid = grid;
    return Execute();
}

QWidget* TDBGridExport::dialogParent() const
{
    // Dialogs attach to the grid's top-level window; without a grid they fall back to the owner,
    // or to no parent when the owner is not a widget.
    if (DB_Grid)
        return DB_Grid->window();
    return qobject_cast<QWidget*>(parent());
}

void TDBGridExport::showMessage(const QString& text, bool warning)
{
    // Only warnings become lastError; the information message about a missing spreadsheet program
    // leaves it empty after a successful save.
    if (warning)
        m_lastError = text;
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Kelvane"), text,
                    QMessageBox::Ok, dialogParent());
    box.exec();
}

QString TDBGridExport::suggestedFileName() const
{
    QString name;
    if (DB_Grid) {
        QAbstractItemModel* model = DB_Grid->model();
        // One proxy level is unwrapped, so a sorted or filtered view of a QSqlTableModel still
        // yields a name.
        if (auto* proxy = qobject_cast<QAbstractProxyModel*>(model))
            model = proxy->sourceModel();
        if (auto* table = qobject_cast<QSqlTableModel*>(model)) {
            // One table per database file: the file tells the tables apart, not the table name.
            const QFileInfo file(table->database().databaseName());
            // A database file "/data/run7.db" gives "run7". With no file part the table name is
            // used, and when that is empty too the name falls back to "Export".
            name = file.fileName().isEmpty() ? table->tableName() : file.completeBaseName();
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("Export");
    return name + QStringLiteral(".xlsx");
}

bool TDBGridExport::Execute()
{
    // Cleared first so lastError describes only this call; a cancelled dialog therefore leaves it
    // empty.
    m_lastError.clear();
    if (!DB_Grid || !DB_Grid->model()) {
        showMessage(GridExportText::NoGrid);
        return false;
    }
    if (!SheetName.isEmpty() && !validSheetName(SheetName)) {
        showMessage(GridExportText::SheetNameError);
        return false;
    }

    const FileDialogs::Save save = FileDialogs::getSaveFileName(dialogParent(), tr("Export to a workbook"),
        {{tr("Excel workbook (*.xlsx)"), QStringLiteral(".xlsx")}}, suggestedFileName(), QStringLiteral("ExportSaveDialog"));
    // An empty path means the dialog was cancelled: no message is shown and false is returned.
    if (save.path.isEmpty())
        return false;
    const QString fileName = save.path;

    QString error;
    if (!writeWorkbook(fileName, &error)) {
        showMessage(error);
        return false;
    }
    // The workbook is already saved here, so a failed open only informs the user and the call
    // still returns true.
    if (!fileOpener()(QUrl::fromLocalFile(fileName)))
        showMessage(tr("The workbook was saved as \"%1\", but no program on this desktop opens .xlsx files. "
                       "Open it with your spreadsheet program.")
                        .arg(QDir::toNativeSeparators(fileName)),
                    false);
    return true;
}

bool TDBGridExport::writeWorkbook(const QString& fileName, QString* error)
{
    // Failure text goes to error only when the caller passed one; showing it is left to the
    // caller.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Repeats Execute's checks because writeWorkbook can be called on its own.
    if (!DB_Grid || !DB_Grid->model())
        return fail(GridExportText::NoGrid);
    if (!SheetName.isEmpty() && !validSheetName(SheetName))
        return fail(GridExportText::SheetNameError);
    QAbstractItemModel* model = DB_Grid->model();

    std::unique_ptr<ExportWaitWindow> window;
    if (Show_Progress)
        window = std::make_unique<ExportWaitWindow>(false);

    // The whole data set, not only the rows fetched so far for the screen.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    // Columns are collected in visual order, so a column the user dragged elsewhere is written
    // where it was shown. Hidden columns and header positions without a logical index are skipped.
    QList<int> columns;
    const QHeaderView* header = DB_Grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !DB_Grid->isColumnHidden(logical))
            columns.append(logical);
    }
    const int rows = model->rowCount();
    // The extra row is the title row above the data, so a model holding exactly the sheet's row
    // limit does not fit.
    if (rows + 1 > int(LXW_ROW_MAX) || columns.size() > int(LXW_COL_MAX))
        return fail(tr("The table is larger than a worksheet can hold."));

    // Written beside the target first, so a failure never leaves half a workbook in place
    // of a good one.
    const QFileInfo target(fileName);
    // The leading dot hides the partial file in the target's own directory, which keeps the final
    // rename on one file system. Opening and closing it only reserves a unique name for
    // libxlsxwriter to write to.
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!part.open())
        return fail(tr("The workbook \"%1\" cannot be written: %2")
                        .arg(QDir::toNativeSeparators(fileName), part.errorString()));
    part.close();
    applyUserFileMode(part.fileName()); // 0600 as a temporary file; the workbook is the user's
    const QByteArray partName = QFile::encodeName(part.fileName());

    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new(partName.constData()));
    if (!workbook)
        return fail(tr("The workbook \"%1\" cannot be written.").arg(QDir::toNativeSeparators(fileName)));
    const QByteArray title = Title.toUtf8();
    lxw_doc_properties properties{};
    if (!Title.isEmpty()) {
        properties.title = const_cast<char*>(title.constData());
        workbook_set_properties(workbook.get(), &properties);
    }
    const QByteArray sheetName = SheetName.toUtf8();
    // A null name lets the library choose its default sheet name; a null sheet means the library
    // refused the name.
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), SheetName.isEmpty() ? nullptr : sheetName.constData());
    if (!sheet)
        return fail(GridExportText::SheetNameError);

    // The plain wait window is swapped for one with a bar only once the row count is known and the
    // workbook exists.
    window.reset();
    if (Show_Progress) {
        window = std::make_unique<ExportWaitWindow>(true);
        window->bar->setRange(0, rows);
    }

    auto writeText = [&](int row, int column, const QString& text) {
        // A worksheet cell holds at most 32767 characters, so longer text is cut there before the
        // UTF-8 conversion.
        const QByteArray utf8 = text.left(32767).toUtf8();
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), nullptr);
    };
    for (int c = 0; c < columns.size(); ++c) {
        writeText(0, c, model->headerData(columns[c], Qt::Horizontal, Qt::DisplayRole).toString());
        // Grid pixel widths become worksheet character widths by dividing by six; for example, a
        // 120-pixel column becomes 20 characters wide.
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), DB_Grid->columnWidth(columns[c]) / 6, nullptr);
    }
    QElapsedTimer repaint;
    repaint.start();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns.size(); ++c)
            writeText(r + 1, c, model->data(model->index(r, columns[c]), Qt::DisplayRole).toString());
        // The bar is updated and events processed only after more than 50 ms have passed, so
        // redrawing does not slow the export row by row.
        if (window && repaint.elapsed() > 50) {
            window->bar->setValue(r + 1);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            repaint.restart();
        }
    }
    if (window)
        window->bar->setValue(rows);

    // libxlsxwriter writes the file out in workbook_close, so errors in writing show up here.
    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR)
        return fail(tr("The workbook \"%1\" cannot be written: %2")
                        .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(lxw_strerror(closed))));
    // On failure, the temporary file is still removed automatically when part goes out of scope.
    if (std::rename(partName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(tr("The workbook \"%1\" cannot be written: %2")
                        .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(std::strerror(errno))));
    // After the rename the temporary name no longer exists, so removal on destruction is switched
    // off.
    part.setAutoRemove(false);
    m_savedFile = target.absoluteFilePath();
    return true;
}
