#pragma once
// Internal: the database file that init chose, and one connection to it per thread.

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <string>
#include <vector>

namespace ontobase {

// A named parameter and the caller value bound to it; caller text never enters SQL text.
struct Binding {
    const char* name;
    QVariant value;
};

class Database {
public:
    // Checks that path is a readable ontology database and makes it the one every thread
    // uses; throws std::runtime_error otherwise and then leaves no database open.
    static void open(const QString& path);
    // No database: every thread drops its connection, statements yield no rows.
    static void close();

    // Runs a statement on this thread's connection and returns the rows, each holding the
    // first `columns` values. A statement that cannot run (no database) yields no rows.
    // Statements are prepared once per thread and connection, keyed by their text's address,
    // so sql must be a string literal.
    static std::vector<QVariantList> select(const char* sql, std::initializer_list<Binding> bindings,
                                            int columns = 1);

    // Column 0 of select, as names or ids.
    static std::vector<std::string> names(const char* sql, std::initializer_list<Binding> bindings);
    static std::vector<unsigned int> ids(const char* sql, std::initializer_list<Binding> bindings);
    static bool any(const char* sql, std::initializer_list<Binding> bindings);
};

inline QVariant text(const std::string& s) { return QString::fromStdString(s); }
inline QVariant id(unsigned int i) { return QVariant(i); }

} // namespace ontobase
