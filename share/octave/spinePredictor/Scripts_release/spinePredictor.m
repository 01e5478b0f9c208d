% spinePredictor.m - moves the spine landmarks of a model from one posture toward another.
%
%   octave-cli --silent spinePredictor.m LANDMARKS GRAVITY SOURCE TARGET VALUE LATFLEX_TL LATFLEX_C OUTPUT_DIR ALIGN
%
% LANDMARKS   text file of spine landmarks, one a line "name,x,y,z" (blank lines and lines starting with
%             "#" are skipped), ordered from the sacral end upward. Each landmark above the first is the
%             top of a joint seated on the landmark below it; the joint belongs to the region named by the
%             upper landmark's name: C (cervical), T (thoracic) or L (lumbar) followed by a digit
%             (C1..C7, T1..T12, L1..L5). A joint under any other name does not move.
% GRAVITY     text file holding the gravity vector (three numbers); read only when ALIGN is 1.
% SOURCE      posture of the landmarks, TARGET the posture to move toward, numbered from 1:
%             1 Standing erect, 2 Standing slouch, 3 Seating erect, 4 Supine, 5 Forward flexed,
%             6 Seating driving.
% VALUE       how far to go: 0 keeps the source posture, 1 reaches the target posture.
% LATFLEX_TL  lateral flexion in degrees, spread evenly over the thoracic and lumbar joints;
% LATFLEX_C   the same over the cervical joints. Positive values bend toward the lateral axis.
% OUTPUT_DIR  folder receiving "spineLandmarks_target.csv": the same rows with the moved positions.
% ALIGN       1: the vertical of the postures is opposite to gravity; 0: it is +z.
%
% Frame: vertical u (see ALIGN), forward f (the x axis made perpendicular to u), lateral l = u x f.
% Sagittal angles turn about l: positive angles are flexion (the upper body moves forward), negative
% ones extension (lordosis). A posture is the total sagittal angle of each region; going from SOURCE
% to TARGET changes each region by VALUE * (target angle - source angle), spread evenly over the
% region's joints. The joints are applied from the bottom up, each turning every landmark above it
% about its seat, so the distances between consecutive landmarks do not change.
%
% The regional angles below are round illustrative figures that give the postures their usual shapes
% (lordosis, kyphosis, flexion); they are not a published dataset.

1;

function rows = readLandmarks(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('spinePredictor: cannot read the landmark file %s', file);
  end
  rows = struct('name', {}, 'p', {});
  line = fgetl(fid);
  while ischar(line)
    line = strtrim(line);
    if ~isempty(line) && line(1) ~= '#'
      fields = strsplit(line, ',');
      values = str2double(fields(2:end));
      if numel(fields) ~= 4 || any(isnan(values))
        fclose(fid);
        error('spinePredictor: bad landmark row "%s" in %s (expected name,x,y,z)', line, file);
      end
      rows(end + 1) = struct('name', strtrim(fields{1}), 'p', values(:)');
    end
    line = fgetl(fid);
  end
  fclose(fid);
  if numel(rows) < 2
    error('spinePredictor: %s holds fewer than two landmarks', file);
  end
end

function r = regionOf(name)
  % 1 lumbar, 2 thoracic, 3 cervical, 0 none
  r = 0;
  if numel(name) >= 2 && any(name(2) == '0123456789')
    r = find(name(1) == 'LTC', 1);
    if isempty(r)
      r = 0;
    end
  end
end

function R = rotation(axis, degrees)
  a = axis(:) / norm(axis);
  t = degrees * pi / 180;
  K = [0, -a(3), a(2); a(3), 0, -a(1); -a(2), a(1), 0];
  R = cos(t) * eye(3) + sin(t) * K + (1 - cos(t)) * (a * a');
end

args = argv();
if numel(args) < 9
  error('spinePredictor: expected 9 arguments, got %d', numel(args));
end
landmarkFile = args{1};
gravityFile = args{2};
source = str2double(args{3});
target = str2double(args{4});
value = str2double(args{5});
latFlexTL = str2double(args{6});
latFlexC = str2double(args{7});
outputDir = args{8};
align = strcmp(args{9}, '1');

% Total sagittal angle (degrees) of the lumbar, thoracic and cervical regions of each posture.
postures = {'Standing erect', 'Standing slouch', 'Seating erect', 'Supine', 'Forward flexed', 'Seating driving'};
angles = [ -40, 35, -25;   % standing erect
           -25, 45, -30;   % standing slouch
           -20, 35, -20;   % seating erect
           -35, 30, -15;   % supine
            10, 50,  -5;   % forward flexed
            -5, 42, -28];  % seating driving

if any(isnan([source, target])) || any([source, target] ~= fix([source, target])) || ...
   any([source, target] < 1 | [source, target] > numel(postures))
  error('spinePredictor: postures must be numbers 1 to %d (got %s and %s)', numel(postures), args{3}, args{4});
end
if any(isnan([value, latFlexTL, latFlexC]))
  error('spinePredictor: the posture value and the lateral flexions must be numbers');
end
if ~isfolder(outputDir)
  error('spinePredictor: the output folder %s does not exist', outputDir);
end

u = [0; 0; 1];
if align
  g = dlmread(gravityFile);
  g = g(:);
  if numel(g) ~= 3 || norm(g) == 0
    error('spinePredictor: %s must hold a non-zero gravity vector of three numbers', gravityFile);
  end
  u = -g / norm(g);
end
f = [1; 0; 0] - u(1) * u;
if norm(f) < 1e-9
  f = [0; 1; 0] - u(2) * u;
end
f = f / norm(f);
l = cross(u, f);

rows = readLandmarks(landmarkFile);
n = numel(rows);
P = vertcat(rows.p);
region = arrayfun(@(r) regionOf(r.name), rows(2:end));

change = value * (angles(target, :) - angles(source, :));
counts = arrayfun(@(r) sum(region == r), 1:3);
for r = find(counts == 0 & change ~= 0)
  printf('spinePredictor: no joint in region %s, its change of %g degrees is not applied\n', 'LTC'(r), change(r));
end
lateral = [latFlexTL, latFlexTL, latFlexC];
lateralCounts = [counts(1) + counts(2), counts(1) + counts(2), counts(3)];

for k = 1:n - 1
  r = region(k);
  if r == 0
    continue;
  end
  R = rotation(cross(u, l), lateral(r) / lateralCounts(r)) * rotation(l, change(r) / counts(r));
  seat = P(k, :);
  P(k + 1:end, :) = (P(k + 1:end, :) - seat) * R' + seat;
end

% Written beside its final name, then renamed: a reader never sees half a file.
output = fullfile(outputDir, 'spineLandmarks_target.csv');
partial = [output, '.part'];
fid = fopen(partial, 'w');
if fid < 0
  error('spinePredictor: cannot write %s', output);
end
for k = 1:n
  fprintf(fid, '%s,%.10g,%.10g,%.10g\n', rows(k).name, P(k, 1), P(k, 2), P(k, 3));
end
fclose(fid);
[ok, message] = movefile(partial, output, 'f');
if ~ok
  error('spinePredictor: cannot write %s: %s', output, message);
end
printf('spinePredictor: %d landmarks moved from "%s" toward "%s" (%g) into %s\n', n, postures{source}, ...
       postures{target}, value, output);
