% symmetricControlPoints.m - targets that make a set of control points symmetric about the plane y = 0.
%
%   octave-cli --silent symmetricControlPoints.m SET INPUT_CP OUTPUT_CP
%
% SET        name of the control-point set (reported only).
% INPUT_CP   control points, whitespace-separated coordinates, one point a line.
% OUTPUT_CP  the target points, in the same order and format.
%
% Each point is paired with the point nearest to its mirror image (itself for a point on the plane);
% its target is the mean of the point and its partner's mirror image. A set that is already symmetric
% keeps its positions; kriging toward these targets removes the model's left-right asymmetry.

args = argv();
if numel(args) < 3
  error('symmetricControlPoints: expected 3 arguments, got %d', numel(args));
end
try
  points = load('-ascii', args{2});
catch
  error('symmetricControlPoints: cannot read the control points of %s', args{2});
end
if isempty(points) || columns(points) ~= 3
  error('symmetricControlPoints: %s must hold three coordinates a line', args{2});
end
mirror = points .* [1, -1, 1];
targets = zeros(size(points));
for i = 1:rows(points)
  [~, partner] = min(sum((points - mirror(i, :)) .^ 2, 2));
  targets(i, :) = (points(i, :) + mirror(partner, :)) / 2;
end
partial = [args{3}, '.part'];
fid = fopen(partial, 'w');
if fid < 0
  error('symmetricControlPoints: cannot write %s', args{3});
end
fprintf(fid, '%.10g %.10g %.10g\n', targets');
fclose(fid);
[ok, message] = movefile(partial, args{3}, 'f');
if ~ok
  error('symmetricControlPoints: cannot write %s: %s', args{3}, message);
end
printf('symmetricControlPoints: %d targets of set %s written to %s\n', rows(points), args{1}, args{3});
