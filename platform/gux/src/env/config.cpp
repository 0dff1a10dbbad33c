// Configuration files: INI style, "[Section]" headers and "Key=Value" lines.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "gux_env.h"

namespace {

using Section = std::map<std::string, std::string>;

// Keyed on the file's identity and times: a file rewritten, even within the same second or by a
// program that keeps its time stamp, has a new time of change, so it is parsed again. Every
// look-up of a run asks after the same file: reading it again per look-up made the settings'
// read cost the file's size times the number of settings.
struct ConfigCache {
  std::string path;
  struct stat identity {};
  bool valid = false;
  std::map<std::string, Section> sections;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string g_configFile;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Parses the file once and again only when its content changed. Null when it cannot be read.
const ConfigCache* load(const char* file) {
  static ConfigCache cache;
  std::string path = (file && *file) ? file : g_configFile;
  if (path.empty()) return nullptr;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (cache.valid && cache.path == path && sameFile(cache.identity, st)) return &cache;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  cache = ConfigCache{};
  std::istringstream text(content);
  std::string line, current;
  bool first = true;
  while (std::getline(text, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      std::size_t close = t.find(']');
      current = close == std::string::npos ? std::string() : lower(trim(t.substr(1, close - 1)));
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || current.empty()) continue;
    std::string key = lower(trim(t.substr(0, eq)));
    std::string value = trim(t.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!key.empty()) cache.sections[current].emplace(key, value);  // the first one counts
  }
  cache.path = path;
  // as it was before the read: a change while it was read is seen at the next look-up
  cache.identity = st;
  cache.valid = true;
  return &cache;
}

const std::string* lookup(const char* file, const char* section, const char* key) {
  if (!section || !key) return nullptr;
  const ConfigCache* c = load(file);
  if (!c) return nullptr;
  auto s = c->sections.find(lower(section));
  if (s == c->sections.end()) return nullptr;
  auto k = s->second.find(lower(key));
  return k == s->second.end() ? nullptr : &k->second;
}

}  // namespace

int ax_SetConfigFile(const char* path) {
  if (!path) return 1;
  g_configFile = path;
  return 0;
}

int ax_RecordConfigOption(const char* file, const char* section, const char* key, char* value) {
  if (!value) return 1;
  const std::string* v = lookup(file, section, key);
  if (!v) return 2;
  std::size_t n = v->size() > AX_CONFIG_TEXT_MAX ? AX_CONFIG_TEXT_MAX : v->size();
  while (n > 0 && n < v->size() && (static_cast<unsigned char>((*v)[n]) & 0xC0) == 0x80) --n;
  std::memcpy(value, v->data(), n);
  value[n] = '\0';
  return 0;
}

int ax_RecordConfigOptionLong(const char* file, const char* section, const char* key,
                              std::int32_t* value) {
  if (!value) return 1;
  const std::string* v = lookup(file, section, key);
  if (!v) return 2;
  std::int32_t n;
  const char* b = v->data();
  if (!v->empty() && *b == '+') ++b;
  auto [end, ec] = std::from_chars(b, v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size() || b == end) return 3;  // not a number
  *value = n;
  return 0;
}

int ax_RecordConfigOptionDouble(const char* file, const char* section, const char* key,
                                double* value) {
  if (!value) return 1;
  const std::string* v = lookup(file, section, key);
  if (!v) return 2;
  double d;
  const char* b = v->data();
  if (!v->empty() && *b == '+') ++b;
  auto [end, ec] = std::from_chars(b, v->data() + v->size(), d);
  if (ec != std::errc() || end != v->data() + v->size() || b == end) return 3;
  *value = d;
  return 0;
}
