// How every validation-property writer reacts to a value it cannot compute: an error record
// (code 17) and ValidationPropertyException, which stops the export without saving, or, with
// option AvoidErrorForFailedValidationProperty, a warning and the value left out.
#pragma once

#include <string>

#include "gux_types.h"

// Prints the message as an error and records it with code 17 against the element: in the
// model's error log for a component, else in the error log of the element's representation.
void LogValidationPropertyError(GxHandle element, const std::string& message);

class G2SVPErrorHandler {
 public:
  explicit G2SVPErrorHandler(bool avoidError) : avoidError_(avoidError) {}
  virtual ~G2SVPErrorHandler() = default;
  // Returns only when the error is to be avoided (after a warning); otherwise records it and
  // throws ValidationPropertyException.
  void HandleError(GxHandle element, const std::string& message) const;

 private:
  bool avoidError_;
};
