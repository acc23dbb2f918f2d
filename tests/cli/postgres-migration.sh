#!/usr/bin/env bash
# Envelopes in a real PostgreSQL database, as a migration moves them: rows out with COPY, sealed with qxenv
# --records, loaded back into a bytea column with \copy, read out again as hex, opened, compared with the rows.
# Then rows COPY's text format escapes (tabs, line breaks, backslashes, "\N" as text, bytes that are not UTF-8),
# in a SQL_ASCII database that holds any bytes, sealed and opened back through \copy both ways.
# The server is a throwaway cluster made by pg_virtualenv (which also runs as root, as CI does).
# Usage: postgres-migration.sh QXENV
set -euo pipefail
qxenv=$(realpath "$1")
if ! command -v pg_virtualenv >/dev/null; then
  echo "pg_virtualenv (Debian's postgresql-common) is not installed" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
cd "$work"
export QXENV=$qxenv
cat >escapes.sh <<'SH'
createdb -E SQL_ASCII -T template0 --locale=C bytes
export PGDATABASE=bytes
psql -q -v ON_ERROR_STOP=1 <<'SQL'
create table notes(id int primary key, body text);
insert into notes values
  (1, E'a\tb'), (2, E'line\nbreak\r\nand crlf'), (3, E'back\\slash, \\N and \\x41'), (4, E'\\N'), (5, null),
  (6, E'\xff\xfe caf\xe9'), (7, E'\b\f\x0b\x01 controls'), (8, '');
create table sealed_text(id int primary key, env text);
create table back(id int primary key, body text);
SQL
psql -Atc "copy (select id, body from notes order by id) to stdout" > rows.tsv
"$QXENV" seal --records --field 2 --data-format text --crc --default-key rows.tsv > sealed.tsv
psql -q -v ON_ERROR_STOP=1 -c "\copy sealed_text from sealed.tsv"
psql -q -v ON_ERROR_STOP=1 -c "create table sealed as select id, decode(env, 'hex') as env from sealed_text"
# The envelopes hold the rows' bytes themselves, escapes decoded.
psql -Atc "copy (select id, encode(convert_to(body, 'SQL_ASCII'), 'hex') from notes order by id) to stdout" \
  > rows-hex.tsv
psql -Atc "copy (select id, encode(env, 'hex') from sealed order by id) to stdout" |
  "$QXENV" open --records --field 2 --data-format hex --default-key | cmp rows-hex.tsv -
# Opened as text, they load back as the same rows, NULL as NULL and "\N" as text.
psql -Atc "copy (select id, encode(env, 'hex') from sealed order by id) to stdout" |
  "$QXENV" open --records --field 2 --data-format text --default-key > opened.tsv
cmp rows.tsv opened.tsv
psql -q -v ON_ERROR_STOP=1 -c "\copy back from opened.tsv"
test "$(psql -Atc "select count(*) from notes n join back b using (id) where n.body is not distinct from b.body")" \
  -eq 8
SH
pg_virtualenv bash -euo pipefail -c '
  psql -q -v ON_ERROR_STOP=1 <<SQL
create table notes(id int primary key, body text);
insert into notes values (1, '"'"'first note'"'"'), (2, '"'"'second, with a comma'"'"'), (3, null), (4, '"'"'ünïcödé'"'"');
create table sealed_text(id int primary key, env text);
SQL
  psql -Atc "copy (select id, body from notes order by id) to stdout" > rows.tsv
  "$QXENV" seal --records --field 2 --data-format text --crc --default-key rows.tsv > sealed.tsv
  psql -q -v ON_ERROR_STOP=1 -c "\copy sealed_text from sealed.tsv"
  psql -q -v ON_ERROR_STOP=1 -c "create table sealed as select id, decode(env, '"'"'hex'"'"') as env from sealed_text"
  psql -Atc "copy (select id, encode(env, '"'"'hex'"'"') from sealed order by id) to stdout" |
    "$QXENV" open --records --field 2 --data-format text --default-key > opened.tsv
  # bytea as psql prints it, with the \x prefix
  psql -At -F "	" -c "select id, env from sealed where env is not null order by id" |
    "$QXENV" open --records --field 2 --data-format text --default-key > opened-bytea.tsv
  cmp rows.tsv opened.tsv
  grep -v "\\\\N" rows.tsv | cmp - opened-bytea.tsv
  test "$(wc -l < rows.tsv)" -eq 4
  mkdir escapes && cd escapes && bash -euo pipefail ../escapes.sh
'
echo "postgres-migration: 4 rows sealed into bytea and opened back identical; 8 rows of escapes and other bytes too"
