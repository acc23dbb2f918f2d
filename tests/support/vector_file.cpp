// The known-answer file reader.
#include "support/vector_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qx::test {

const std::string& Vector::operator[](const std::string& name) const {
  // Static, so the returned reference stays valid after a miss. ADD_FAILURE records the failure
  // but lets the test go on.
  static const std::string kMissing;
  const auto it = fields.find(name);
  if (it != fields.end()) return it->second;
  ADD_FAILURE() << "[" << section << "] vector at line " << line << " has no field " << name;
  return kMissing;
}

std::vector<Vector> read_vectors(const std::string& name) {
  std::ifstream in(std::string(QX_VECTORS_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  std::vector<Vector> vectors;
  std::string section;
  Vector current;
  const auto finish = [&] {
    // Headers, comments and repeated blank lines add no empty vectors. The new vector inherits the
    // current section.
    if (!current.fields.empty()) vectors.push_back(current);
    current = Vector{section, 0, {}};
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Strips the carriage return of CRLF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      finish();
    } else if (line[0] == '#') {
      continue;
    } else if (line[0] == '[') {
      finish();
      // The name is everything between '[' and the first ']'.
      section = line.substr(1, line.find(']') - 1);
      current.section = section;
    } else {
      const std::size_t eq = line.find(" =");
      EXPECT_NE(eq, std::string::npos) << name << ":" << number << ": not a field: " << line;
      if (eq == std::string::npos) continue;
      // Records the line of the vector's first field, for messages.
      if (current.fields.empty()) current.line = number;
      // Skips one space after " =": "Key = 00ff" gives eq 3 and value "00ff", while "Key =" gives
      // an empty value.
      const std::size_t value_at = eq + 2 < line.size() && line[eq + 2] == ' ' ? eq + 3 : eq + 2;
      current.fields[line.substr(0, eq)] = line.substr(std::min(value_at, line.size()));
    }
  }
  // Keeps the last vector when the file does not end in a blank line.
  finish();
  return vectors;
}

}  // namespace qx::test
