% ChildScaling.m - target points that scale a body model from one age to another.
%
%   octave-cli --silent ChildScaling.m AGE TARGET_AGE SUMMARY_FILE INPUT_CP OUTPUT_CP [LIBRARY_PATH...]
%
% AGE, TARGET_AGE  ages in years, within the growth table (0 to 18 years).
% SUMMARY_FILE     file receiving the scaling applied, as key rows "Parameter,<key>,<value>" (Age,
%                  TargetAge, Stature_cm, TargetStature_cm, ScaleFactor); an empty name writes none.
% INPUT_CP         control points, whitespace-separated coordinates, one point a line.
% OUTPUT_CP        the target points, in the same order and format.
% LIBRARY_PATH     further arguments (library paths of older callers) are accepted and not used.
%
% The scale factor is the ratio of the median statures at the two ages, read from growthTable.csv
% beside this script (its header names the source). Every point is scaled by it about the point
% below the points' centroid at the lowest height, so a standing model keeps its feet on the ground.

1;

function table = readGrowthTable(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('ChildScaling: cannot read the growth table %s', file);
  end
  table = zeros(0, 2);
  line = fgetl(fid);
  while ischar(line)
    line = strtrim(line);
    if ~isempty(line) && line(1) ~= '#'
      table(end + 1, :) = str2double(strsplit(line, ','));
    end
    line = fgetl(fid);
  end
  fclose(fid);
  if isempty(table) || any(isnan(table(:))) || any(diff(table(:, 1)) <= 0)
    error('ChildScaling: the growth table %s is malformed', file);
  end
end

function writeAtomically(file, text)
  partial = [file, '.part'];
  fid = fopen(partial, 'w');
  if fid < 0
    error('ChildScaling: cannot write %s', file);
  end
  fputs(fid, text);
  fclose(fid);
  [ok, message] = movefile(partial, file, 'f');
  if ~ok
    error('ChildScaling: cannot write %s: %s', file, message);
  end
end

args = argv();
if numel(args) < 5
  error('ChildScaling: expected at least 5 arguments, got %d', numel(args));
end
age = str2double(args{1});
targetAge = str2double(args{2});
summaryFile = args{3};
inputFile = args{4};
outputFile = args{5};

table = readGrowthTable(fullfile(fileparts(mfilename('fullpath')), 'growthTable.csv'));
ages = [age, targetAge];
if any(isnan(ages)) || any(ages < table(1, 1) | ages > table(end, 1))
  error('ChildScaling: ages must be numbers from %g to %g years (got %s and %s)', table(1, 1), table(end, 1), ...
        args{1}, args{2});
end
statures = interp1(table(:, 1), table(:, 2), ages, 'linear');
scale = statures(2) / statures(1);

try
  points = load('-ascii', inputFile);
catch
  error('ChildScaling: cannot read the control points of %s', inputFile);
end
if isempty(points) || columns(points) ~= 3
  error('ChildScaling: %s must hold three coordinates a line', inputFile);
end
centre = [mean(points(:, 1:2), 1), min(points(:, 3))];
targets = (points - centre) * scale + centre;

writeAtomically(outputFile, sprintf('%.10g %.10g %.10g\n', targets'));
if ~isempty(summaryFile)
  writeAtomically(summaryFile, sprintf(['Parameter,Age,%g\nParameter,TargetAge,%g\nParameter,Stature_cm,%.6g\n', ...
                                        'Parameter,TargetStature_cm,%.6g\nParameter,ScaleFactor,%.10g\n'], ...
                                       age, targetAge, statures(1), statures(2), scale));
end
printf('ChildScaling: %d points scaled by %.6g (stature %.1f cm at %g years, %.1f cm at %g years)\n', ...
       rows(points), scale, statures(1), age, statures(2), targetAge);
