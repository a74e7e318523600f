/*
 * Lists and shows GO/NG record tables, both the local database files in the record folder and the
 * runs a central records server holds. RefreshTableList fills the name box with local files in
 * natural order, then listServerRuns adds the server's runs from a background thread. Display
 * either opens a local file through this window's own SQLite connection into a RecordTableModel,
 * or builds a read-only item model from a server run. Either model reaches DBGrid1 through a sort
 * proxy, with a summary of the run in LabelRun. The counters m_listRound and m_displayRound let
 * answers that arrive late be dropped. closeTable must run before another table is shown, because
 * it deletes the models, closes the connection and invalidates any server run still on its way.
 */
#include "records/TForm_GoNGTable.h"

#include "store/CentralServer.h"
#include "store/GoNgRecordFormat.h"
#include "store/GoNgStore.h"
#include "store/RecordFolder.h"
#include "store/RecordTableModel.h"
#include "records/ReportPreview.h"
#include "records/ReportRenderer.h"
#include "records/TDBGridExport.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// templatePath looks for this name in the record folder, first as written and then in any letter
// case.
const QString TemplateName = QStringLiteral("GoNGReport.frf");
// The server's latest runs the list offers.
constexpr int ServerRunsListed = 200;

// Editing a record never types past the field's size; a "NoPass" verdict is red, as in
// the report.
class FieldDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The red background is used only when the cell reads NoPass in any case and its column's
    // heading, as the model reports it, equals the last field name.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data().toString().compare(QLatin1String("NoPass"), Qt::CaseInsensitive) == 0
            && index.model()->headerData(index.column(), Qt::Horizontal).toString() == GoNgRecordFormat::FieldNames.last())
            option->backgroundBrush = QColor(255, 0, 0);
    }
    // Read-only until the Edit button is pressed.
    const QAbstractButton* editButton = nullptr;
    // Returning no editor keeps the cell closed even if an edit trigger fires; line edits are
    // capped at the record format's field size.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (editButton && !editButton->isChecked())
            return nullptr;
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
    // Example: "GoNG2.db" against "GoNG10.db" matches letter by letter through "GoNG", then
    // compares the digit runs "2" and "10"; the shorter run is the smaller number, so GoNG2 comes
    // first.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            QStringView da = QStringView(a).mid(i, ie - i), db = QStringView(b).mid(j, je - j);
            // Leading zeros go but one digit always stays, so "000" compares as "0", and "a007"
            // and "a7" both reach the same run "7".
            while (da.size() > 1 && da[0] == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db[0] == u'0')
                db = db.mid(1);
            // Comparing the lengths of the runs, and then their text, orders numbers of any size
            // without converting them, so long digit runs cannot overflow.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        // Case folding makes "gong.db" and "GONG.DB" equal at this step; the exact text decides
        // between them at the end.
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // When one name runs out first, the one with less text left sorts first: "GoNG" comes before
    // "GoNG.db".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Names that are equal after folding, such as "a007" and "a7", fall back to plain text order,
    // which gives std::sort the strict ordering it needs.
    return a < b;
}

// A server run's records: what the server holds, so nothing here changes them.
class ServerRecords : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    // Every edit is refused whatever the index, role or value; the items are also built
    // non-editable in displayServerRun.
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
};

// A name passes only if it is not empty, not "." or "..", and has no '/' and no NUL character;
// Display and Delete check the typed text with it before building a path.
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
    // 381 x 355 at first; the grid grows with the window.
    resize(381, 355);
    setMinimumSize(381, 355);

    Label4 = new QLabel(QStringLiteral("Name"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(10, 12, 40, 24);

    TeThemeComboBox1 = new QComboBox(this);
    TeThemeComboBox1->setObjectName(QStringLiteral("TeThemeComboBox1"));
    TeThemeComboBox1->setEditable(true);
    TeThemeComboBox1->setInsertPolicy(QComboBox::NoInsert);
    TeThemeComboBox1->setGeometry(52, 11, 130, 26);

    // autoDefault is off, so no button becomes the dialog's default when it takes focus and Return
    // in the editable name box presses nothing.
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
    auto* delegate = new FieldDelegate(DBGrid1);
    DBGrid1->setItemDelegate(delegate);
    DBGrid1->horizontalHeader()->setDefaultSectionSize(64);
    DBGrid1->verticalHeader()->setDefaultSectionSize(22);

    TeThemeButton2 = button("TeThemeButton2", QStringLiteral("Report"), 10, 312, 100, 30);
    TeThemeButton1 = button("TeThemeButton1", QStringLiteral("Excel"), 140, 312, 100, 30);
    TeThemeButton5 = button("TeThemeButton5", QStringLiteral("Close"), 271, 312, 100, 30);
    // The 0,0 position is temporary: layoutGrid places the Edit button on the bottom row.
    TeThemeButtonEdit = button("TeThemeButtonEdit", QStringLiteral("Edit"), 0, 0, 60, 30);
    TeThemeButtonEdit->setCheckable(true);
    // The delegate consults this button in createEditor, so editing stays closed unless Edit is
    // checked.
    delegate->editButton = TeThemeButtonEdit;
    TeThemeButtonEdit->setToolTip(QStringLiteral("Allow editing the records until the window closes"));
    LabelRun = new QLabel(this);
    LabelRun->setObjectName(QStringLiteral("LabelRun"));
    LabelRun->setWordWrap(true);
    LabelRun->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The grid starts with no edit triggers; TeThemeButtonEditToggled turns them on and off.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Index -1 means no column is sorted, so rows keep the model's own order until a heading is
    // clicked.
    DBGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    DBGrid1->setSortingEnabled(true);
    layoutGrid();

    layoutTopRow();

    connect(TeThemeButton6, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton6Click);
    connect(TeThemeButton7, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton7Click);
    connect(TeThemeButton2, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton2Click);
    connect(TeThemeButton1, &QPushButton::clicked, this, &TForm_GoNGTable::TeThemeButton1Click);
    connect(TeThemeButton5, &QPushButton::clicked, this, &QDialog::reject);
    connect(TeThemeButtonEdit, &QPushButton::toggled, this, &TForm_GoNGTable::TeThemeButtonEditToggled);
    // Both signals are needed because typing into the editable box changes the text without
    // changing the index, and chosenServerRun compares the two.
    connect(TeThemeComboBox1, &QComboBox::currentIndexChanged, this, &TForm_GoNGTable::updateDeleteButton);
    connect(TeThemeComboBox1, &QComboBox::editTextChanged, this, &TForm_GoNGTable::updateDeleteButton);

    // The window's own connection to the record folder; a second window (tests) gets its own.
    m_connection = QStringLiteral("GoNGRecorderTable");
    // Takes the first free name: "GoNGRecorderTable", then "GoNGRecorderTable-2", "-3" and so on.
    for (int n = 2; QSqlDatabase::contains(m_connection); ++n)
        m_connection = QStringLiteral("GoNGRecorderTable-%1").arg(n);
    // The connection has no file yet; displayTable sets the file name each time it opens a table.
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);

    RefreshTableList();
}

TForm_GoNGTable::~TForm_GoNGTable()
{
    // A fetch under way ends within its connect time-out; its answer is dropped.
    for (QThread* fetch : std::as_const(m_fetches)) {
        // The thread must have returned before it is deleted, because its work captures this
        // window; the wait blocks until it does.
        fetch->wait();
        delete fetch;
    }
    // The models go first and the connection is closed, so no query still refers to the connection
    // when it is removed.
    closeTable();
    QSqlDatabase::removeDatabase(m_connection);
}

void TForm_GoNGTable::setCentralServer(const QString& connectionString) { m_server = connectionString; }

// Each thread stays in m_fetches until it finishes; the finished handler runs in this window's
// thread, drops the thread from the list and deletes it later.
void TForm_GoNGTable::inBackground(std::function<void()> work)
{
    QThread* fetch = QThread::create(std::move(work));
    m_fetches << fetch;
    connect(fetch, &QThread::finished, this, [this, fetch] {
        m_fetches.removeOne(fetch);
        fetch->deleteLater();
    });
    fetch->start();
}

// The run id is returned only while the box's text still equals the selected item's text; typed
// text that differs, a local name or the disabled reason line has no run id, so the result is
// empty.
QString TForm_GoNGTable::chosenServerRun() const
{
    const int index = TeThemeComboBox1->currentIndex();
    if (index < 0 || TeThemeComboBox1->itemText(index) != TeThemeComboBox1->currentText())
        return {};
    return TeThemeComboBox1->itemData(index, Qt::UserRole).toString();
}

// A server run cannot be deleted from here: Delete Table is for the local files.
void TForm_GoNGTable::updateDeleteButton()
{
    // Delete needs at least one local table and a chosen entry that is not a server run.
    TeThemeButton7->setEnabled(m_localCount > 0 && chosenServerRun().isEmpty());
}

void TForm_GoNGTable::listServerRuns()
{
    // A new round makes the answer of any earlier listing stale.
    const int round = ++m_listRound;
    // Without a server the listing counts as done at once and no thread starts.
    m_serverListed = m_server.isEmpty();
    if (m_server.isEmpty())
        return;
    // The connection string is copied so the worker thread never reads the member.
    const QString server = m_server;
    inBackground([this, round, server] {
        CentralServer central(server);
        QString reason;
        const QList<CentralServer::RunEntry> runs = central.latestRuns(ServerRunsListed, &reason);
        const QString label = central.label();
        // The worker posts its results back to this window's thread; the combo box is touched only
        // there.
        QMetaObject::invokeMethod(this, [this, round, runs, reason, label] {
            // A RefreshTableList since this listing began has cleared the box, so these runs would
            // be stale.
            if (round != m_listRound)
                return;
            m_serverListed = true;
            // If local names were listed, their selection stays; otherwise the first server run is
            // selected, or nothing when none came.
            const bool wasEmpty = TeThemeComboBox1->count() == 0;
            for (const CentralServer::RunEntry& run : runs) {
                const QString when = run.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                TeThemeComboBox1->addItem(QStringLiteral("%1 @ %2 %3 (server)").arg(run.tableName, run.station, when), run.runId);
            }
            if (!reason.isEmpty()) {
                // One line in the list says why no server run is there; it cannot be chosen.
                TeThemeComboBox1->addItem(tr("Records server %1: %2").arg(label, reason));
                // The box's default model is a QStandardItemModel, so its last item can be
                // disabled.
                if (auto* items = qobject_cast<QStandardItemModel*>(TeThemeComboBox1->model()))
                    items->item(TeThemeComboBox1->count() - 1)->setEnabled(false);
            }
            TeThemeComboBox1->setMaxVisibleItems(std::min(TeThemeComboBox1->count(), 4));
            if (wasEmpty)
                TeThemeComboBox1->setCurrentIndex(runs.isEmpty() ? -1 : 0);
            // Display is usable if either source gave something to show.
            TeThemeButton6->setEnabled(m_localCount > 0 || !runs.isEmpty());
            updateDeleteButton();
        }, Qt::QueuedConnection);
    });
}

void TForm_GoNGTable::displayServerRun(const QString& runId)
{
    // closeTable also raises m_displayRound; the increment below then marks this request as the
    // current one.
    closeTable();
    TeThemeButton2->setEnabled(false);
    const int round = ++m_displayRound;
    const QString server = m_server, entry = TeThemeComboBox1->currentText();
    inBackground([this, round, server, runId, entry] {
        CentralServer central(server);
        QString reason;
        // Run details come from the server's latest runs; if this run is not among the latest 200,
        // runs stays empty and LabelRun shows only the counts.
        const QList<QStringList> rows = central.records(runId, &reason);
        QList<CentralServer::RunEntry> runs;
        if (reason.isEmpty())
            for (const CentralServer::RunEntry& run : central.latestRuns(ServerRunsListed, &reason))
                if (run.runId == runId)
                    runs << run;
        const QString label = central.label();
        QMetaObject::invokeMethod(this, [this, round, rows, runs, reason, label, entry] {
            if (round != m_displayRound)
                return;
            if (!reason.isEmpty()) {
                // closeTable has already run, so nothing is shown and Report stays disabled.
                message(tr("\"%1\" cannot be displayed: records server %2: %3").arg(entry, label, reason));
                return;
            }
            // The model starts with no rows and one column per field of the record format.
            m_serverRows = new ServerRecords(0, int(GoNgRecordFormat::FieldNames.size()), this);
            m_serverRows->setObjectName(QStringLiteral("ServerRunRecords"));
            for (const QStringList& row : rows) {
                QList<QStandardItem*> items;
                for (int f = 0; f < GoNgRecordFormat::FieldNames.size(); ++f) {
                    auto* item = new QStandardItem(row.value(f));
                    item->setEditable(false); // the server's record is evidence: read-only here
                    items << item;
                }
                m_serverRows->appendRow(items);
            }
            // The raw field names are set first; showHeadings then puts in the user's words for as
            // many columns as it has headings.
            m_serverRows->setHorizontalHeaderLabels(GoNgRecordFormat::FieldNames);
            m_serverShown = true;
            showHeadings();
            m_shownOrder = new QSortFilterProxyModel(this);
            m_shownOrder->setObjectName(QStringLiteral("ShownOrder"));
            m_shownOrder->setSourceModel(m_serverRows);
            DBGrid1->setModel(m_shownOrder);
            // With no sort column the proxy keeps the order in which the server sent the rows.
            DBGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
            m_shownOrder->sort(-1);
            m_displayedName = entry;
            m_serverRunText.clear();
            if (!runs.isEmpty()) {
                const CentralServer::RunEntry& run = runs.first();
                const QDateTime from = run.startedAt.toLocalTime(), to = run.endedAt.toLocalTime();
                // Until applyTexts has run there is no m_text, and the built-in English is used.
                auto text = [this](int index, const QString& builtIn) { return m_text ? m_text(index, builtIn) : builtIn; };
                m_serverRunText = text(159, QStringLiteral("Run of %1, %2 to %3, on %4: %5"))
                                      .arg(from.toString(QStringLiteral("yyyy-MM-dd")), from.toString(QStringLiteral("hh:mm:ss")),
                                          to.toString(QStringLiteral("hh:mm:ss")), run.port, run.instrument);
                m_serverOutcome = text(161, QStringLiteral("Outcome: %1")).arg(run.outcome);
            }
            // Server rows cannot be edited, so Edit is unchecked and disabled; closeTable enables
            // it again.
            TeThemeButtonEdit->setChecked(false);
            TeThemeButtonEdit->setEnabled(false);
            showRunData();
            TeThemeButton2->setEnabled(true);
        }, Qt::QueuedConnection);
    });
}

void TForm_GoNGTable::setRecordFolder(const QString& folder)
{
    m_folder = folder;
}

void TForm_GoNGTable::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    // Each text is looked up by its index with the English as fallback; m_text keeps the lookup
    // for the run data and the report preview.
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
    // The five headings use indices 109 to 113, in field order.
    for (int f = 0; f < 5; ++f)
        m_headings << text(109 + f, QString::fromLatin1(fields[f]));
    showHeadings();
    TeThemeButtonEdit->setText(text(156, QStringLiteral("Edit")));
    TeThemeButtonEdit->setToolTip(text(157, QStringLiteral("Allow editing the records until the window closes")));
    m_text = text;
    // The new words change the buttons' size hints, so both rows are laid out again.
    layoutTopRow();
    layoutGrid();
    showRunData();
}

void TForm_GoNGTable::layoutGrid()
{
    // Bottom row: Report, Excel, Edit, Close; the run data above it; the grid takes the rest.
    const int w = width(), h = height();
    // Example at 381 by 355: the buttons sit at y 312, the run text at y 266, 44 high, and the
    // grid gets 312 - 44 - 6 - 46 = 216 pixels.
    const int buttonsY = h - 43;
    const int runHeight = 44;
    DBGrid1->setGeometry(10, 46, w - 20, buttonsY - runHeight - 6 - 46);
    LabelRun->setGeometry(10, buttonsY - runHeight - 2, w - 20, runHeight);
    const int editWidth = std::max(60, TeThemeButtonEdit->sizeHint().width());
    // At width 381 with a 60-pixel Edit button, gap = (361 - 270 - 60) / 3 = 10, so Report, Excel
    // and Edit sit at x 10, 110 and 210, and Close at 281.
    const int gap = (w - 20 - 3 * 90 - editWidth) / 3;
    TeThemeButton2->setGeometry(10, buttonsY, 90, 30);
    TeThemeButton1->setGeometry(10 + 90 + gap, buttonsY, 90, 30);
    TeThemeButtonEdit->setGeometry(10 + 180 + 2 * gap, buttonsY, editWidth, 30);
    TeThemeButton5->setGeometry(w - 10 - 90, buttonsY, 90, 30);
}

void TForm_GoNGTable::resizeEvent(QResizeEvent* event)
{
    // Both rows depend on the width, so each resize lays them out again.
    QDialog::resizeEvent(event);
    layoutTopRow();
    layoutGrid();
}

void TForm_GoNGTable::done(int result)
{
    // Read-only again at the next opening.
    TeThemeButtonEdit->setChecked(false);
    // Unchecking Edit emits toggled, which also switches the grid back to no edit triggers.
    QDialog::done(result);
}

void TForm_GoNGTable::TeThemeButtonEditToggled(bool editing)
{
    // Double click, the edit key or any typed key opens an editor only while Edit is checked.
    DBGrid1->setEditTriggers(editing ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                           | QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
}

// Both models are relabelled; only as many columns as there are both headings and columns get a
// new heading.
void TForm_GoNGTable::showHeadings()
{
    if (m_serverRows)
        for (int c = 0; c < qMin(int(m_headings.size()), m_serverRows->columnCount()); ++c)
            m_serverRows->setHeaderData(c, Qt::Horizontal, m_headings[c]);
    if (!BatteryRecordTable)
        return;
    for (int c = 0; c < qMin(int(m_headings.size()), BatteryRecordTable->columnCount()); ++c)
        BatteryRecordTable->setHeaderData(c, Qt::Horizontal, m_headings[c]);
}

void TForm_GoNGTable::layoutTopRow()
{
    // Longer words (German "Tabelle löschen") widen their button; the list gives way.
    const int labelWidth = std::max(40, Label4->sizeHint().width());
    // Example at width 381 with short words: Delete sits at x 280, Display at 188, and the name
    // box at x 52 gets max(60, 188 - 6 - 52) = 130 pixels, the constructor's layout.
    const int deleteWidth = std::max(91, TeThemeButton7->sizeHint().width());
    const int displayWidth = std::max(86, TeThemeButton6->sizeHint().width());
    const int deleteX = width() - 10 - deleteWidth;
    const int displayX = deleteX - 6 - displayWidth;
    Label4->setGeometry(10, 12, labelWidth, 24);
    TeThemeComboBox1->setGeometry(10 + labelWidth + 2, 11, std::max(60, displayX - 6 - (12 + labelWidth)), 26);
    TeThemeButton6->setGeometry(displayX, 10, displayWidth, 28);
    TeThemeButton7->setGeometry(deleteX, 10, deleteWidth, 28);
}

int TForm_GoNGTable::showTables()
{
    // A missing record folder is created, one level only.
    if (!m_folder.isEmpty() && !QFileInfo(m_folder).isDir())
        QDir().mkdir(m_folder);
    // The shown table as its file is now (a run may have replaced its rows), or nothing.
    const QString shown = m_serverShown ? QString() : m_displayedName;
    // A server run is not shown again at reopening; it is closed here.
    if (m_serverShown)
        closeTable();
    RefreshTableList();
    if (!shown.isEmpty()) {
        // The local table is closed and read again from its file if that file still exists.
        closeTable();
        if (QFileInfo::exists(RecordFolder::entryPath(m_folder, shown)))
            displayTable(shown);
        TeThemeButton2->setEnabled(false);
    }
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // The window is centred on its screen and runs modally; exec's result is returned.
    return exec();
}

void TForm_GoNGTable::RefreshTableList()
{
    // Clearing the box also drops the server runs; listServerRuns adds them again below.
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
    // At most four entries show at once in the list.
    TeThemeComboBox1->setMaxVisibleItems(std::min<int>(int(names.size()), 4));
    TeThemeComboBox1->setCurrentIndex(names.isEmpty() ? -1 : 0);
    m_localCount = int(names.size());
    TeThemeButton6->setEnabled(!names.isEmpty());
    // Delete starts enabled with the local names; updateDeleteButton narrows it once server runs
    // arrive or the choice changes.
    TeThemeButton7->setEnabled(!names.isEmpty());
    TeThemeButton2->setEnabled(false);
    // The server's runs follow when they come; the local tables are usable meanwhile.
    listServerRuns();
}

void TForm_GoNGTable::message(const QString& text)
{
    // Every error of this window uses this one warning box with a fixed title.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kelvane"), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm_GoNGTable::closeTable()
{
    if (BatteryRecordTable) {
        // The view is detached before the proxy and its source are deleted, so it never holds a
        // deleted model.
        DBGrid1->setModel(nullptr);
        delete m_shownOrder;
        m_shownOrder = nullptr;
        delete BatteryRecordTable;
        BatteryRecordTable = nullptr;
    }
    if (m_serverRows) {
        DBGrid1->setModel(nullptr);
        delete m_shownOrder;
        m_shownOrder = nullptr;
        delete m_serverRows;
        m_serverRows = nullptr;
    }
    ++m_displayRound; // a server run still coming is not shown any more
    m_serverShown = false;
    m_serverRunText.clear();
    m_serverOutcome.clear();
    TeThemeButtonEdit->setEnabled(true);
    m_displayedFile.clear();
    m_displayedName.clear();
    showRunData();
    // Closing the connection releases the file before it is deleted or another table is opened;
    // database(…, false) does not open it.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        database.close();
    }
}

// An empty result means the file may be opened; each test runs only if the one before it passed.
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
    // A SQLite database starts with these 16 bytes; anything else is refused before SQLite sees
    // the file.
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
    // A chosen server run is fetched in the background; any other text is taken as a local file
    // name.
    if (const QString runId = chosenServerRun(); !runId.isEmpty()) {
        displayServerRun(runId);
        return;
    }
    closeTable();
    TeThemeButton2->setEnabled(false);
    if (displayTable(name))
        TeThemeButton2->setEnabled(true);
}

bool TForm_GoNGTable::displayTable(const QString& name)
{
    if (!isPlainFileName(name)) {
        message(tr("\"%1\" is not the name of a file in the record folder.").arg(name));
        return false;
    }
    const QString path = RecordFolder::entryPath(m_folder, name);
    if (const QString problem = recordTableProblem(path); !problem.isEmpty()) {
        message(tr("\"%1\" cannot be displayed: it is not a GO/NG record table (%2)").arg(name, problem));
        return false;
    }
    // The connection is fetched without opening so its file name can be set first.
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    database.setDatabaseName(path);
    if (!database.open()) {
        message(tr("\"%1\" cannot be opened: %2").arg(name, database.lastError().text()));
        return false;
    }
    BatteryRecordTable = new RecordTableModel(this, database);
    BatteryRecordTable->setObjectName(QStringLiteral("BatteryRecordTable"));
    BatteryRecordTable->setTable(GoNgRecordFormat::TableName);
    // The error text is copied before closeTable deletes the model that holds it.
    if (!BatteryRecordTable->select()) {
        const QString error = BatteryRecordTable->lastError().text();
        closeTable();
        message(tr("\"%1\" cannot be read: %2").arg(name, error));
        return false;
    }
    // Queued, so this handler, which deletes the model through closeTable, runs only after the
    // model has returned from the failed edit.
    connect(BatteryRecordTable, &RecordTableModel::editFailed, this, &TForm_GoNGTable::editFailed, Qt::QueuedConnection);
    showHeadings();
    m_shownOrder = new QSortFilterProxyModel(this);
    m_shownOrder->setObjectName(QStringLiteral("ShownOrder"));
    m_shownOrder->setSourceModel(BatteryRecordTable);
    DBGrid1->setModel(m_shownOrder);
    // The file's order until a heading is clicked.
    DBGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_shownOrder->sort(-1);
    m_displayedFile = path;
    m_displayedName = name;
    showRunData();
    return true;
}

void TForm_GoNGTable::editFailed(const QString& why)
{
    // The name is kept because closeTable clears m_displayedName.
    const QString name = m_displayedName;
    message(tr("The edit was not stored: %1 The table \"%2\" is read again from its file.").arg(why, name));
    closeTable();
    // The table is shown again only if its file still exists and opens; Report follows the result.
    const bool shown = QFileInfo::exists(RecordFolder::entryPath(m_folder, name)) && displayTable(name);
    TeThemeButton2->setEnabled(shown);
}

void TForm_GoNGTable::showRunData()
{
    auto text = [this](int index, const QString& builtIn) { return m_text ? m_text(index, builtIn) : builtIn; };
    // Server rows take precedence if present; with neither model the run text is cleared.
    const QAbstractItemModel* records = m_serverRows ? static_cast<const QAbstractItemModel*>(m_serverRows) : BatteryRecordTable;
    if (!records) {
        LabelRun->clear();
        return;
    }
    int pass = 0, noPass = 0, unmeasured = 0;
    // A local table finds its columns by field name; server rows, built in field order, use the
    // fixed columns 4 and 1.
    const int passColumn = BatteryRecordTable ? BatteryRecordTable->fieldIndex(GoNgRecordFormat::FieldNames.last()) : 4;
    const int realColumn = BatteryRecordTable ? BatteryRecordTable->fieldIndex(GoNgRecordFormat::FieldNames[1]) : 1;
    const int rows = records->rowCount();
    for (int r = 0; r < rows; ++r) {
        const QString verdict = records->data(records->index(r, passColumn)).toString();
        // Example: rows with verdicts Pass, NoPass and an empty one give Pass 1, NoPass 1,
        // unmeasured 1; a verdict that is none of these counts only in the row total.
        if (records->data(records->index(r, realColumn)).toString().isEmpty() || verdict.isEmpty())
            ++unmeasured;
        else if (verdict.compare(QLatin1String("NoPass"), Qt::CaseInsensitive) == 0)
            ++noPass;
        else if (verdict.compare(QLatin1String("Pass"), Qt::CaseInsensitive) == 0)
            ++pass;
    }
    const QString counts = text(160, QStringLiteral("Rows %1: Pass %2, NoPass %3, unmeasured %4"))
                               .arg(rows).arg(pass).arg(noPass).arg(unmeasured);
    // For a server run the details gathered in displayServerRun are shown; without them only the
    // counts appear.
    if (m_serverRows) {
        LabelRun->setText(m_serverRunText.isEmpty() ? counts
                                                    : m_serverRunText + QLatin1Char('\n') + counts + QLatin1String(". ") + m_serverOutcome);
        return;
    }
    // Run details are read from the displayed file; a file without them still shows its counts.
    const std::optional<GoNgStore::StoredRun> run = GoNgStore::readRun(m_displayedFile);
    if (!run) {
        LabelRun->setText(text(158, QStringLiteral("No run data (recorded by an earlier version)")) + QLatin1Char('\n') + counts);
        return;
    }
    // "2026-12-13T14:05:09+01:00": the date, then the times of day.
    const QString date = run->started.left(10);
    // mid(11) keeps the time of day with its offset: "14:05:09+01:00" for the example above.
    const QString from = run->started.mid(11), to = run->ended.mid(11);
    LabelRun->setText(text(159, QStringLiteral("Run of %1, %2 to %3, on %4: %5")).arg(date, from, to, run->port, run->instrument)
        + QLatin1Char('\n') + counts + QLatin1String(". ")
        + text(161, QStringLiteral("Outcome: %1")).arg(run->outcome));
}

void TForm_GoNGTable::TeThemeButton7Click()
{
    const QString name = TeThemeComboBox1->currentText();
    // Server runs are never deleted from here, even if the button is pressed.
    if (name.isEmpty() || !chosenServerRun().isEmpty())
        return;
    if (!isPlainFileName(name)) {
        message(tr("\"%1\" is not the name of a file in the record folder.").arg(name));
        return;
    }
    // Names match in any letter case, as on a FAT stick, where GoNG.db and GONG.DB are one file.
    const QString path = RecordFolder::entryPath(m_folder, name);
    QMessageBox ask(QMessageBox::Question, tr("Confirm"), tr("Delete Table ") + name,
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("ConfirmDelete"));
    // No is the default, so pressing Return in the question deletes nothing.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    // The table is closed first so the connection no longer holds the file.
    closeTable();
    const QFileInfo info(path);
    QString failure;
    if (info.isDir()) {
        failure = tr("\"%1\" is a folder, not a record table; it was not deleted.").arg(name);
    } else if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (!file.remove())
            failure = tr("The table \"%1\" could not be deleted: %2").arg(name, file.errorString());
        // SQLite's side files go with the table, whatever their letter case: a journal left
        // behind would be played into the next table created under the same name.
        else
            for (const QString& side : RecordFolder::sideFiles(path))
                QFile::remove(side);
    }
    // The list is rebuilt before any failure is shown, so it already matches the folder.
    RefreshTableList();
    // Without any entry left Display is switched off; server runs, when they arrive, enable it
    // again.
    if (TeThemeComboBox1->count() == 0)
        TeThemeButton6->setEnabled(false);
    TeThemeButton2->setEnabled(false);
    if (!failure.isEmpty())
        message(failure);
}

QString TForm_GoNGTable::templatePath() const
{
    // Without a record folder there is no template; the Report button then does nothing.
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
    // A server run is named by its list entry, a local table by its file name.
    data.tableName = m_serverShown ? m_displayedName : QFileInfo(m_displayedFile).fileName();
    if (!BatteryRecordTable && !m_serverRows)
        return data;
    if (BatteryRecordTable)
        BatteryRecordTable->fetchAllRecords();
    // In the order shown: the file's, or the one a heading's click chose.
    const QAbstractItemModel* shown = m_shownOrder ? static_cast<const QAbstractItemModel*>(m_shownOrder) : BatteryRecordTable;
    const int columns = shown->columnCount();
    for (int c = 0; c < columns; ++c)
        data.fields << shown->headerData(c, Qt::Horizontal).toString();
    const int rows = shown->rowCount();
    data.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << shown->data(shown->index(r, c)).toString();
        data.rows.append(row);
    }
    return data;
}

bool TForm_GoNGTable::printReport(QPagedPaintDevice* device, const ReportTemplate& report, QString* error) const
{
    // The report is painted from the same data the preview gets.
    return renderReport(device, report, reportData(), error);
}

void TForm_GoNGTable::TeThemeButton2Click()
{
    // Without a template the Report button does nothing and shows no message.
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
    // The page layout is taken from the template before the preview paints any page.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(m_displayedFile).completeBaseName());
    applyReportPageLayout(&printer, *report);
    const ReportData data = reportData();
    // Pages are painted as they come into view: the first shows at once, however long the table.
    ReportPreview preview(&printer, *report, data, this);
    preview.setWindowTitle(tr("Report: %1").arg(data.tableName));
    if (m_text)
        preview.applyTexts(m_text);
    preview.exec();
}

void TForm_GoNGTable::TeThemeButton1Click()
{
    // The export reads the grid as shown and is deleted once control returns to the event loop.
    auto* exporter = new TDBGridExport(this);
    exporter->ExportGrid(DBGrid1);
    exporter->deleteLater();
}
