% values = keyValues(rows, key)
% For every row whose second field is `key`, the fields after the key (a cell array of cell arrays, in
% row order).
function values = keyValues(rows, key)
  values = {};
  for i = 1:numel(rows)
    if numel(rows{i}) >= 2 && strcmp(rows{i}{2}, key)
      values{end + 1} = rows{i}(3:end);
    end
  end
end
