// Mutated ontology databases: init accepts the file or refuses it with a std::runtime_error; a refused file
// leaves no database open; on an accepted one every query answers or fails with a std::runtime_error
// (never a crash, an endless walk or another exception). The names queried are the database's own, plus
// one taken from the input, so mutated names and relations are walked too.
#include "FuzzDriver.h"

#include "ontobase/ontobase.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kClasses[] = {"Anatomical_entity", "Bone", "Landmark", "Skin", "Joint", "Synonym", "Bibliography"};

// Qt's SQL drivers are plug-ins found through the application.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ontobase_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

const QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The consistency checks and search report on standard error: thousands of reports are noise here.
class QuietStandardError
{
public:
    QuietStandardError() : m_saved(std::cerr.rdbuf(m_sink.rdbuf())) {}
    ~QuietStandardError() { std::cerr.rdbuf(m_saved); }

private:
    std::ostringstream m_sink;
    std::streambuf* m_saved;
};

// A refusal of one query must not hide the others.
void ask(const std::function<void()>& query)
{
    try {
        query();
    } catch (const std::runtime_error&) {
    }
}

void queryName(const std::string& name, const std::string& className)
{
    ask([&] { ontobase::getEntityId(name); });
    ask([&] { ontobase::getReferenceName(name); });
    ask([&] { ontobase::getReferenceNameNoThrow(name); });
    ask([&] { ontobase::isEntitySubClassOf(name, className); });
    ask([&] { ontobase::getSynonymList(name, false); });
    ask([&] { ontobase::getSynonymFromBibliography(name, className); });
    ask([&] { ontobase::getParentClassList(name); });
    ask([&] { ontobase::getPartOfSubClassList(name, className, true); });
    ask([&] { ontobase::getSubPartOfList(name, className, true); });
    ask([&] { ontobase::isEntityPartOf(name, className, true); });
    ask([&] { ontobase::getAllParents(name, className); });
    ask([&] { ontobase::getLandmarkBoneList(name); });
    ask([&] { ontobase::getInsertOnList(name, className); });
    ask([&] { ontobase::getEntityBibliographyList(name); });
    ask([&] { ontobase::getEntityDescription(name); });
}

void queryEverything(const std::string& foreignName)
{
    QuietStandardError quiet;
    ask([] { ontobase::checkBibliography(); });
    ask([] { ontobase::checkSynonym(); });
    ask([] { ontobase::checkSynonymUnicity(); });
    ask([] { ontobase::checkTreePartOf(); });
    for (const char* className : kClasses) {
        std::vector<std::string> members;
        ask([&] { members = ontobase::getSubClassOfList(className); });
        for (std::size_t i = 0; i < members.size() && i < 3; ++i)
            queryName(members[i], className);
        ask([&] { ontobase::search("a", className, true); });
        ask([&] { ontobase::getSubClassOfFromBibliographyList(className, foreignName); });
    }
    queryName(foreignName, "Bone");
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    const QString path = folder().filePath(QStringLiteral("ontobase.sqlite"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::logic_error("cannot write the database under test");
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        ontobase::init(folder().path().toStdString());
    } catch (const std::runtime_error&) {
        if (ontobase::exists("Femur") || ontobase::isBone("Femur"))
            throw std::logic_error("a refused database still answers");
        return 0;
    }
    const std::size_t tail = size < 24 ? size : 24;
    queryEverything(std::string(reinterpret_cast<const char*>(data) + size - tail, tail));
    return 0;
}
