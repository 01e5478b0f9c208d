#pragma once
// Internal: the database file that init chose, and one connection to it per thread.

#include <QString>
#include <QVariant>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace ontobase {

// The database itself failed (a statement that cannot be prepared or run): never an answer about a name.
class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text of a statement. Only a string literal (a char array) makes one, never a run-time pointer, so the
// text's address is a stable key for the statement prepared from it; the text is compared as well, so a
// reused address can never pick another statement.
class Sql
{
public:
    template <std::size_t N>
    constexpr Sql(const char (&text)[N]) : text_(text)
    {
    }
    constexpr const char* text() const { return text_; }

private:
    const char* text_;
};

// A named parameter and the caller value bound to it; caller text never enters SQL text.
struct Binding
{
    const char* name;
    QVariant value;
};

class Database
{
public:
    // Checks that path is a readable ontology database and makes it the one every thread
    // uses; throws std::runtime_error otherwise and then leaves no database open.
    static void open(const QString& path);
    // No database: every thread drops its connection, statements yield no rows.
    static void close();

    // Runs a statement on this thread's connection and returns the rows, each holding the
    // first `columns` values. Without a database (closed) there are no rows; a statement that
    // cannot be prepared or run throws DatabaseError with the SQL and the driver's text.
    // Statements are prepared once per thread and connection.
    static std::vector<QVariantList> select(Sql sql, std::initializer_list<Binding> bindings, int columns = 1);

    // Column 0 of select, as names or ids.
    static std::vector<std::string> names(Sql sql, std::initializer_list<Binding> bindings);
    static std::vector<unsigned int> ids(Sql sql, std::initializer_list<Binding> bindings);
    static bool any(Sql sql, std::initializer_list<Binding> bindings);
};

inline QVariant text(const std::string& s)
{
    return QString::fromStdString(s);
}
inline QVariant id(unsigned int i)
{
    return QVariant(i);
}

} // namespace ontobase
