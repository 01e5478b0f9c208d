-- Anatomy ontology: every name is an entity row; classes, synonyms, bibliographies and the
-- relations between entities are links between entity ids.
-- Names are not unique on purpose: the library reports a duplicated name as an error
-- instead of the database refusing it, so a hand-edited file can still be inspected.
CREATE TABLE entity (
  id          INTEGER PRIMARY KEY,
  name        TEXT NOT NULL,
  description TEXT
);
CREATE TABLE subClassOf (
  entity     INTEGER NOT NULL REFERENCES entity(id),
  subClassOf INTEGER NOT NULL REFERENCES entity(id)
);
CREATE TABLE hasSynonym (
  entity  INTEGER NOT NULL REFERENCES entity(id),
  synonym INTEGER NOT NULL REFERENCES entity(id)
);
CREATE TABLE partOf (
  entity INTEGER NOT NULL REFERENCES entity(id),
  partOf INTEGER NOT NULL REFERENCES entity(id)
);
CREATE TABLE fromBibliography (
  entity           INTEGER NOT NULL REFERENCES entity(id),
  fromBibliography INTEGER NOT NULL REFERENCES entity(id)
);
CREATE TABLE insertOn (
  entity   INTEGER NOT NULL REFERENCES entity(id),
  insertOn INTEGER NOT NULL REFERENCES entity(id)
);

-- Every query looks names up, and walks relations in both directions.
CREATE INDEX entity_name ON entity(name);
CREATE INDEX subClassOf_entity ON subClassOf(entity);
CREATE INDEX subClassOf_class ON subClassOf(subClassOf);
CREATE INDEX hasSynonym_entity ON hasSynonym(entity);
CREATE INDEX hasSynonym_synonym ON hasSynonym(synonym);
CREATE INDEX partOf_entity ON partOf(entity);
CREATE INDEX partOf_whole ON partOf(partOf);
CREATE INDEX fromBibliography_entity ON fromBibliography(entity);
CREATE INDEX fromBibliography_bibliography ON fromBibliography(fromBibliography);
CREATE INDEX insertOn_entity ON insertOn(entity);

-- Content files fill these by name; the build turns them into id rows (see relations.sql).
CREATE TEMP TABLE member (name TEXT NOT NULL, class TEXT NOT NULL);
CREATE TEMP TABLE synonym (reference TEXT NOT NULL, synonym TEXT NOT NULL);
CREATE TEMP TABLE part (part TEXT NOT NULL, whole TEXT NOT NULL);
CREATE TEMP TABLE source (name TEXT NOT NULL, bibliography TEXT NOT NULL);
CREATE TEMP TABLE insertion (name TEXT NOT NULL, target TEXT NOT NULL);
