/*
 * Shows one SQLite table in the grid and writes edits back to it, picking each record by its
 * rowid. select() first reads every rowid in rowid order into m_rowIds, then runs the base select,
 * whose statement selectStatement() also orders by rowid, so grid row n and m_rowIds[n] name the
 * same record. select() then reads the table to its end. setData passes string edits through
 * GoNgStore::fieldText. With OnFieldChange the base class then calls updateRowInTable straight
 * away. That method builds one UPDATE from the generated fields and reports failure through
 * lastError and editFailed.
 */
#include "store/RecordTableModel.h"

#include "store/GoNgRecordFormat.h"
#include "store/GoNgStore.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

RecordTableModel::RecordTableModel(QObject* parent, const QSqlDatabase& database)
    : QSqlTableModel(parent, database)
{
    // OnFieldChange makes each accepted setData write its field at once through updateRowInTable,
    // with no separate submit step.
    setEditStrategy(QSqlTableModel::OnFieldChange);
}

QString RecordTableModel::selectStatement() const
{
    const QString statement = QSqlTableModel::selectStatement();
    // An empty statement (no table set) is left empty rather than given a bare ORDER BY; otherwise
    // the rows come back in the same rowid order that select() reads into m_rowIds.
    return statement.isEmpty() ? statement : statement + QStringLiteral(" ORDER BY rowid");
}

bool RecordTableModel::select()
{
    // The ids are reloaded before the rows; if the id query fails, m_rowIds stays empty and
    // updateRowInTable refuses every row.
    m_rowIds.clear();
    QSqlQuery ids(database());
    ids.setForwardOnly(true);
    // The table name is quoted by the driver so a name with spaces or odd characters still forms
    // valid SQL.
    if (!ids.exec(QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid")
                      .arg(database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName))))
        return false;
    while (ids.next())
        m_rowIds.append(ids.value(0).toLongLong());
    if (!QSqlTableModel::select())
        return false;
    // Read to the end: a half-read table keeps SQLite's read lock on the file while the grid
    // shows it, and the next GO/NG store under its name would fail as "database is locked".
    fetchAllRecords();
    return true;
}

void RecordTableModel::fetchAllRecords()
{
    while (canFetchMore())
        fetchMore();
}

bool RecordTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only string values in the edit role are passed through fieldText; other types and roles
    // reach the base class unchanged.
    if (role == Qt::EditRole && value.typeId() == QMetaType::QString)
        return QSqlTableModel::setData(index, GoNgStore::fieldText(value.toString()), role);
    return QSqlTableModel::setData(index, value, role);
}

bool RecordTableModel::updateRowInTable(int row, const QSqlRecord& values)
{
    // A row outside the ids read at select time gets no UPDATE and counts as failed.
    if (row < 0 || row >= m_rowIds.size())
        return false;
    QStringList assignments;
    QVariantList bound;
    QSqlDriver* driver = database().driver();
    for (int i = 0; i < values.count(); ++i) {
        // Only fields flagged as generated in values are assigned, and their values are bound in
        // the same order as the placeholders.
        if (!values.isGenerated(i))
            continue;
        assignments << driver->escapeIdentifier(values.fieldName(i), QSqlDriver::FieldName) + QStringLiteral(" = ?");
        bound << values.value(i);
    }
    // A record with no generated field has nothing to write, which counts as success.
    if (assignments.isEmpty())
        return true;
    QSqlQuery update(database());
    update.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                       .arg(driver->escapeIdentifier(tableName(), QSqlDriver::TableName), assignments.join(u", ")));
    for (const QVariant& v : bound)
        update.addBindValue(v);
    // The last placeholder is the WHERE rowid, so the id is bound after all field values.
    update.addBindValue(m_rowIds[row]);
    if (!update.exec()) {
        setLastError(update.lastError());
        emit editFailed(update.lastError().text());
        return false;
    }
    // Zero affected rows means no record has that rowid any more, for instance because the file
    // was replaced. The edit is reported as failed so it is not taken as stored.
    if (update.numRowsAffected() != 1) {
        const QString why = tr("the record is no longer in the file (it changed since it was read).");
        setLastError(QSqlError(why, QString(), QSqlError::StatementError));
        emit editFailed(why);
        return false;
    }
    return true;
}
