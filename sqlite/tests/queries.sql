-- Run in a folder of envelopes made by qxenv (see sqlite-extension.sh); compared with expected.out.
.mode list
.separator |
.nullvalue NULL

-- Every key kind: a text, the same text as a blob, the factory default, the empty key, the unkeyed state.
select 'keyed', qx_open_text(readfile('keyed.qx'), 'secret key');
select 'blob key', qx_open_text(readfile('keyed-crc.qx'), cast('secret key' as blob));
select 'default', qx_open_text(readfile('default.qx'), qx_default_key()), qx_default_key();
select 'empty', qx_open_text(readfile('empty.qx'), '');
select 'unkeyed', qx_open_text(readfile('unkeyed.qx'), qx_unkeyed());
select 'compressed', length(qx_open(readfile('keyed-both.qx'), 'secret key')),
       qx_open(readfile('keyed-both.qx'), 'secret key') = readfile('zeros.txt');
select 'bytes', hex(qx_open(readfile('binary.qx'), 'secret key')), typeof(qx_open(readfile('binary.qx'), 'secret key'));
select 'no checksum, wrong key', length(qx_open(readfile('keyed.qx'), 'wrong key'));

-- NULL in any argument gives NULL.
select 'nulls', qx_open(null, 'k'), qx_open(readfile('keyed.qx'), null), qx_open_text(null, 'k'), qx_seal(null, 'k'),
       qx_seal(x'00', 'k', null), qx_check(null, 'k'), qx_try_open(null, 'k'), qx_inspect(null),
       qx_to_age(null, 'k', 'age1x');

-- The status code of each envelope: 0, wrong key (8), damaged (8), cut (4), no magic (5), old version (7), empty,
-- too long (6), damaged compressed body.
select 'check', qx_check(readfile('keyed-crc.qx'), 'secret key'), qx_check(readfile('keyed-crc.qx'), 'wrong'),
       qx_check(readfile('flipped.qx'), 'secret key'), qx_check(readfile('cut.qx'), 'secret key'),
       qx_check(readfile('magic.qx'), 'secret key'), qx_check(readfile('old.qx'), 'secret key'), qx_check(x'', 'k'),
       qx_check(zeroblob(51229), 'k'), qx_check(readfile('inflate.qx'), 'secret key');

-- qx_try_open: NULL for a row that does not open, the data for one that does.
select 'try', qx_try_open(readfile('keyed-crc.qx'), 'wrong') is null, qx_try_open(readfile('cut.qx'), 'k') is null,
       cast(qx_try_open(readfile('keyed-crc.qx'), 'secret key') as text);

-- The header without a key.
select qx_inspect(readfile('keyed-both.qx'));
select qx_inspect(readfile('magic.qx'));
select qx_inspect(x'5158');

-- Sealing: deterministic (no IV, as the format has none), and back again under every key kind.
select 'sealed', qx_seal('same data', 'k', 1) = qx_seal('same data', 'k', 1), qx_seal('same data', 'k', 1) != qx_seal('same data', 'k', 0);
select 'round trip', cast(qx_open(qx_seal('hello', qx_unkeyed(), 1, 1), qx_unkeyed()) as text),
       cast(qx_open(qx_seal('hello', '', 1), '') as text), cast(qx_open(qx_seal('hello', qx_default_key()), '5820316497') as text);
select 'largest', length(qx_open(qx_seal(zeroblob(51200), 'k', 1, 1), 'k'));

-- Failures, each with its message and code.
select qx_open(readfile('keyed-crc.qx'), 'wrong');
select qx_open(readfile('cut.qx'), 'secret key');
select qx_open(readfile('magic.qx'), 'secret key');
select qx_open(readfile('old.qx'), 'secret key');
select qx_open(zeroblob(51229), 'secret key');
select qx_open(readfile('inflate.qx'), 'secret key');
select qx_open(x'', 'secret key');
select qx_seal(zeroblob(51201), 'k');
select qx_open(readfile('keyed.qx'), printf('%057d', 0));
select qx_try_open(readfile('keyed.qx'), printf('%057d', 0));
select qx_open(readfile('keyed.qx'), x'6b6579006d6f7265');
select qx_open_text(readfile('binary.qx'), 'secret key');
select qx_to_age(readfile('keyed.qx'), 'secret key', 'age1notarecipient');
select qx_to_age(readfile('keyed.qx'), 'secret key');
select qx_to_age(readfile('keyed-crc.qx'), 'wrong', 'age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj');
select 'after the failures', qx_check(readfile('keyed-crc.qx'), 'secret key');
