% value = keyValue(rows, key, default)
% The third field of the first row whose second field is `key`; `default` when there is none.
function value = keyValue(rows, key, default)
  value = default;
  values = keyValues(rows, key);
  if ~isempty(values) && ~isempty(values{1})
    value = values{1}{1};
  end
end
