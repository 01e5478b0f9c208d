#include "Database.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadStorage>

#include <QFileInfo>
#include <QUrl>

#include <stdexcept>
#include <unordered_map>

namespace ontobase {
namespace {

// The file every thread connects to. Bumping the generation makes each thread drop its
// connection and reconnect on its next statement.
struct Target {
    QMutex mutex;
    QString path;
    quint64 generation = 0;
};

Target& target()
{
    static Target t;
    return t;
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
class ThreadConnection {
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

    QSqlQuery* statement(const char* sql)
    {
        if (!db_.isOpen())
            return nullptr;
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            QSqlQuery q(db_);
            q.setForwardOnly(true);
            if (!q.prepare(QString::fromUtf8(sql)))
                return nullptr;
            it = statements_.emplace(sql, std::move(q)).first;
        }
        return &it->second;
    }

private:
    QString name_;
    quint64 generation_;
    QSqlDatabase db_;
    std::unordered_map<const char*, QSqlQuery> statements_;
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

// Empty when the file holds the ontology's tables, else what is wrong with it.
QString probe(const QString& path)
{
    const QString name = uniqueConnectionName("ontobase-probe");
    QString problem;
    {
        QSqlDatabase db = openReadOnly(name, path);
        if (!db.isOpen()) {
            problem = db.lastError().text();
        } else {
            // SQLite opens any file lazily: only reading it tells whether it is a database.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral(
                    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('entity', 'subClassOf', 'hasSynonym', 'partOf', 'fromBibliography', 'insertOn')"))
                || !q.next()) {
                problem = q.lastError().text();
                if (problem.trimmed().isEmpty())
                    problem = QStringLiteral("cannot be read");
            } else if (q.value(0).toInt() != 6) {
                problem = QStringLiteral("not an ontology database (tables missing)");
            }
        }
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

std::vector<QVariantList> Database::select(const char* sql, std::initializer_list<Binding> bindings, int columns)
{
    std::vector<QVariantList> rows;
    QSqlQuery* q = threadConnection().statement(sql);
    if (!q)
        return rows;
    for (const Binding& b : bindings)
        q->bindValue(QLatin1String(b.name), b.value);
    if (q->exec()) {
        while (q->next()) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.append(q->value(c));
            rows.push_back(std::move(row));
        }
    }
    q->finish();
    return rows;
}

std::vector<std::string> Database::names(const char* sql, std::initializer_list<Binding> bindings)
{
    std::vector<std::string> out;
    for (const QVariantList& row : select(sql, bindings))
        out.push_back(row.front().toString().toStdString());
    return out;
}

std::vector<unsigned int> Database::ids(const char* sql, std::initializer_list<Binding> bindings)
{
    std::vector<unsigned int> out;
    for (const QVariantList& row : select(sql, bindings))
        out.push_back(row.front().toUInt());
    return out;
}

bool Database::any(const char* sql, std::initializer_list<Binding> bindings)
{
    return !select(sql, bindings).empty();
}

} // namespace ontobase
