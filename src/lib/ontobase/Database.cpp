#include "ontobase/Database.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadStorage>

#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace ontobase {
namespace {

// The file every thread connects to. Bumping the generation makes each thread drop its
// connection and reconnect on its next statement.
struct Target
{
    QMutex mutex;
    QString path;
    quint64 generation = 0;
};

Target& target()
{
    static Target t;
    return t;
}

[[noreturn]] void throwStatementError(const char* what, const QSqlQuery& q, const char* sql)
{
    throw DatabaseError("Ontobase: statement " + std::string(what) + " - " + q.lastError().text().toStdString() +
                        " - " + sql);
}

QString uniqueConnectionName(const char* prefix)
{
    static QAtomicInteger<quint64> counter(0);
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(counter.fetchAndAddRelaxed(1));
}

QSqlDatabase openReadOnly(const QString& connectionName, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    // Read-only: the library never writes, and a shared installation must not be altered.
    // The file is installed data that does not change while the process runs, so SQLite may
    // skip the file locking and change checks it would otherwise make for every statement
    // (most of the cost of a lookup).
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("mode=ro&immutable=1"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    db.open();
    return db;
}

// Qt refuses to use a connection outside the thread that made it, so each thread has its
// own, released with the thread.
class ThreadConnection
{
public:
    ThreadConnection(const QString& path, quint64 generation)
        : name_(uniqueConnectionName("ontobase")), generation_(generation)
    {
        if (!path.isEmpty())
            db_ = openReadOnly(name_, path);
    }
    ~ThreadConnection()
    {
        statements_.clear();
        if (db_.isValid()) {
            db_.close();
            db_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
        }
    }
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;

    quint64 generation() const { return generation_; }

    // Null without a database; throws when the statement cannot be prepared.
    QSqlQuery* statement(Sql sql)
    {
        if (!db_.isOpen())
            return nullptr;
        auto it = statements_.find(sql.text());
        if (it != statements_.end() && it->second.sql == sql.text())
            return &it->second.query;
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.prepare(QString::fromUtf8(sql.text())))
            throwStatementError("cannot be prepared", q, sql.text());
        Statement& s = statements_[sql.text()];
        s.sql = sql.text();
        s.query = std::move(q);
        return &s.query;
    }

private:
    struct Statement
    {
        std::string sql;
        QSqlQuery query;
    };
    QString name_;
    quint64 generation_;
    QSqlDatabase db_;
    std::unordered_map<const char*, Statement> statements_;
};

QThreadStorage<ThreadConnection*>& connections()
{
    static QThreadStorage<ThreadConnection*> storage;
    return storage;
}

ThreadConnection& threadConnection()
{
    QString path;
    quint64 generation;
    {
        Target& t = target();
        QMutexLocker lock(&t.mutex);
        path = t.path;
        generation = t.generation;
    }
    auto& storage = connections();
    ThreadConnection* c = storage.hasLocalData() ? storage.localData() : nullptr;
    if (!c || c->generation() != generation) {
        storage.setLocalData(nullptr); // deletes the old connection before the new one opens
        c = new ThreadConnection(path, generation);
        storage.setLocalData(c);
    }
    return *c;
}

void setTarget(const QString& path)
{
    Target& t = target();
    QMutexLocker lock(&t.mutex);
    t.path = path;
    ++t.generation;
}

QString errorText(const QSqlQuery& q)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("cannot be read") : text;
}

// SQLite's code for a file whose pages are damaged or missing (SQLITE_CORRUPT).
bool isDamaged(const QSqlQuery& q)
{
    return q.lastError().nativeErrorCode() == QLatin1String("11");
}

QString damaged(const QString& what)
{
    return QStringLiteral("damaged database (%1)").arg(what);
}

// The columns the queries read, table by table.
const char* const kColumnChecks[] = {
    "SELECT id, name, description FROM entity LIMIT 0",
    "SELECT entity, subClassOf FROM subClassOf LIMIT 0",
    "SELECT entity, synonym FROM hasSynonym LIMIT 0",
    "SELECT entity, partOf FROM partOf LIMIT 0",
    "SELECT entity, fromBibliography FROM fromBibliography LIMIT 0",
    "SELECT entity, insertOn FROM insertOn LIMIT 0",
};

QString probe(const QSqlDatabase& db)
{
    // SQLite opens any file lazily: only reading it tells whether it is a database.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                               "('entity', 'subClassOf', 'hasSynonym', 'partOf', 'fromBibliography', 'insertOn')")) ||
        !q.next())
        return isDamaged(q) ? damaged(errorText(q)) : errorText(q);
    if (q.value(0).toInt() != 6)
        return QStringLiteral("not an ontology database (tables missing)");
    for (const char* check : kColumnChecks) {
        if (!q.exec(QString::fromLatin1(check)))
            return isDamaged(q) ? damaged(errorText(q))
                                : QStringLiteral("not an ontology database (%1)").arg(errorText(q));
    }
    // A damaged file (truncated, overwritten pages) would otherwise answer fewer rows without an error.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return damaged(errorText(q));
    QStringList problems;
    while (q.next() && problems.size() < 3)
        problems << q.value(0).toString();
    if (problems != QStringList{QStringLiteral("ok")})
        return damaged(problems.join(QStringLiteral("; ")));
    return QString();
}

// Empty when the file holds the ontology's tables and columns and is intact, else what is wrong with it.
QString probe(const QString& path)
{
    const QString name = uniqueConnectionName("ontobase-probe");
    QString problem;
    {
        QSqlDatabase db = openReadOnly(name, path);
        problem = db.isOpen() ? probe(db) : db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return problem;
}

} // namespace

void Database::open(const QString& path)
{
    if (!QFileInfo(path).isReadable()) {
        setTarget(QString());
        throw std::runtime_error("Ontobase: database cannot be read - " + path.toStdString());
    }
    const QString problem = probe(path);
    if (!problem.isEmpty()) {
        setTarget(QString());
        throw std::runtime_error("Ontobase: " + problem.toStdString() + " - " + path.toStdString());
    }
    setTarget(path);
}

void Database::close()
{
    setTarget(QString());
}

std::vector<QVariantList> Database::select(Sql sql, std::initializer_list<Binding> bindings, int columns)
{
    std::vector<QVariantList> rows;
    QSqlQuery* q = threadConnection().statement(sql);
    if (!q)
        return rows;
    for (const Binding& b : bindings)
        q->bindValue(QLatin1String(b.name), b.value);
    if (!q->exec())
        throwStatementError("failed", *q, sql.text());
    while (q->next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(q->value(c));
        rows.push_back(std::move(row));
    }
    // A step that fails part-way (a damaged page) ends next() like the last row does.
    const QSqlError error = q->lastError();
    q->finish();
    if (error.isValid())
        throw DatabaseError("Ontobase: statement failed - " + error.text().toStdString() + " - " + sql.text());
    return rows;
}

std::vector<std::string> Database::names(Sql sql, std::initializer_list<Binding> bindings)
{
    std::vector<std::string> out;
    for (const QVariantList& row : select(sql, bindings))
        out.push_back(row.front().toString().toStdString());
    return out;
}

std::vector<unsigned int> Database::ids(Sql sql, std::initializer_list<Binding> bindings)
{
    std::vector<unsigned int> out;
    for (const QVariantList& row : select(sql, bindings))
        out.push_back(row.front().toUInt());
    return out;
}

bool Database::any(Sql sql, std::initializer_list<Binding> bindings)
{
    return !select(sql, bindings).empty();
}

} // namespace ontobase
