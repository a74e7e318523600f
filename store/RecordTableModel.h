#pragma once
#include <QList>
#include <QSqlTableModel>

// The records of one GO/NG table as the grid shows and edits them. Edits are written
// at once, cut to the field size, and reach exactly the record edited: the table has no
// key, so records are told apart by SQLite's rowid rather than by their values, which two
// records of a run may well share.
class RecordTableModel : public QSqlTableModel {
    Q_OBJECT
public:
    RecordTableModel(QObject* parent, const QSqlDatabase& database);

    bool select() override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Loads every record (the model fetches lazily otherwise).
    void fetchAllRecords();

signals:
    // An edit reached no record of the file (the file was replaced since it was read, or
    // the record deleted): nothing was stored.
    void editFailed(const QString& why);

protected:
    QString selectStatement() const override;
    bool updateRowInTable(int row, const QSqlRecord& values) override;

private:
    QList<qint64> m_rowIds;
};
