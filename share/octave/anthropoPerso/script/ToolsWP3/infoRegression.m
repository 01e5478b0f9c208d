% infoRegression.m - lists what a regression file predicts and from what.
%
%   octave-cli --silent infoRegression.m REGRESSION_FILE OUTPUT_CSV
%
% Writes OUTPUT_CSV, one row a line:
%   Parameter,AnthropometricDataset,<dataset>
%   Predictor,<name>,<unit>          one a predictor, in the regression's order
%   Response,<name>,<unit>           one a predicted dimension
% The regression file holds the variables that loadRegression.m (beside this script) describes.

args = argv();
if numel(args) < 2
  error('infoRegression: expected 2 arguments, got %d', numel(args));
end
reg = loadRegression(args{1});
text = sprintf('Parameter,AnthropometricDataset,%s\n', reg.dataset);
for i = 1:numel(reg.predictorNames)
  text = [text, sprintf('Predictor,%s,%s\n', reg.predictorNames{i}, reg.predictorUnits{i})];
end
for i = 1:numel(reg.responseNames)
  text = [text, sprintf('Response,%s,%s\n', reg.responseNames{i}, reg.responseUnits{i})];
end
writeAtomically(args{2}, text);
printf('infoRegression: %d predictors, %d responses (%s)\n', numel(reg.predictorNames), ...
       numel(reg.responseNames), reg.dataset);
if ~isempty(reg.note)
  printf('infoRegression: %s\n', reg.note);
end
