// The one exception of the age writer: a recipient that cannot be used, or a primitive that failed.
#pragma once

#include <stdexcept>

namespace qx::age {

class AgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qx::age
