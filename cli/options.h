// What a qxenv command line asks for, once parsed.
#pragma once

#include <string>
#include <vector>

#include "age/format.h"
#include "cli/key_source.h"
#include "cli/text_forms.h"

namespace qxenv {

enum class Command { kSeal, kOpen, kCheck, kInspect, kMigrate, kSurvey };

struct Options {
  Command command = Command::kInspect;
  KeyChoice key;
  bool checksum = false;
  bool compress = false;
  bool force = false;
  EnvelopeFormat format = EnvelopeFormat::kRaw;
  bool format_given = false;  // --format or -a; otherwise text forms are recognised when reading
  bool quiet = false;         // -q: no notices, only errors
  bool json = false;          // inspect and survey --json
  std::string html;           // survey --html: the report's file
  std::string output;         // -o; empty or "-" is standard output
  std::string out_dir;        // --out-dir; batch mode
  bool out_dir_given = false;
  bool skip_existing = false;       // batch: an output already there is left alone (resuming a run)
  bool fail_fast = false;           // batch: stop at the first failure
  std::string files_from;           // batch: input names listed in a file, one a line
  bool null_separated = false;      // -0: the list separates names with zero bytes
  bool recursive = false;           // -r: folders give their files, their structure kept under --out-dir
  unsigned jobs = 0;                // 0: one per core; only with --out-dir
  std::vector<std::string> inputs;  // empty: standard input
  // Record streams (--records): one record a line, the value in field `field` (1-based; 0: the whole line).
  bool records = false;
  unsigned field = 0;
  FieldForm data_form = FieldForm::kHex;  // --data-format; the same as --format when not given
  bool keep_going = false;
  // migrate: the age files' recipients (-r, -R) or passphrase (-p), and their form.
  std::vector<std::string> recipients;
  std::vector<std::string> recipient_files;
  bool passphrase = false;
  int passphrase_fd = -1;                              // --passphrase-fd; otherwise asked for on the terminal
  unsigned work_factor = qx::age::kDefaultWorkFactor;  // --work-factor: scrypt's log2 N
  bool age_armor = false;                              // -a: the ASCII-armoured form
};

}  // namespace qxenv
