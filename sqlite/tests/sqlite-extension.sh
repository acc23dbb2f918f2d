#!/usr/bin/env bash
# The SQLite extension as its users run it: loaded into the sqlite3 shell, over envelopes qxenv wrote.
#   - queries whose output is compared with expected.out: every key kind, NULLs, every failure code a query can
#     meet, the header as JSON, the text form, what the functions refuse;
#   - envelopes byte for byte both ways against qxenv (seal in SQL = seal by qxenv; qxenv opens what SQL sealed);
#   - age files made in SQL, decrypted by the age tool;
#   - 100000 rows in one statement, with the same peak memory as 10000.
# Usage: sqlite-extension.sh QXENV EXTENSION(.so) SOURCE-DIR
set -euo pipefail
qxenv=$(realpath "$1")
extension=$(realpath "$2")
here=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sql() { sqlite3 -batch -bail -cmd ".load ${extension%.so}" "$@"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Envelopes written by qxenv under each key kind, with and without checksum and compression.
printf 'a record worth keeping\n' >data.txt
head -c 3000 /dev/zero | tr '\0' 'z' >zeros.txt
printf 'secret key' >key.txt
"$qxenv" seal --key-file key.txt -o keyed.qx data.txt
"$qxenv" seal --key-file key.txt --crc -o keyed-crc.qx data.txt
"$qxenv" seal --key-file key.txt --crc --compress -o keyed-both.qx zeros.txt
"$qxenv" seal --default-key --crc -o default.qx data.txt
"$qxenv" seal --empty-key --crc -o empty.qx data.txt
"$qxenv" seal --unkeyed --crc -o unkeyed.qx data.txt
printf '\xff\xfe not text' >binary.bin
"$qxenv" seal --key-file key.txt --crc -o binary.qx binary.bin
# Damaged ones: a flipped body byte (checksum), a cut body, a wrong magic, an old version.
python3 - <<'PY'
env = bytearray(open("keyed-crc.qx", "rb").read())
flipped = bytearray(env); flipped[-1] ^= 1
open("flipped.qx", "wb").write(flipped)
open("cut.qx", "wb").write(env[:-1])
magic = bytearray(env); magic[1] = ord("Y")
open("magic.qx", "wb").write(magic)
old = bytearray(env); old[8] = 4  # the version byte
open("old.qx", "wb").write(old)
both = bytearray(open("keyed-both.qx", "rb").read())
both[-3] ^= 0x55
open("inflate.qx", "wb").write(both)
PY

# The queries and their expected output, as a regression test of the extension's answers.
# Unbuffered, so that errors (on stderr) fall between the results where they happen; no -bail, so that every
# query runs.
stdbuf -o0 sqlite3 -batch -cmd ".load ${extension%.so}" :memory: <"$here/queries.sql" >actual.out 2>&1 || true
if ! diff -u "$here/expected.out" actual.out; then fail "queries: output differs from expected.out"; fi

# Byte for byte both ways: what SQL seals is what qxenv seals, and each opens what the other sealed.
for flags in "" "--crc" "--crc --compress" "--compress"; do
  checksum=0 compress=0
  [[ $flags == *--crc* ]] && checksum=1
  [[ $flags == *--compress* ]] && compress=1
  # shellcheck disable=SC2086 # the flags are words
  "$qxenv" seal -q --force --key-file key.txt $flags -o cli.qx zeros.txt
  sql :memory: "select writefile('sql.qx', qx_seal(readfile('zeros.txt'), 'secret key', $checksum, $compress));" >/dev/null
  cmp cli.qx sql.qx || fail "seal with '$flags' differs from qxenv"
  "$qxenv" open -q --force --key-file key.txt -o opened.txt sql.qx
  cmp opened.txt zeros.txt || fail "qxenv does not open what SQL sealed with '$flags'"
done

# age files made in SQL, binary and armoured, to two recipients; age decrypts them with either identity.
age-keygen -o id1.txt 2>/dev/null
age-keygen -o id2.txt 2>/dev/null
r1=$(age-keygen -y id1.txt)
r2=$(age-keygen -y id2.txt)
sql :memory: "select writefile('to.age', qx_to_age(readfile('keyed-crc.qx'), 'secret key', '$r1', '$r2'));" >/dev/null
sql :memory: "select writefile('to-armor.age', qx_to_age_armor(readfile('keyed-both.qx'), 'secret key', '$r2'));" >/dev/null
age -d -i id1.txt to.age | cmp - data.txt || fail "age cannot read qx_to_age's file with the first identity"
age -d -i id2.txt to.age | cmp - data.txt || fail "age cannot read qx_to_age's file with the second identity"
age -d -i id2.txt to-armor.age | cmp - zeros.txt || fail "age cannot read qx_to_age_armor's file"
test "$(sql :memory: "select qx_to_age(x'00', 'k', '$r1') is not distinct from qx_to_age(x'00', 'k', '$r1')" 2>&1)" \
  != 1 || fail "qx_to_age accepted a non-envelope"
test "$(sql :memory: "select count(distinct qx_to_age(readfile('keyed.qx'), 'secret key', '$r1')) from
  (select 1 union all select 2)")" = 2 || fail "qx_to_age gave one file twice: no fresh randomness per row"

# Many rows in one statement: the peak memory does not grow with the row count (one key schedule, nothing kept
# per row).
peak() {
  /usr/bin/time -f %M sqlite3 -batch -bail -cmd ".load ${extension%.so}" :memory: \
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < $1)
     select sum(length(qx_open(qx_seal(printf('%0500d', i), 'secret key', 1, i % 2), 'secret key'))) from n;" \
    2>&1 >/dev/null | tail -n 1
}
small=$(peak 10000)
large=$(peak 100000)
test "$(sql :memory: "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000)
  select sum(length(qx_open(qx_seal(printf('%0500d', i), 'secret key', 1, i % 2), 'secret key'))) from n;")" \
  = 50000000 || fail "100000 rows did not all open to their 500 bytes"
((large < small * 3 / 2)) || fail "peak memory grew from $small KiB (10000 rows) to $large KiB (100000 rows)"
echo "sqlite extension: all checks passed (peak $small KiB for 10000 rows, $large KiB for 100000)"
