% reg = loadRegression(file)
% A linear regression of body dimensions: the variables of `file` (any format `load` reads):
%   dataset         name of the survey the regression stands for (for example 'ANSUR')
%   predictorNames  cell array of the predictors' names, predictorUnits their units
%   responseNames   cell array of the predicted dimensions' names, responseUnits their units
%   coefficients    one row a response: the intercept, then one slope a predictor
%   residualSD      one standard deviation of the residual a response (optional)
%   note            free text (what the regression is, where it comes from)
% A response is intercept + sum(slope .* predictor values).
function reg = loadRegression(file)
  if ~isfile(file)
    error('regression file not found: %s', file);
  end
  try
    reg = load(file);
  catch err
    error('cannot read the regression file %s: %s', file, err.message);
  end
  needed = {'dataset', 'predictorNames', 'predictorUnits', 'responseNames', 'responseUnits', 'coefficients'};
  for i = 1:numel(needed)
    if ~isfield(reg, needed{i})
      error('the regression file %s has no variable %s', file, needed{i});
    end
  end
  if ~isequal(size(reg.coefficients), [numel(reg.responseNames), numel(reg.predictorNames) + 1])
    error('the coefficients of %s must have one row a response and one column a predictor plus one', file);
  end
  if ~isfield(reg, 'note')
    reg.note = '';
  end
end
