% rows = readKeyRows(file)
% The rows of a comma-separated key file, each a cell array of its fields with the empty fields at its
% end dropped (many rows end in a run of commas). Blank lines are skipped; a file that cannot be read
% is an error.
function rows = readKeyRows(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('cannot read the input file %s', file);
  end
  rows = {};
  line = fgetl(fid);
  while ischar(line)
    line = regexprep(line, '[\r\n]+$', '');
    fields = strsplit(line, ',', 'CollapseDelimiters', false);
    last = find(~cellfun(@isempty, strtrim(fields)), 1, 'last');
    if ~isempty(last)
      rows{end + 1} = strtrim(fields(1:last));
    end
    line = fgetl(fid);
  end
  fclose(fid);
end
