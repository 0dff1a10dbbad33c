#include "p28/p28.h"
namespace stepkit {
bool readPart28(std::string_view, Design&, const ReadOptions&, Messages& msgs) {
  msgs.report(Severity::Fatal, "", "XML not supported yet");
  return false;
}
bool writePart28(const Design&, const WriteOptions&, Messages&, std::string&) { return false; }
}  // namespace stepkit
