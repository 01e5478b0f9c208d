% writeAtomically(file, text)
% Writes `text` beside `file` and renames it over `file`, so that a reader never sees half a file.
function writeAtomically(file, text)
  partial = [file, '.part'];
  fid = fopen(partial, 'w');
  if fid < 0
    error('cannot write %s', file);
  end
  fputs(fid, text);
  fclose(fid);
  [ok, message] = movefile(partial, file, 'f');
  if ~ok
    error('cannot write %s: %s', file, message);
  end
end
