#!/usr/bin/env bash
# The extension against a real PostgreSQL server, as a database user meets it: a throwaway cluster run from a
# scratch copy of the server's tree with the extension installed into it (scratch-cluster.sh), nothing written
# into the system's folders.
#
# pg_regress runs test/sql/*.sql against test/expected/*.out, with envelopes made by the qxenv tool loaded as
# fixtures; this script checks what SQL and the tools make of each other's bytes (qxenv opening what qx_seal
# wrote, the age tool decrypting what qx_to_age wrote) and that the module exports only its entry points.
#
# Usage: run-tests.sh BUILD_DIR QXENV PG_BINDIR PKGLIBDIR EXTENSIONDIR
set -euo pipefail
build=$(realpath "$1")
qxenv=$(realpath "$2")
pg_bindir=$3
install_libdir=$4
install_extdir=$5
here=$(cd "$(dirname "$0")" && pwd)

pg_config=$pg_bindir/pg_config
[[ -x $pg_config ]] || pg_config=pg_config
pg_regress=$("$pg_config" --pgxs)
pg_regress=$(dirname "$pg_regress")/../test/regress/pg_regress
for tool in "$pg_bindir/postgres" "$pg_bindir/initdb" "$pg_bindir/pg_ctl" "$pg_bindir/psql" "$pg_regress"; do
  if [[ ! -x $tool ]]; then
    echo "skipped: $tool is missing" >&2
    exit 77
  fi
done
for tool in age age-keygen python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 77; }
done

work=$(mktemp -d /tmp/qxpg-test.XXXXXX)
trap 'scratch_cluster_stop; rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR
source "$here/scratch-cluster.sh"
scratch_cluster_start "$work" "$build" "$pg_bindir" "$install_libdir" "$install_extdir"

# The module exports its entry points and nothing else (no symbol of the static libraries linked into it).
exports=$(nm -D --defined-only "$scratch_module" | awk '{print $3}' |
  grep -Ev '^(Pg_magic_func|_PG_init|pg_finfo_qx_[a-z_]+|qx_[a-z_]+)$' || true)
if [[ -n $exports ]]; then
  echo "qxenvelope.so exports more than its entry points:" >&2
  echo "$exports" >&2
  exit 1
fi

psql() { "$pg_bindir/psql" -X -q -v ON_ERROR_STOP=1 "$@"; }

# Fixtures: envelopes qxenv makes from known data, under every kind of key, each combination of checksum and
# compression. The server reads them with COPY, so they are made readable to it.
fixtures=$work/fixtures
mkdir -p "$fixtures"
python3 - "$fixtures" <<'PY'
import os, sys
out = sys.argv[1]
data = [
    b"",
    b"a record worth keeping",
    "ünïcödé, 日本語 and € signs".encode(),
    bytes(range(256)),                       # every byte value, zero bytes included
    b"seven!!",                              # one short of a block
    b"eight!!!",                             # exactly a block
    (b"a compressible line of text\n" * 300),
    bytes((i * 7919 + 13) % 251 for i in range(51200)),  # the longest data an envelope holds
]
with open(os.path.join(out, "data.tsv"), "w") as f:
    for i, d in enumerate(data, 1):
        f.write(f"{i}\t{d.hex()}\n")
keys = {
    "text": b"correct horse battery staple",
    "utf8": "clé ünïcode".encode(),
    "longest": b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRST",
}
assert len(keys["longest"]) == 56
for name, key in keys.items():
    with open(os.path.join(out, f"key-{name}"), "wb") as f:
        f.write(key + b"\n")
    with open(os.path.join(out, f"key-{name}.hex"), "w") as f:
        f.write(key.hex())
PY
: >"$fixtures/envelopes.tsv"
for key in text utf8 longest default empty unkeyed; do
  case $key in
    default) key_option=(--default-key) ;;
    empty) key_option=(--empty-key) ;;
    unkeyed) key_option=(--unkeyed) ;;
    *) key_option=(--key-file "$fixtures/key-$key") ;;
  esac
  for crc in f t; do
    for compress in f t; do
      options=()
      [[ $crc == t ]] && options+=(--crc)
      [[ $compress == t ]] && options+=(--compress)
      "$qxenv" seal --records --field 2 --data-format hex --format hex -q "${key_option[@]}" "${options[@]}" \
        "$fixtures/data.tsv" | awk -v k="$key" -v c="$crc" -v z="$compress" -F '\t' \
        '{print k "\t" c "\t" z "\t" $1 "\t" $2}' >>"$fixtures/envelopes.tsv"
    done
  done
done
chmod -R a+rX "$fixtures"
export QXPG_FIXTURES=$fixtures

# The regression tests.
# Results are kept in the build tree, for a look after a failure.
results=$build/postgres/regress
rm -rf "$results"
mkdir -p "$results"
psql -d postgres -c "create database qxregress"
tests=(setup open_seal failures keys parallel memory)
if ! "$pg_regress" --use-existing --host="$PGHOST" --port=5432 --user=postgres --bindir="$pg_bindir" \
  --inputdir="$here" --outputdir="$results" --dbname=qxregress "${tests[@]}"; then
  cat "$results/regression.diffs" >&2 || true
  exit 1
fi
export PGDATABASE=qxregress

# qxenv opens what qx_seal wrote, under each kind of key (qx_seal's bytes are also compared with qxenv's in SQL).
for key in text default empty unkeyed; do
  case $key in
    default) key_option=(--default-key) sql_key="qx_default_key()" ;;
    empty) key_option=(--empty-key) sql_key="''" ;;
    unkeyed) key_option=(--unkeyed) sql_key="qx_unkeyed()" ;;
    *) key_option=(--key-file "$fixtures/key-$key") sql_key="convert_from(decode('$(cat "$fixtures/key-$key.hex")', 'hex'), 'UTF8')" ;;
  esac
  psql -At -c "copy (select id, encode(data, 'hex'), encode(qx_seal(data, $sql_key, id % 2 = 0, id % 3 = 0), 'hex')
                     from qx_data order by id) to stdout" >"$work/sealed-$key.tsv"
  cut -f1,2 "$work/sealed-$key.tsv" >"$work/expected-$key.tsv"
  cut -f1,3 "$work/sealed-$key.tsv" |
    "$qxenv" open --records --field 2 --data-format hex -q "${key_option[@]}" | cmp - "$work/expected-$key.tsv"
done

# The key hygiene of the README: a key given at connection time (spaces escaped) or passed once from a psql
# variable into a setting opens the rows, and is not in the statement texts the server shows.
key_text=$(head -n 1 "$fixtures/key-text")
count="select count(*) from qx_fixtures f join qx_data d using (id)
       where f.key_name = 'text' and qx_open(f.env, current_setting('qx.key')) = d.data"
[[ $(PGOPTIONS="-c qx.key=${key_text// /\\ }" psql -At -c "$count") == 32 ]]
[[ $(psql -At -v key="$key_text" <<SQL
SELECT set_config('qx.key', :'key', false) \g /dev/null
SELECT 1 \g /dev/null
$count;
SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%' || current_setting('qx.key') || '%';
SQL
) == $'32\n0' ]]

# The age tool decrypts what qx_to_age and qx_to_age_armor wrote, for each of two recipients.
age-keygen -o "$work/alice.txt" 2>/dev/null
age-keygen -o "$work/bob.txt" 2>/dev/null
alice=$(age-keygen -y "$work/alice.txt")
bob=$(age-keygen -y "$work/bob.txt")
key_text=$(cat "$fixtures/key-text.hex")
mkdir -p "$work/age"
b64() { printf '%s' "translate(encode($1, 'base64'), E'\\n', '')"; }
psql -At -c "copy (select e.id, $(b64 "qx_to_age(e.env, convert_from(decode('$key_text', 'hex'), 'UTF8'),
                                                 array['$alice', '$bob'])"),
                          $(b64 "qx_to_age_armor(e.env, convert_from(decode('$key_text', 'hex'), 'UTF8'),
                                                 array['$bob'])::bytea"),
                          encode(d.data, 'hex')
                   from qx_fixtures e join qx_data d using (id)
                   where e.key_name = 'text' and e.checksum and e.compress order by e.id) to stdout" |
  while IFS=$'\t' read -r id binary armored expected; do
    base64 -d <<<"$binary" >"$work/age/$id.age"
    base64 -d <<<"$armored" >"$work/age/$id.age.asc"
    head -c 34 "$work/age/$id.age.asc" | grep -q -- '-----BEGIN AGE ENCRYPTED FILE-----'
    for identity in alice bob; do
      got=$(age -d -i "$work/$identity.txt" "$work/age/$id.age" | od -An -v -tx1 | tr -d ' \n')
      [[ $got == "$expected" ]] || { echo "age -d ($identity) of row $id differs" >&2; exit 1; }
    done
    got=$(age -d -i "$work/bob.txt" "$work/age/$id.age.asc" | od -An -v -tx1 | tr -d ' \n')
    [[ $got == "$expected" ]] || { echo "age -d of armoured row $id differs" >&2; exit 1; }
    if age -d -i "$work/alice.txt" "$work/age/$id.age.asc" >/dev/null 2>&1; then
      echo "row $id: an identity that is not a recipient decrypted the file" >&2
      exit 1
    fi
  done
age_files=("$work"/age/*.age)
rows=${#age_files[@]}
[[ $rows -eq 8 ]] || { echo "expected 8 age files, got $rows" >&2; exit 1; }

echo "postgres extension: pg_regress (${tests[*]}), qxenv reading qx_seal's envelopes under 4 kinds of key," \
  "age -d reading $rows rows of qx_to_age and qx_to_age_armor"
