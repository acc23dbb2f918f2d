// Reads known-answer files: "[section]" lines, then vectors of "Name = value" lines separated by blank lines;
// "#" starts a comment line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qx::test {

struct Vector {
  std::string section;
  int line = 0;  // where the vector starts, for messages
  std::map<std::string, std::string> fields;

  // The field's value; fails the test (and gives "") when it is missing.
  [[nodiscard]] const std::string& operator[](const std::string& name) const;
};

// Every vector of the file `name` in the vectors folder.
[[nodiscard]] std::vector<Vector> read_vectors(const std::string& name);

}  // namespace qx::test
