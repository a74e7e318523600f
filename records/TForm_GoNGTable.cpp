#include "records/TForm_GoNGTable.h"

#include "store/GoNgRecordFormat.h"
#include "store/GoNgStore.h"
#include "store/RecordTableModel.h"
#include "records/ReportRenderer.h"
#include "records/TDBGridExport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

const QString TemplateName = QStringLiteral("GoNGReport.frf");

// Editing a record never types past the field's size.
class FieldDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(GoNgRecordFormat::FieldSize);
        return editor;
    }
};

// Names with their digit runs compared as numbers (GoNG2.db before GoNG10.db), letters
// without regard to case; the exact text breaks ties so the order is total.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            QStringView da = QStringView(a).mid(i, ie - i), db = QStringView(b).mid(j, je - j);
            while (da.size() > 1 && da[0] == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db[0] == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

TForm_GoNGTable::TForm_GoNGTable(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form_GoNGTable"));
    setWindowTitle(QStringLiteral("View Battery Recorder"));
    setFixedSize(381, 355);

    Label4 = new QLabel(QStringLiteral("Name"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(10, 12, 40, 24);

    TeThemeComboBox1 = new QComboBox(this);
    TeThemeComboBox1->setObjectName(QStringLiteral("TeThemeComboBox1"));
    TeThemeComboBox1->setEditable(true);
    TeThemeComboBox1->setInsertPolicy(QComboBox::NoInsert);
    TeThemeComboBox1->setGeometry(52, 11, 130, 26);

    auto button = [this](const char* name, const QString& text, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, y, w, h);
        b->setAutoDefault(false);
        return b;
    };
    TeThemeButton6 = button("TeThemeButton6", QStringLiteral("Display"), 188, 10, 86, 28);
    TeThemeButton7 = button("TeThemeButton7", QStringLiteral("Delete Table"), 280, 10, 91, 28);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(10, 46, 361, 252);
    DBGrid1->setItemDelegate(new FieldDelegate(DBGrid1));
    DBGrid1->horizontalHeader()->setDefaultSectionSize(64);
    DBGrid1->verticalHeader()->setDefaultSectionSize(22);

    TeThemeButton2 = button("TeThemeButton2", QStringLiteral("Report"), 10, 312, 100, 30);
    TeThemeButton1 = button("TeThemeButton1", QStringLiteral("Excel"), 140, 312, 100, 30);
    TeThemeButton5 = button("TeThemeButton5", QStringLiteral("Close"), 271, 312, 100, 30);

    layoutTopRow();

    connect(TeThemeButton6, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton6Click);
    connect(TeThemeButton7, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton7Click);
    connect(TeThemeButton2, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton2Click);
    connect(TeThemeButton1, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton1Click);
    connect(TeThemeButton5, &QPushButton::clicked, this, &QDialog::reject);

    // The window's own connection to the record folder; a second window (tests) gets its own.
    m_connection = QStringLiteral("GoNGRecorderTable");
    for (int n = 2; QSqlDatabase::contains(m_connection); ++n)
        m_connection = QStringLiteral("GoNGRecorderTable-%1").arg(n);
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);

    RefreshTableList();
}

TForm_GoNGTable::~TForm_GoNGTable()
{
    closeTable();
    QSqlDatabase::removeDatabase(m_connection);
}

void TForm_GoNGTable::setRecordFolder(const QString& folder)
{
    m_folder = folder;
}

void TForm_GoNGTable::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    Label4->setText(text(84, QStringLiteral("Name")));
    TeThemeButton6->setText(text(85, QStringLiteral("Display")));
    TeThemeButton7->setText(text(86, QStringLiteral("Delete Table")));
    TeThemeButton2->setText(text(87, QStringLiteral("Report")));
    TeThemeButton5->setText(text(88, QStringLiteral("Close")));
    setWindowTitle(text(107, QStringLiteral("View Battery Recorder")));
    TeThemeButton1->setText(text(108, QStringLiteral("Excel")));
    // The fields keep their names in the table; the grid, and with it the workbook and
    // the report, shows them in the user's words.
    const char* fields[] = {"Setting", "Real", "Max", "Min", "Pass"};
    m_headings.clear();
    for (int f = 0; f < 5; ++f)
        m_headings << text(109 + f, QString::fromLatin1(fields[f]));
    showHeadings();
    layoutTopRow();
}

void TForm_GoNGTable::showHeadings()
{
    if (!BatteryRecordTable)
        return;
    for (int c = 0; c < qMin(int(m_headings.size()), BatteryRecordTable->columnCount()); ++c)
        BatteryRecordTable->setHeaderData(c, Qt::Horizontal, m_headings[c]);
}

void TForm_GoNGTable::layoutTopRow()
{
    // Longer words (German "Tabelle löschen") widen their button; the list gives way.
    const int labelWidth = std::max(40, Label4->sizeHint().width());
    const int deleteWidth = std::max(91, TeThemeButton7->sizeHint().width());
    const int displayWidth = std::max(86, TeThemeButton6->sizeHint().width());
    const int deleteX = 371 - deleteWidth;
    const int displayX = deleteX - 6 - displayWidth;
    Label4->setGeometry(10, 12, labelWidth, 24);
    TeThemeComboBox1->setGeometry(10 + labelWidth + 2, 11, std::max(60, displayX - 6 - (12 + labelWidth)), 26);
    TeThemeButton6->setGeometry(displayX, 10, displayWidth, 28);
    TeThemeButton7->setGeometry(deleteX, 10, deleteWidth, 28);
}

int TForm_GoNGTable::showTables()
{
    if (!m_folder.isEmpty() && !QFileInfo(m_folder).isDir())
        QDir().mkdir(m_folder);
    RefreshTableList();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    return exec();
}

void TForm_GoNGTable::RefreshTableList()
{
    TeThemeComboBox1->clear();
    TeThemeComboBox1->clearEditText();
    QStringList names;
    if (!m_folder.isEmpty()) {
        const QStringList entries = QDir(m_folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : entries)
            if (name.toUpper().contains(QStringLiteral(".DB")))
                names.append(name);
    }
    std::sort(names.begin(), names.end(), naturalLess);
    TeThemeComboBox1->addItems(names);
    TeThemeComboBox1->setMaxVisibleItems(std::min<int>(int(names.size()), 4));
    TeThemeComboBox1->setCurrentIndex(names.isEmpty() ? -1 : 0);
    TeThemeButton6->setEnabled(!names.isEmpty());
    TeThemeButton7->setEnabled(!names.isEmpty());
    TeThemeButton2->setEnabled(false);
}

void TForm_GoNGTable::message(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kelvane"), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm_GoNGTable::closeTable()
{
    if (BatteryRecordTable) {
        DBGrid1->setModel(nullptr);
        delete BatteryRecordTable;
        BatteryRecordTable = nullptr;
    }
    m_displayedFile.clear();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        database.close();
    }
}

QString TForm_GoNGTable::recordTableProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return tr("it does not exist");
    if (info.isDir())
        return tr("it is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.read(16) != QByteArray("SQLite format 3\0", 16))
        return tr("it is not a database file");
    file.close();
    // The store's own test: read-only, so nothing is written to a file that turns out to be foreign.
    QString problem;
    if (!GoNgStore::isRecordTable(path, &problem))
        return problem.isEmpty() ? tr("it holds no GO/NG table") : problem;
    return {};
}

void TForm_GoNGTable::TeThemeButton6Click()
{
    const QString name = TeThemeComboBox1->currentText();
    if (name.isEmpty())
        return;
    closeTable();
    TeThemeButton2->setEnabled(false);
    if (!isPlainFileName(name)) {
        message(tr("\"%1\" is not the name of a file in the record folder.").arg(name));
        return;
    }
    const QString path = QDir(m_folder).filePath(name);
    if (const QString problem = recordTableProblem(path); !problem.isEmpty()) {
        message(tr("\"%1\" cannot be displayed: it is not a GO/NG record table (%2)").arg(name, problem));
        return;
    }
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    database.setDatabaseName(path);
    if (!database.open()) {
        message(tr("\"%1\" cannot be opened: %2").arg(name, database.lastError().text()));
        return;
    }
    BatteryRecordTable = new RecordTableModel(this, database);
    BatteryRecordTable->setObjectName(QStringLiteral("BatteryRecordTable"));
    BatteryRecordTable->setTable(GoNgRecordFormat::TableName);
    if (!BatteryRecordTable->select()) {
        const QString error = BatteryRecordTable->lastError().text();
        closeTable();
        message(tr("\"%1\" cannot be read: %2").arg(name, error));
        return;
    }
    showHeadings();
    DBGrid1->setModel(BatteryRecordTable);
    m_displayedFile = path;
    TeThemeButton2->setEnabled(true);
}

void TForm_GoNGTable::TeThemeButton7Click()
{
    const QString name = TeThemeComboBox1->currentText();
    if (name.isEmpty())
        return;
    if (!isPlainFileName(name)) {
        message(tr("\"%1\" is not the name of a file in the record folder.").arg(name));
        return;
    }
    const QString path = QDir(m_folder).filePath(name);
    QMessageBox ask(QMessageBox::Question, tr("Confirm"), tr("Delete Table ") + name,
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("ConfirmDelete"));
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    closeTable();
    const QFileInfo info(path);
    QString failure;
    if (info.isDir()) {
        failure = tr("\"%1\" is a folder, not a record table; it was not deleted.").arg(name);
    } else if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (!file.remove())
            failure = tr("The table \"%1\" could not be deleted: %2").arg(name, file.errorString());
        // SQLite's side files go with the table: a journal left behind would be played
        // into the next table created under the same name.
        else
            for (const char* suffix : {"-journal", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(suffix));
    }
    RefreshTableList();
    if (TeThemeComboBox1->count() == 0)
        TeThemeButton6->setEnabled(false);
    TeThemeButton2->setEnabled(false);
    if (!failure.isEmpty())
        message(failure);
}

QString TForm_GoNGTable::templatePath() const
{
    if (m_folder.isEmpty())
        return {};
    const QDir folder(m_folder);
    if (QFileInfo(folder.filePath(TemplateName)).isFile())
        return folder.filePath(TemplateName);
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(TemplateName, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    return {};
}

ReportData TForm_GoNGTable::reportData() const
{
    ReportData data;
    data.tableName = QFileInfo(m_displayedFile).fileName();
    if (!BatteryRecordTable)
        return data;
    BatteryRecordTable->fetchAllRecords();
    const int columns = BatteryRecordTable->columnCount();
    for (int c = 0; c < columns; ++c)
        data.fields << BatteryRecordTable->headerData(c, Qt::Horizontal).toString();
    const int rows = BatteryRecordTable->rowCount();
    data.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << BatteryRecordTable->data(BatteryRecordTable->index(r, c)).toString();
        data.rows.append(row);
    }
    return data;
}

bool TForm_GoNGTable::printReport(QPagedPaintDevice* device, const ReportTemplate& report, QString* error) const
{
    return renderReport(device, report, reportData(), error);
}

void TForm_GoNGTable::TeThemeButton2Click()
{
    const QString path = templatePath();
    if (path.isEmpty())
        return; // no template: nothing to print with
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        message(tr("The report template \"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    QString error;
    const std::optional<ReportTemplate> report = parseReportTemplate(file.readAll(), &error);
    if (!report) {
        message(tr("The report template \"%1\" cannot be used: %2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(m_displayedFile).completeBaseName());
    applyReportPageLayout(&printer, *report);
    const ReportData data = reportData();
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("ReportPreview"));
    preview.setWindowTitle(tr("Report: %1").arg(data.tableName));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&](QPrinter* target) { renderReport(target, *report, data); });
    preview.exec();
}

void TForm_GoNGTable::TeThemeButton1Click()
{
    auto* exporter = new TDBGridExport(this);
    exporter->ExportGrid(DBGrid1);
    exporter->deleteLater();
}
