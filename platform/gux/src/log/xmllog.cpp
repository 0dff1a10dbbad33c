// The XML log of a run and the model error log that feeds it.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <runtime/outfile.h>

#include "gux_log.h"
#include "log/log_internal.h"
#include "store/store.h"

namespace {

using gux::XmlEntry;

struct XmlLog {
  bool open = false;
  std::string path;
  int processType = 0;
  std::string start, end, module, nativeFile;
  std::vector<XmlEntry> entries;
};

XmlLog& xml() {
  static XmlLog log;
  return log;
}

std::string isoNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Escapes for XML text and attribute values. Bytes that are not well-formed UTF-8 and
// control characters XML cannot carry become '?', so the log always parses.
std::string escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool good = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; good && k < n; ++k)
      good = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (good && n == 3) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      good = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogate
    }
    if (good && n == 4) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      good = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (good) {
      out.append(s, i, n);
      i += n;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

std::string str(const char* s) { return s ? s : ""; }

std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

void store(XmlEntry e) {
  if (AxLogRecord* record = gux::threadLogRecord()) gux::recordXmlEntry(*record, std::move(e));
  else gux::storeXmlEntry(std::move(e));
}

GxErrorEntry* record(GxObject* owner, int category, int subCode, GxHandle* detail,
                     const char* text) {
  auto* e = gux::create<GxErrorEntry>(owner);
  if (!e) return nullptr;
  e->category = category;
  e->subCode = subCode;
  e->element = detail ? gux::live(*detail) : nullptr;
  e->text = str(text);
  gux::model()->errorLog.push_back(e);
  return e;
}

void storeError(const GxErrorEntry& e) {
  XmlEntry x{"Error", {}, e.text};
  x.attrs.push_back({"category", std::to_string(e.category)});
  x.attrs.push_back({"subCode", std::to_string(e.subCode)});
  if (e.owner && e.owner != gux::model())
    x.attrs.push_back({"owner", std::string(gux::kindName(e.owner->kind)) + " " +
                                    std::to_string(e.owner->id)});
  if (e.element)
    x.attrs.push_back({"element", std::string(gux::kindName(e.element->kind)) + " " +
                                      std::to_string(e.element->id)});
  store(std::move(x));
}

int conversionFailure(GxObject* owner, int kind, const char* type, const char* id,
                      const char* text, int hasPoint, const double* point) {
  GxErrorEntry* e = record(owner, kind, 0, nullptr, text);
  if (!e) return 1;
  e->conversion = 1;
  e->entityType = str(type);
  e->entityId = str(id);
  if (hasPoint && point) {
    e->hasPoint = 1;
    e->point = {point[0], point[1], point[2]};
  }
  XmlEntry x{"ConversionFailure", {}, e->text};
  x.attrs.push_back({"kind", std::to_string(kind)});
  x.attrs.push_back({"entityType", e->entityType});
  x.attrs.push_back({"entityId", e->entityId});
  if (e->hasPoint) {
    x.attrs.push_back({"x", num(e->point[0])});
    x.attrs.push_back({"y", num(e->point[1])});
    x.attrs.push_back({"z", num(e->point[2])});
  }
  store(std::move(x));
  return 0;
}

}  // namespace

void gux::storeXmlEntry(XmlEntry e) {
  if (xml().open) xml().entries.push_back(std::move(e));
}

int ax_LogInitialize(const char* path, int processType, int, int) {
  if (!path || !*path) return 1;
  // The log must be creatable now, not at the end; an existing log stays until the new one is
  // complete.
  runtime::OutputFile probe;
  if (!probe.Create(path, nullptr)) return 2;
  probe.Discard();
  XmlLog& log = xml();
  log = XmlLog{};
  log.open = true;
  log.path = path;
  log.processType = processType;
  return 0;
}

int ax_LogStartTime() {
  if (!xml().open) return 1;
  xml().start = isoNow();
  return 0;
}

int ax_LogEndTime() {
  if (!xml().open) return 1;
  xml().end = isoNow();
  return 0;
}

int ax_LogModuleName(const char* path) {
  if (!xml().open || !path) return 1;
  xml().module = path;
  return 0;
}

int ax_LogOutputNativeFileName(const char* path) {
  if (!xml().open || !path) return 1;
  xml().nativeFile = path;
  return 0;
}

int ax_LogWriteAllStoredInfo() {
  XmlLog& log = xml();
  if (!log.open) return 1;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<TranslationLog process=\"";
  s += log.processType == 0 ? "STEP2VZT" : log.processType == 1 ? "VZT2STEP" : "unknown";
  s += "\" processType=\"" + std::to_string(log.processType) + "\">\n";
  auto element = [&](const char* tag, const std::string& v) {
    if (!v.empty()) s += std::string("  <") + tag + ">" + escape(v) + "</" + tag + ">\n";
  };
  element("Module", log.module);
  element("NativeFile", log.nativeFile);
  element("StartTime", log.start);
  element("EndTime", log.end);
  s += "  <Entries count=\"" + std::to_string(log.entries.size()) + "\">\n";
  for (const XmlEntry& e : log.entries) {
    s += "    <" + e.tag;
    for (const auto& [k, v] : e.attrs) s += " " + k + "=\"" + escape(v) + "\"";
    s += ">" + escape(e.text) + "</" + e.tag + ">\n";
  }
  s += "  </Entries>\n</TranslationLog>\n";
  return runtime::WriteWholeFile(log.path, s.data(), s.size(), nullptr) ? 0 : 3;
}

int ax_LogTerminate() {
  xml() = XmlLog{};
  return 0;
}

// ---- model error log -----------------------------------------------------------------------
int v3_LogErrorInfo(GxHandle owner, int category, int subCode, GxHandle* detail, const char* text) {
  GxObject* o = gux::live(owner);
  if (!o) return 1;
  // The error log is the model's: a thread reading it beside others keeps its entries to be
  // written when its record is replayed, in the order a lone thread would have written them.
  if (AxLogRecord* kept = gux::threadLogRecord(); kept && gux::inReadPhase() && !gux::inPrivateModel()) {
    gux::recordModelError(*kept, o, category, subCode, detail ? gux::live(*detail) : nullptr, text);
    return 0;
  }
  gux::noteWrite(__func__);
  GxErrorEntry* e = record(o, category, subCode, detail, text);
  if (!e) return 2;
  storeError(*e);
  return 0;
}

int v3_LogErrorInfoInModel(GxHandle model, int category, int subCode, GxHandle* detail,
                           const char* text) {
  if (model != gux::model()) return 1;
  return v3_LogErrorInfo(model, category, subCode, detail, text);
}

int ax_LogErrorInfo(GxHandle model, int category, int subCode, GxHandle* detail, const char* text) {
  return v3_LogErrorInfoInModel(model, category, subCode, detail, text);
}

int v3_LogPmiPropertyLoss(GxHandle annotation, const char* property, const char* message) {
  GxObject* a = gux::live(annotation);
  if (!a) return 1;
  auto* p = gux::create<GxPropertyLoss>(gux::model());
  p->annotation = a;
  p->property = str(property);
  p->message = str(message);
  gux::model()->propertyLoss.push_back(p);
  XmlEntry x{"PropertyLoss", {{"property", p->property}}, p->message};
  x.attrs.push_back({"annotation", std::to_string(a->id)});
  // Annotations have no id: their type and feature name tell them apart.
  if (auto* ann = gux::cast<GxAnnotation>(a)) {
    x.attrs.push_back({"type", std::to_string(ann->type)});
    if (!ann->featureName.empty()) x.attrs.push_back({"name", ann->featureName});
  }
  store(std::move(x));
  return 0;
}

int ax_LogC2EFailedComponent(GxHandle model, int kind, const char* type, const char* id,
                             const char* text) {
  if (model != gux::model()) return 1;
  return conversionFailure(model, kind, type, id, text, 0, nullptr);
}

int ax_LogC2EFailedEntity(GxHandle body, int kind, const char* type, const char* id,
                          const char* text) {
  return ax_LogC2EFailedEntity2(body, kind, type, id, text, 0, nullptr);
}

int ax_LogC2EFailedEntity2(GxHandle body, int kind, const char* type, const char* id,
                           const char* text, int hasPoint, const double point[3]) {
  // Without a body the failure still belongs to the model.
  GxObject* owner = gux::live(body) ? body : gux::model();
  return conversionFailure(owner, kind, type, id, text, hasPoint, point);
}
