#include "G2SVPErrorHandler.h"

#include "STEPErrorReporter.h"
#include "ValidationPropertyException.h"
#include "gux.h"

void LogValidationPropertyError(GxHandle element, const std::string& message) {
  GxHandle address = element;
  if (v3_CastElementToComponent(element)) {
    GxHandle model3 = nullptr;
    v3_GetModel(ax_GetModel(), &model3);
    LogError(model3, 17, 0, &address, message.c_str());
    return;
  }
  GxHandle element2 = nullptr, body = nullptr, rep = nullptr;
  if (element && v3_GetElementVzt2Element(element, &element2) == 0 && element2 &&
      ax_GetElementBody(element2, &body) == 0 && body)
    v3_GetBodyVzt3CompRep(body, &rep);
  LogCompRepError(rep, 17, 0, &address, message.c_str());
}

void G2SVPErrorHandler::HandleError(GxHandle element, const std::string& message) const {
  if (avoidError_) {
    ShowMessageLine(STEP_MSG_WARNING, 0, message.c_str());
    return;
  }
  LogValidationPropertyError(element, message);
  throw ValidationPropertyException(message);
}
