-- A small, consistent ontology whose every row a test can name.
-- Part-of (part -> whole):
--   Femur_head -> Femur -> Skeleton -> Body      Femur -> Thigh -> Body   (joins again at Body)
--   Knee_point -> Tibia -> Skeleton              Knee -> Thigh            Skin_of_thigh -> Thigh
INSERT INTO entity (name, description) VALUES
  ('Anatomical_entity', 'Class of material parts'),
  ('Bone', NULL),
  ('Landmark', NULL),
  ('Skin', NULL),
  ('Joint', NULL),
  ('Synonym', NULL),
  ('Bibliography', NULL),
  ('Region', NULL),
  ('Empty_class', 'A class without members'),
  ('Book_A', NULL),
  ('Book_B', NULL),
  ('Body', 'The whole body'),
  ('Thigh', NULL),
  ('Skeleton', NULL),
  ('Femur', 'Thigh bone'),
  ('Tibia', NULL),
  ('Femur_head', NULL),
  ('Knee_point', NULL),
  ('Knee', ''),
  ('Skin_of_thigh', NULL),
  ('Quadriceps', NULL),
  ('Thigh_bone', NULL),
  ('Os_femoris', NULL),
  ('Shin_bone', NULL),
  ('Caput_femoris', NULL);

INSERT INTO temp.member (name, class) VALUES
  ('Book_A', 'Bibliography'), ('Book_B', 'Bibliography'),
  ('Body', 'Region'), ('Thigh', 'Region'),
  ('Skeleton', 'Bone'), ('Skeleton', 'Anatomical_entity'),
  ('Femur', 'Bone'), ('Femur', 'Anatomical_entity'),
  ('Tibia', 'Bone'), ('Tibia', 'Anatomical_entity'),
  ('Femur_head', 'Landmark'), ('Knee_point', 'Landmark'),
  ('Knee', 'Joint'),
  ('Skin_of_thigh', 'Skin'), ('Skin_of_thigh', 'Anatomical_entity'),
  ('Quadriceps', 'Anatomical_entity'),
  ('Thigh_bone', 'Synonym'), ('Os_femoris', 'Synonym'), ('Shin_bone', 'Synonym'), ('Caput_femoris', 'Synonym');

INSERT INTO temp.part (part, whole) VALUES
  ('Thigh', 'Body'),
  ('Skeleton', 'Body'),
  ('Femur', 'Skeleton'), ('Femur', 'Thigh'),
  ('Tibia', 'Skeleton'),
  ('Femur_head', 'Femur'), ('Knee_point', 'Tibia'),
  ('Knee', 'Thigh'), ('Skin_of_thigh', 'Thigh');

INSERT INTO temp.synonym (reference, synonym) VALUES
  ('Femur', 'Thigh_bone'), ('Femur', 'Os_femoris'), ('Tibia', 'Shin_bone'), ('Femur_head', 'Caput_femoris');

INSERT INTO temp.source (name, bibliography) VALUES
  ('Femur', 'Book_A'), ('Os_femoris', 'Book_B'), ('Shin_bone', 'Book_A'), ('Knee', 'Book_B'), ('Knee', 'Book_A');

INSERT INTO temp.insertion (name, target) VALUES
  ('Quadriceps', 'Tibia'), ('Quadriceps', 'Femur_head'), ('Quadriceps', 'Body');
