// Thrown by the validation-property writers when a property that must be written cannot be;
// it ends the export without saving.
#pragma once

#include <stdexcept>
#include <string>

class ValidationPropertyException : public std::logic_error {
 public:
  explicit ValidationPropertyException(const std::string& message) : std::logic_error(message) {}
  explicit ValidationPropertyException(const char* message) : std::logic_error(message) {}
};
