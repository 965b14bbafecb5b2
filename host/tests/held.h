// The value that a test's optional holds. A test reads it only after it has
// asserted that there is one; an empty optional still fails the test here
// (GoogleTest reports the exception) instead of reading nothing.
#pragma once

#include <optional>
#include <stdexcept>

namespace bf::test {

template <class T>
const T& held(const std::optional<T>& value) {
  if (!value) throw std::logic_error("the optional holds no value");
  return *value;
}

}  // namespace bf::test
