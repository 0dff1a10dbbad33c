/*
 * Turns Part 21 string text into UTF-8 and back, and prints doubles with the decimal point that
 * Part 21 reals need. Decoding walks the escaped text once and sends code points from escapes and
 * raw high bytes through putUtf8; encoding reads code points with nextCodePoint and writes plain
 * ASCII. Both directions append to the caller's string without clearing it. Neither stops on
 * malformed input: it is replaced or kept as characters, and the decoder can name the first
 * problem it met.
 */
#include "p21/strings.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace stepkit {

namespace {

// The branches follow the UTF-8 length limits: 0xE9 takes the second one, giving 0xC0 | 3 and 0x80
// | 0x29, that is C3 A9. Callers keep cp at or below 0x10FFFF.
void putUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads n hex digits at s[i..]; -1 when they are not all there.
int64_t hexRun(std::string_view s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  int64_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    int h = hexVal(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The length test must come first: compare throws when i lies beyond the end, and callers probe
// positions there.
bool startsWith(std::string_view s, size_t i, const char* lit) {
  size_t n = std::strlen(lit);
  return i + n <= s.size() && s.compare(i, n, lit) == 0;
}

}  // namespace

void decodeStringInto(std::string_view s, std::string& out, std::string* problem) {
  // Keeps the first message only, and none when the caller passed null.
  auto bad = [&](const char* what) {
    if (problem && problem->empty()) *problem = what;
  };
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A raw line break inside a string is wrapping of the file and is dropped. One that belongs to
    // the text comes as an escape, which is how encodeStringInto writes it (\X\0A).
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    // A doubled quote stands for one. A single one is kept too, so the position moves by 2 or by
    // 1.
    if (c == '\'') {
      out += '\'';
      i += (i + 1 < s.size() && s[i + 1] == '\'') ? 2 : 1;
      continue;
    }
    if (c >= 0x80) {
      putUtf8(out, c);  // raw 8-bit bytes are taken as Latin-1
      ++i;
      continue;
    }
    if (c != '\\') {
      out += char(c);
      ++i;
      continue;
    }
    // Escapes.
    if (startsWith(s, i, "\\\\")) {
      out += '\\';
      i += 2;
    } else if (startsWith(s, i, "\\S\\") && i + 3 < s.size()) {
      // The high bit selects the upper half of Latin-1: \S\i gives 0x69 | 0x80 = 0xE9.
      putUtf8(out, static_cast<unsigned char>(s[i + 3]) | 0x80u);
      i += 4;
    } else if (startsWith(s, i, "\\P") && i + 3 < s.size() && s[i + 3] == '\\' && s[i + 2] >= 'A' &&
               s[i + 2] <= 'I') {
      i += 4;  // code page switch; \S\ is always read as Latin-1
    } else if (startsWith(s, i, "\\X\\")) {
      int64_t v = hexRun(s, i + 3, 2);
      // Only the backslash is consumed, so the characters after it are read again as ordinary
      // text.
      if (v < 0) {
        bad("bad \\X\\ escape");
        out += '\\';
        ++i;
      } else {
        putUtf8(out, uint32_t(v));
        i += 5;
      }
    } else if (startsWith(s, i, "\\X2\\") || startsWith(s, i, "\\X4\\")) {
      size_t width = s[i + 2] == '2' ? 4 : 8;
      size_t j = i + 4;
      uint32_t pendingHigh = 0;
      bool ok = true;
      while (!startsWith(s, j, "\\X0\\")) {
        while (j < s.size() && (s[j] == '\r' || s[j] == '\n')) ++j;
        if (startsWith(s, j, "\\X0\\")) break;
        int64_t v = hexRun(s, j, width);
        if (v < 0) {
          ok = false;
          break;
        }
        j += width;
        uint32_t cp = uint32_t(v);
        // A high surrogate waits for the unit after it: D83D then DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (width == 4 && cp >= 0xD800 && cp <= 0xDBFF) {
          if (pendingHigh) putUtf8(out, 0xFFFD);
          pendingHigh = cp;
          continue;
        }
        if (width == 4 && cp >= 0xDC00 && cp <= 0xDFFF) {
          if (pendingHigh) {
            cp = 0x10000 + ((pendingHigh - 0xD800) << 10) + (cp - 0xDC00);
            pendingHigh = 0;
          } else {
            bad("unpaired UTF-16 surrogate in \\X2\\ escape");
            cp = 0xFFFD;
          }
        } else if (pendingHigh) {
          bad("unpaired UTF-16 surrogate in \\X2\\ escape");
          putUtf8(out, 0xFFFD);
          pendingHigh = 0;
        }
        if (cp > 0x10FFFF) {
          bad("code point out of range in \\X4\\ escape");
          cp = 0xFFFD;
        }
        putUtf8(out, cp);
      }
      // A high surrogate still waiting when the group ends, properly or not, must go out before
      // the text that follows.
      if (pendingHigh) {
        bad("unpaired UTF-16 surrogate in \\X2\\ escape");
        putUtf8(out, 0xFFFD);
      }
      if (!ok) {
        bad(width == 4 ? "bad \\X2\\ escape (expected groups of 4 hex digits ended by \\X0\\)"
                       : "bad \\X4\\ escape (expected groups of 8 hex digits ended by \\X0\\)");
        // Keep what follows as plain text so nothing is lost.
        i = j;
        continue;
      }
      i = j + 4;
    } else if (startsWith(s, i, "\\N\\")) {
      i += 3;
    } else {
      bad("lone backslash (kept as a character)");
      out += '\\';
      ++i;
    }
  }
}

// Problems are dropped here. The reserve is a first guess: a raw high byte grows to two bytes.
std::string decodeString(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  decodeStringInto(escaped, out, nullptr);
  return out;
}

// Decodes one UTF-8 sequence at s[i]; on a malformed one takes the byte as Latin-1.
static uint32_t nextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  // C0 and C1 could only begin overlong forms, so the range starts at C2.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                  (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    // Overlong forms and surrogates are refused and fall through to the single-byte case.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                  ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  // Moving by one byte even here keeps the caller's loop advancing, and the bytes after it are
  // tried afresh.
  ++i;
  return c;
}

// Length of a well-formed \X2\...\X0\ or \X4\...\X0\ group at s[i], or 0.
static size_t encodedGroupLength(std::string_view s, size_t i) {
  if (!(startsWith(s, i, "\\X2\\") || startsWith(s, i, "\\X4\\"))) return 0;
  size_t width = s[i + 2] == '2' ? 4 : 8;
  size_t j = i + 4;
  size_t groups = 0;
  while (!startsWith(s, j, "\\X0\\")) {
    // Line breaks between groups are not accepted, though the decoder skips them, because the
    // group is copied out unchanged.
    if (hexRun(s, j, width) < 0) return 0;
    j += width;
    ++groups;
  }
  // An empty group counts as plain text, so the encoder doubles its backslashes.
  return groups ? j + 4 - i : 0;
}

void encodeStringInto(std::string_view s, std::string& out) {
  static const char hex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\'') {
        out += "''";
      } else if (c == '\\') {
        size_t g = encodedGroupLength(s, i);
        if (g) {
          out.append(s.data() + i, g);  // already encoded by the caller
          i += g;
          continue;
        }
        out += "\\\\";
      } else {
        out += char(c);
      }
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\X\\";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    // A run of non-ASCII characters becomes one \X2\ group of UTF-16 units.
    out += "\\X2\\";
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
      uint32_t cp = nextCodePoint(s, i);
      auto unit = [&](uint32_t u) {
        out += hex[(u >> 12) & 15];
        out += hex[(u >> 8) & 15];
        out += hex[(u >> 4) & 15];
        out += hex[u & 15];
      };
      // The reverse of the decoder's pairing: 0x1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D and low ten bits 0x200 give D83D and DE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      } else {
        unit(cp);
      }
    }
    out += "\\X0\\";
  }
}

std::string encodeString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  encodeStringInto(utf8, out);
  return out;
}

size_t formatRealInto(double r, char* buf) {
  // Infinities and NaN have no Part 21 form. InstanceText::real notes them before calling, so that
  // the writer can warn.
  if (!std::isfinite(r)) {
    std::memcpy(buf, "0.", 2);
    return 2;
  }
  // to_chars gives "1", "0.5", "1e-05", "1.5e+20": add the '.', upper-case the exponent. Written
  // in place: most reals of a large file (coordinates) need nothing more than the text itself.
  const size_t n = size_t(std::to_chars(buf, buf + 32, r).ptr - buf);
  const char* exponent = static_cast<const char*>(std::memchr(buf, 'e', n));
  const size_t e = exponent ? size_t(exponent - buf) : n;
  const bool dot = std::memchr(buf, '.', e) != nullptr;
  if (!exponent) {
    if (!dot) buf[e] = '.';
    return dot ? n : n + 1;
  }
  char tail[8];  // the exponent after the 'e': sign and digits
  const size_t t = n - e - 1;
  // Saved first, since an inserted '.' moves everything after it by one and would overwrite the
  // exponent: "1e-05" has e = 1 and t = 3 and ends as "1.E-5".
  std::memcpy(tail, buf + e + 1, t);
  size_t o = e;
  if (!dot) buf[o++] = '.';
  buf[o++] = 'E';
  // The sign is kept and leading zeros go, but the loop stops at t - 1 so that one digit is left.
  size_t k = 0;
  if (tail[k] == '+' || tail[k] == '-') buf[o++] = tail[k++];
  while (k < t - 1 && tail[k] == '0') ++k;  // "E-05" -> "E-5"
  while (k < t) buf[o++] = tail[k++];
  return o;
}

std::string formatReal(double r) {
  char buf[64];
  return std::string(buf, formatRealInto(r, buf));
}

}  // namespace stepkit
