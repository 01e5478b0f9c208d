% launchPersoAnthropoFromWP3.m - predicts body dimensions with a linear regression.
%
%   octave-cli --silent launchPersoAnthropoFromWP3.m INPUT_CSV SCRIPT_DIR
%
% SCRIPT_DIR is the folder of the prediction scripts (its ToolsWP3 folder holds the helpers).
% INPUT_CSV holds key rows "<kind>,<key>,<value>[,...]" (empty fields at a row's end are ignored):
%   AnthropometricDataset      the survey the user chose; a regression of another survey is refused
%   RegressionMatFilename      the regression file (loadRegression.m); a relative name is taken from
%                              the folder of INPUT_CSV
%   Predictor                  one row a predictor given; together they must be the regression's own
%   SampleDir                  output folder (default: the folder of INPUT_CSV)
%   SampleOutputType           MeanOnly (the only kind this script computes)
%   SampleInputType            FixedPredictor (the predictor values are given; the default)
%   SampleOutputPDFType        reported only: a mean prediction draws no sample
%   SampleMeanOnlyXMLFilename  optional: target file (".mtt") written in SampleDir with the first
%                              subject's predicted dimensions as absolute body-dimension targets
%   SampleInputValues          one row a subject: "<name>,<value>" pairs, one a predictor
%   useLandmarks, genLandmarks reported only: a linear regression of dimensions uses no landmark
% Other rows are ignored. Writes "<regression name>_prediction.csv" in SampleDir: a header
% "Subject,<dimension>..." and one row a subject with its predicted dimensions.

args = argv();
if numel(args) < 2
  error('launchPersoAnthropoFromWP3: expected 2 arguments, got %d', numel(args));
end
inputFile = args{1};
addpath(fullfile(args{2}, 'ToolsWP3'));

keyRows = readKeyRows(inputFile);
inputDir = fileparts(make_absolute_filename(inputFile));

regressionFile = keyValue(keyRows, 'RegressionMatFilename', '');
if isempty(regressionFile)
  error('launchPersoAnthropoFromWP3: %s names no regression file (RegressionMatFilename)', inputFile);
end
if ~is_absolute_filename(regressionFile)
  regressionFile = fullfile(inputDir, regressionFile);
end
reg = loadRegression(regressionFile);
[~, regressionName] = fileparts(regressionFile);

dataset = keyValue(keyRows, 'AnthropometricDataset', reg.dataset);
if ~strcmp(dataset, reg.dataset)
  error('launchPersoAnthropoFromWP3: the regression %s is for %s, not %s', regressionFile, reg.dataset, dataset);
end

predictors = cellfun(@(v) v{1}, keyValues(keyRows, 'Predictor'), 'UniformOutput', false);
if ~isempty(predictors) && ~isequal(sort(predictors), sort(reg.predictorNames))
  error('launchPersoAnthropoFromWP3: the predictors given (%s) are not those of the regression (%s)', ...
        strjoin(predictors, ' '), strjoin(reg.predictorNames, ' '));
end

outputType = keyValue(keyRows, 'SampleOutputType', 'MeanOnly');
if ~strcmp(outputType, 'MeanOnly')
  error('launchPersoAnthropoFromWP3: SampleOutputType %s is not computed, only MeanOnly', outputType);
end
inputType = keyValue(keyRows, 'SampleInputType', 'FixedPredictor');
if ~strcmp(inputType, 'FixedPredictor')
  error('launchPersoAnthropoFromWP3: SampleInputType %s is not computed, only FixedPredictor', inputType);
end
printf('launchPersoAnthropoFromWP3: mean prediction (the %s distribution draws no sample)\n', ...
       keyValue(keyRows, 'SampleOutputPDFType', 'Normal'));
if strcmp(keyValue(keyRows, 'useLandmarks', 'false'), 'true')
  printf('launchPersoAnthropoFromWP3: the landmarks are not used by a linear regression of dimensions\n');
end

subjects = keyValues(keyRows, 'SampleInputValues');
if isempty(subjects)
  error('launchPersoAnthropoFromWP3: %s gives no subject (SampleInputValues)', inputFile);
end
X = zeros(numel(subjects), numel(reg.predictorNames));
for s = 1:numel(subjects)
  pairs = subjects{s};
  if mod(numel(pairs), 2) ~= 0
    error('launchPersoAnthropoFromWP3: subject %d: the input values must be name,value pairs', s);
  end
  for p = 1:numel(reg.predictorNames)
    at = find(strcmp(pairs(1:2:end), reg.predictorNames{p}), 1);
    value = NaN;
    if ~isempty(at)
      value = str2double(pairs{2 * at});
    end
    if isnan(value)
      error('launchPersoAnthropoFromWP3: subject %d has no value for the predictor %s', s, reg.predictorNames{p});
    end
    X(s, p) = value;
  end
end
Y = [ones(rows(X), 1), X] * reg.coefficients';

sampleDir = keyValue(keyRows, 'SampleDir', inputDir);
if ~isfolder(sampleDir)
  error('launchPersoAnthropoFromWP3: the sample folder %s does not exist', sampleDir);
end
text = sprintf('Subject%s\n', sprintf(',%s', reg.responseNames{:}));
for s = 1:rows(Y)
  text = [text, sprintf('%d%s\n', s, sprintf(',%.10g', Y(s, :)))];
end
predictionFile = fullfile(sampleDir, [regressionName, '_prediction.csv']);
writeAtomically(predictionFile, text);
printf('launchPersoAnthropoFromWP3: %d subjects predicted into %s\n', rows(Y), predictionFile);

targetName = keyValue(keyRows, 'SampleMeanOnlyXMLFilename', '');
if ~isempty(targetName)
  xml = sprintf('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE targets SYSTEM "target.dtd">\n<targets>\n');
  for d = 1:numel(reg.responseNames)
    xml = [xml, sprintf('    <anthropoDimension name="%s" unit="%s" absolute="%.10g"/>\n', ...
                        reg.responseNames{d}, reg.responseUnits{d}, Y(1, d))];
  end
  xml = [xml, sprintf('</targets>\n')];
  targetFile = fullfile(sampleDir, targetName);
  writeAtomically(targetFile, xml);
  printf('launchPersoAnthropoFromWP3: targets of subject 1 written to %s\n', targetFile);
end
