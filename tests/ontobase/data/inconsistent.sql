-- An ontology with one fault of each kind the consistency checks look for, and a part-of cycle:
--   Twin is the name of two entity rows;
--   the bibliography Book_X is also a Bone;
--   Nick is linked as a synonym but is a Landmark, not a Synonym;
--   Alias is a synonym of two entities; Lost is a Synonym linked to none;
--   Bone_a is part of two bones;
--   Ring_a -> Ring_b -> Ring_c -> Ring_a (part -> whole) closes a cycle.
INSERT INTO entity (name, description) VALUES
  ('Anatomical_entity', NULL), ('Bone', NULL), ('Landmark', NULL), ('Skin', NULL), ('Joint', NULL),
  ('Synonym', NULL), ('Bibliography', NULL), ('Region', NULL),
  ('Book_X', NULL),
  ('Twin', 'first'), ('Twin', 'second'),
  ('Ref_a', NULL), ('Ref_b', NULL),
  ('Nick', NULL), ('Alias', NULL), ('Lost', NULL),
  ('Bone_a', NULL), ('Bone_b', NULL), ('Bone_c', NULL),
  ('Ring_a', NULL), ('Ring_b', NULL), ('Ring_c', NULL), ('Ring_point', NULL);

INSERT INTO temp.member (name, class) VALUES
  ('Book_X', 'Bibliography'), ('Book_X', 'Bone'),
  ('Ref_a', 'Bone'), ('Ref_b', 'Bone'),
  ('Nick', 'Landmark'), ('Alias', 'Synonym'), ('Lost', 'Synonym'),
  ('Bone_a', 'Bone'), ('Bone_b', 'Bone'), ('Bone_c', 'Bone'),
  ('Ring_a', 'Region'), ('Ring_b', 'Region'), ('Ring_c', 'Region'), ('Ring_point', 'Landmark'),
  ('Ring_a', 'Bone'), ('Ring_b', 'Bone'), ('Ring_c', 'Bone');

INSERT INTO temp.synonym (reference, synonym) VALUES
  ('Ref_a', 'Nick'), ('Ref_a', 'Alias'), ('Ref_b', 'Alias');

INSERT INTO temp.part (part, whole) VALUES
  ('Bone_a', 'Bone_b'), ('Bone_a', 'Bone_c'),
  ('Ring_point', 'Ring_a'), ('Ring_a', 'Ring_b'), ('Ring_b', 'Ring_c'), ('Ring_c', 'Ring_a');

INSERT INTO temp.source (name, bibliography) VALUES
  ('Ref_a', 'Book_X');
