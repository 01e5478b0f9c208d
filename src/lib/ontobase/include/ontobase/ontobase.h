#pragma once
// Queries over the anatomy ontology database ("ontobase.sqlite").
//
// Names are UTF-8 and compared exactly. Lookups that turn a name into an entity accept a
// synonym and then work on its reference entity; they throw std::runtime_error
// ("ontobase: unknown name ...", "ontobase: several entities named ...") when the name is
// absent or ambiguous. The boolean tests answer false for absent names instead. A statement
// the database cannot run throws std::runtime_error ("Ontobase: statement ...") from every
// function, the boolean tests and getReferenceNameNoThrow included: a broken database is never
// taken for an unknown name.
// Every thread gets its own read-only connection to the database that init opened, so the
// functions may be called from any thread.

#include "ontobase/OntobaseExport.h"

#include <string>
#include <vector>

namespace ontobase {

// Opens the database "ontobase.sqlite" of installDir, or of the application directory when
// installDir is empty. Throws when the file is missing, unreadable, not an ontology
// database (a table or column the queries read is missing) or damaged (SQLite's quick check);
// after a failure no database is open. Calling it again switches every thread
// to the new file.
ONTOBASE_EXPORT void init(const std::string& installDir);

// Names and synonyms
ONTOBASE_EXPORT bool exists(const std::string& name);
ONTOBASE_EXPORT unsigned int getEntityId(const std::string& name);
ONTOBASE_EXPORT std::string getReferenceName(const std::string& name);
ONTOBASE_EXPORT std::string getReferenceNameNoThrow(const std::string& name);
ONTOBASE_EXPORT bool isSynonym(const std::string& name);
ONTOBASE_EXPORT bool isSynonymOf(const std::string& name, const std::string& otherName);
// The reference name first (unless synonymsOnly), then the synonyms.
ONTOBASE_EXPORT std::vector<std::string> getSynonymList(const std::string& name, bool synonymsOnly);
ONTOBASE_EXPORT std::string getSynonymFromBibliography(const std::string& name, const std::string& bibliography);

// Classes (direct membership only)
ONTOBASE_EXPORT bool isEntitySubClassOf(const std::string& name, const std::string& className);
ONTOBASE_EXPORT bool isAnatomicalEntity(const std::string& name);
ONTOBASE_EXPORT bool isBone(const std::string& name);
ONTOBASE_EXPORT bool isLandmark(const std::string& name);
ONTOBASE_EXPORT bool isSkin(const std::string& name);
ONTOBASE_EXPORT std::vector<std::string> getSubClassOfList(const std::string& className);
// Replaces the content of list (cleared first, also when the class is unknown and it throws).
ONTOBASE_EXPORT void getSubClassOfList(const std::string& className, std::vector<std::string>& list);
ONTOBASE_EXPORT void getAnatomicalEntityList(std::vector<std::string>& list);
ONTOBASE_EXPORT void getJointList(std::vector<std::string>& list);
ONTOBASE_EXPORT void getLandmarkList(std::vector<std::string>& list);
ONTOBASE_EXPORT std::vector<std::string> getParentClassList(const std::string& name);

// Part-of and insertion
ONTOBASE_EXPORT std::vector<std::string> getPartOfList(const std::string& name);
// Wholes of the name that are members of the class; recursive walks up breadth first.
ONTOBASE_EXPORT std::vector<std::string> getPartOfSubClassList(const std::string& name, const std::string& className,
                                                               bool recursive);
// Parts of the name that are members of the class; recursive walks down breadth first.
ONTOBASE_EXPORT std::vector<std::string> getSubPartOfList(const std::string& name, const std::string& className,
                                                          bool recursive);
ONTOBASE_EXPORT bool isEntityPartOf(const std::string& name, const std::string& whole, bool recursive);
// The nearest whole of the class, then its nearest whole of the class, and so on.
ONTOBASE_EXPORT std::vector<std::string> getAllParents(const std::string& name, const std::string& className);
// The bone of a landmark, then the bone of which that bone is a part, and so on.
ONTOBASE_EXPORT std::vector<std::string> getLandmarkBoneList(const std::string& name);
// One list per insertion target: the target when it is of the class, then its wholes of the class.
ONTOBASE_EXPORT std::vector<std::vector<std::string>> getInsertOnList(const std::string& name,
                                                                      const std::string& className);

// Bibliographies and descriptions
ONTOBASE_EXPORT std::vector<std::string> getEntityBibliographyList(const std::string& name);
ONTOBASE_EXPORT bool isEntityFromBibliography(const std::string& name, const std::string& bibliography);
ONTOBASE_EXPORT std::vector<std::string> getSubClassOfFromBibliographyList(const std::string& className,
                                                                           const std::string& bibliography);
ONTOBASE_EXPORT std::string getEntityDescription(const std::string& name);

// Members of the class whose name (or, withSynonyms, one of whose synonyms) contains text,
// ignoring the case of A to Z. An empty text matches every member.
ONTOBASE_EXPORT std::vector<std::string> search(const std::string& text, const std::string& className,
                                                bool withSynonyms);

// Consistency checks: true when consistent; the findings go to standard error.
ONTOBASE_EXPORT bool checkBibliography();
ONTOBASE_EXPORT bool checkSynonym();
ONTOBASE_EXPORT bool checkSynonymUnicity();
ONTOBASE_EXPORT bool checkTreePartOf();

} // namespace ontobase
