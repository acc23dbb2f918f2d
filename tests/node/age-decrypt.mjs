// Decrypts age files with the TypeScript implementation (age-encryption on npm), as an independent reader of
// what qxenv migrate writes.
//
//   node age-decrypt.mjs (--identity FILE | --passphrase FILE) AGEFILE...
//
// Each AGEFILE (binary or armoured) is decrypted to AGEFILE.decrypted. A file that does not decrypt is named on
// standard error and its output is not written; the exit status is 1 if any failed.
import { Decrypter, armor } from "age-encryption";
import { readFileSync, writeFileSync } from "node:fs";

const [how, secretFile, ...files] = process.argv.slice(2);
if (!["--identity", "--passphrase"].includes(how) || !secretFile || files.length === 0) {
  console.error("usage: node age-decrypt.mjs (--identity FILE | --passphrase FILE) AGEFILE...");
  process.exit(2);
}

const decrypter = new Decrypter();
const secret = readFileSync(secretFile, "utf8");
if (how === "--identity") {
  // An age-keygen file: comment lines, then the AGE-SECRET-KEY-1... line.
  for (const line of secret.split("\n")) {
    if (line.startsWith("AGE-SECRET-KEY-")) decrypter.addIdentity(line.trim());
  }
} else {
  decrypter.addPassphrase(secret.replace(/\r?\n$/, ""));
}

let failed = 0;
for (const file of files) {
  try {
    let bytes = readFileSync(file);
    if (bytes.subarray(0, 10).toString("latin1") === "-----BEGIN") bytes = armor.decode(bytes.toString("latin1"));
    writeFileSync(file + ".decrypted", await decrypter.decrypt(bytes));
  } catch (e) {
    console.error(`${file}: ${e.message}`);
    failed++;
  }
}
process.exit(failed === 0 ? 0 : 1);
