#!/usr/bin/python3
"""Builds an ontology database file from SQL text files, run in the order given.

usage: make_database.py OUTPUT.sqlite FILE.sql...

Every name used by a relation must be an entity row: a relation naming an unknown entity is a
typing error in the content, and it fails the build instead of being dropped silently.
The output is written to a temporary file and renamed, so a failed build leaves no file behind.
"""
import os
import sqlite3
import sys


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    output, sources = argv[1], argv[2:]
    tmp = output + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    con = sqlite3.connect(tmp)
    try:
        for path in sources:
            with open(path, encoding="utf-8") as f:
                con.executescript(f.read())
        unknown = con.execute(
            "SELECT n FROM (SELECT name AS n FROM temp.member UNION ALL SELECT class FROM temp.member"
            " UNION ALL SELECT reference FROM temp.synonym UNION ALL SELECT synonym FROM temp.synonym"
            " UNION ALL SELECT part FROM temp.part UNION ALL SELECT whole FROM temp.part"
            " UNION ALL SELECT name FROM temp.source UNION ALL SELECT bibliography FROM temp.source"
            " UNION ALL SELECT name FROM temp.insertion UNION ALL SELECT target FROM temp.insertion)"
            " WHERE n NOT IN (SELECT name FROM entity)").fetchall()
        if unknown:
            raise ValueError("relations name unknown entities: " +
                             ", ".join(sorted({u[0] for u in unknown})))
        con.commit()
    except Exception as e:
        con.close()
        os.remove(tmp)
        sys.stderr.write("make_database: %s: %s\n" % (output, e))
        return 1
    con.close()
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
