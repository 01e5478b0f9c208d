% make_regressions.m - writes the two illustrative regression files of this folder.
%
%   octave-cli --silent make_regressions.m
%
% The coefficients are round figures chosen by hand so that the predictions are easy to check and of
% a plausible size for an adult; they are NOT fitted to any survey and must not be used as data.
% illustrativeRegression.mat predicts a few dimensions of the survey's own list; its sibling
% illustrativeRegression_korpo.mat predicts the dimensions of the sample project's anthropometric
% model from the same predictors (the second stage of a prediction uses it).

dataset = 'ANSUR';
predictorNames = {'STATURE', 'WEIGHT'};
predictorUnits = {'mm', 'kg'};
note = ['Illustrative regression: hand-chosen coefficients for tests and demonstrations, ', ...
        'not fitted to any survey.'];

responseNames = {'SITTING_HEIGHT', 'CHEST_CIRCUMFERENCE', 'WAIST_CIRCUMFERENCE'};
responseUnits = {'mm', 'mm', 'mm'};
coefficients = [ 60, 0.48, 0.3;
                420, 0.05, 5.2;
                150, 0.10, 7.0];
residualSD = [30; 40; 50];
save('-text', 'illustrativeRegression.mat', 'dataset', 'predictorNames', 'predictorUnits', 'responseNames', ...
     'responseUnits', 'coefficients', 'residualSD', 'note');

responseNames = {'Trunk_length', 'Waist_circumference'};
responseUnits = {'mm', 'mm'};
coefficients = [ 20, 0.34, 0.2;
                150, 0.10, 7.0];
residualSD = [25; 50];
save('-text', 'illustrativeRegression_korpo.mat', 'dataset', 'predictorNames', 'predictorUnits', ...
     'responseNames', 'responseUnits', 'coefficients', 'residualSD', 'note');
