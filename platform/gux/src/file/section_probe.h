#pragma once
// A section's records walked without making any object, to tell whether a body not loaded
// holds a member of a kind, or one whose field holds a value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "file/vzt_codec.h"

namespace gux::vzt {

// A record's fields as the probe walks them, for each kind met: runs of doubles stepped over
// as one, and where a probed field stands with the value sought.
class ProbeWalks {
 public:
  ProbeWalks(const std::unordered_map<std::uint16_t, KindPlan>& plans, const MemberProbe* probes, std::size_t n)
      : plans_(plans), probes_(probes), n_(n), steps_(threadSteps()), walks_(threadWalks()) {
    near_.fill(kUnseen);
    steps_.clear();
    walks_.clear();
  }
  // The fields of one record of the kind: 1 when a probed field holds its value, -1 when the
  // record does not read.
  int record(In& in, std::uint16_t kind) {
    const Walk* walk = walkOf(kind);
    if (!walk) return -1;
    for (const Step *step = steps_.data() + walk->first, *end = steps_.data() + walk->last; step < end; ++step) {
      if (step->code != kProbed) {
        if (!stepOver(in, step->code, step->len)) return -1;
        continue;
      }
      std::int32_t v;
      if (!CompactGet::s32(in, v)) return -1;
      if (v == step->value) return 1;
    }
    return 0;
  }

 private:
  static constexpr std::uint8_t kFixed = 0xfe, kProbed = 0xff;  // outside the wire's codes
  static constexpr std::uint64_t kFixedRun = 1u << 20;  // bytes of doubles stepped as one
  struct Step {
    std::uint8_t code;
    std::uint32_t len;  // kFixed: bytes
    std::int32_t value;  // kProbed: the value sought
  };
  struct Walk {
    std::uint16_t kind;
    std::uint32_t first, last;  // its steps in steps_
  };
  static constexpr std::uint16_t kUnseen = 0xffff, kNoPlan = 0xfffe;
  // Kinds below this are found in one look; the others, none of which a body holds, by a search.
  static constexpr std::size_t kNear = 512;

  const Walk* walkOf(std::uint16_t kind) {
    std::uint16_t at = kUnseen;
    if (kind < kNear) {
      at = near_[kind];
    } else {
      for (std::size_t i = 0; i < walks_.size() && at == kUnseen; ++i)
        if (walks_[i].kind == kind) at = static_cast<std::uint16_t>(i);
    }
    if (at == kUnseen) at = make(kind);
    return at == kNoPlan ? nullptr : &walks_[at];
  }
  std::uint16_t make(std::uint16_t kind) {
    auto plan = plans_.find(kind);
    std::uint16_t at = kNoPlan;
    if (plan != plans_.end()) {
      Walk walk{kind, std::uint32_t(steps_.size()), 0};
      for (const wire::FieldDesc& f : plan->second.fileFields) {
        const MemberProbe* probe = nullptr;
        for (std::size_t j = 0; j < n_ && !probe && f.code == wire::I32; ++j)
          if (probes_[j].kind == kind && probes_[j].field && f.name == probes_[j].field) probe = probes_ + j;
        const std::uint64_t fixed = f.code == wire::F64 ? 8 : f.code == wire::F64ARR ? std::uint64_t(f.len) * 8 : 0;
        const bool joins = steps_.size() > walk.first && steps_.back().code == kFixed;
        // A file's schema may give an array any length: one past a run's bound is left to
        // skipValue, which refuses it where the bytes run out.
        if (probe) steps_.push_back({kProbed, 0, probe->value});
        else if (fixed && (joins ? steps_.back().len : 0) + fixed <= kFixedRun) {
          if (joins) steps_.back().len += std::uint32_t(fixed);
          else steps_.push_back({kFixed, std::uint32_t(fixed), 0});
        } else {
          steps_.push_back({f.code, f.len, 0});
        }
      }
      walk.last = std::uint32_t(steps_.size());
      at = static_cast<std::uint16_t>(walks_.size());
      walks_.push_back(walk);
    }
    if (kind < kNear) near_[kind] = at;
    return at;
  }

  const std::unordered_map<std::uint16_t, KindPlan>& plans_;
  const MemberProbe* probes_;
  std::size_t n_;
  std::array<std::uint16_t, kNear> near_;
  // Kept from walk to walk on each thread: a walk's few kinds and steps cost an allocation
  // apiece otherwise, on every thread that asks. Found once a walk: a thread's own variable
  // costs a call into the loader at each use.
  static std::vector<Step>& threadSteps() {
    thread_local std::vector<Step> steps;
    return steps;
  }
  static std::vector<Walk>& threadWalks() {
    thread_local std::vector<Walk> walks;
    return walks;
  }
  std::vector<Step>& steps_;
  std::vector<Walk>& walks_;

 public:
  // The variable-length integer at p when it takes at most four bytes (below 2^28, which
  // every integer, reference and count holds): its bytes, and its value in v; 0 when it is
  // longer or cut short.
  __attribute__((always_inline)) static std::size_t shortVar(const std::uint8_t* p, std::size_t left,
                                                             std::uint32_t& v) {
    v = 0;
    for (std::size_t i = 0; i < 4 && i < left; ++i) {
      v |= std::uint32_t(p[i] & 0x7f) << (7 * i);
      if (p[i] < 0x80) return i + 1;
    }
    return 0;
  }
  // One value stepped over as skipValue<CompactGet> steps over it (false where it fails); a
  // value whose counts and integers are short, without a call.
  __attribute__((always_inline)) static bool stepOver(In& in, std::uint8_t code, std::uint32_t len) {
    const std::uint8_t* p = in.p;
    const std::size_t left = in.left();
    std::uint32_t v;
    switch (code) {
      case kFixed: return in.skip(len);
      case wire::I32: case wire::REF: case wire::I64:
        if (const std::size_t at = shortVar(p, left, v)) return in.p = p + at, true;
        break;
      case wire::TEXT: case wire::BLOB: case wire::CURVE: case wire::SURFACE: case wire::BYTEARR: case wire::F64VEC: {
        const std::size_t at = shortVar(p, left, v);
        if (!at) break;
        std::size_t count = v;
        if (code == wire::BYTEARR && count > len) return false;
        if (code == wire::F64VEC) count *= 8;
        if (count > left - at) return false;
        in.p = p + at + count;
        return true;
      }
      case wire::REFS: {
        std::size_t at = shortVar(p, left, v);
        if (!at) break;
        for (std::uint32_t k = 0, refs = v; k < refs; ++k) {
          const std::size_t one = shortVar(p + at, left - at, v);
          if (!one) {
            at = 0;
            break;
          }
          at += one;
        }
        if (!at) break;
        in.p = p + at;
        return true;
      }
      case wire::I32VEC: case wire::TEXTVEC: case wire::I64VEC:
        if (left && p[0] == 0) return in.p = p + 1, true;
        break;
      default: break;
    }
    return skipValue<CompactGet>(in, code, len);
  }
};
// A record's flags, id, owner, scope and attributes stepped over, as the load reads them.
inline bool stepOverHeader(In& in) {
  std::uint32_t v;
  std::size_t flags = ProbeWalks::shortVar(in.p, in.left(), v);
  if (flags > 2) flags = 0;  // below 2^14 is a flags value; above, the load's check decides
  const std::size_t id = flags ? ProbeWalks::shortVar(in.p + flags, in.left() - flags, v) : 0;
  const std::size_t owner = id ? ProbeWalks::shortVar(in.p + flags + id, in.left() - flags - id, v) : 0;
  const std::size_t scope =
      owner ? ProbeWalks::shortVar(in.p + flags + id + owner, in.left() - flags - id - owner, v) : 0;
  if (scope) {
    in.p += flags + id + owner + scope;
    return ProbeWalks::stepOver(in, wire::REFS, 0);
  }
  std::uint16_t flagBits;
  std::int64_t idValue;
  std::uint32_t ref;
  return CompactGet::flags(in, flagBits) && CompactGet::s64(in, idValue) && CompactGet::ref(in, ref) &&
         CompactGet::ref(in, ref) && skipValue<CompactGet>(in, wire::REFS, 0);
}
}  // namespace gux::vzt
