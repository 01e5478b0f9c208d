-- Turns the by-name relations of a content file into id rows, keeping the file's order.
-- A name borne by several entity rows links every one of them, as the data says.
INSERT INTO subClassOf (entity, subClassOf)
  SELECT e.id, c.id FROM temp.member m
  JOIN entity e ON e.name = m.name JOIN entity c ON c.name = m.class ORDER BY m.rowid, e.id, c.id;
INSERT INTO hasSynonym (entity, synonym)
  SELECT r.id, s.id FROM temp.synonym x
  JOIN entity r ON r.name = x.reference JOIN entity s ON s.name = x.synonym ORDER BY x.rowid, r.id, s.id;
INSERT INTO partOf (entity, partOf)
  SELECT p.id, w.id FROM temp.part x
  JOIN entity p ON p.name = x.part JOIN entity w ON w.name = x.whole ORDER BY x.rowid, p.id, w.id;
INSERT INTO fromBibliography (entity, fromBibliography)
  SELECT e.id, b.id FROM temp.source x
  JOIN entity e ON e.name = x.name JOIN entity b ON b.name = x.bibliography ORDER BY x.rowid, e.id, b.id;
INSERT INTO insertOn (entity, insertOn)
  SELECT e.id, t.id FROM temp.insertion x
  JOIN entity e ON e.name = x.name JOIN entity t ON t.name = x.target ORDER BY x.rowid, e.id, t.id;
