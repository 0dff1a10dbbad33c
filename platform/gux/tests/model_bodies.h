#pragma once
// Box-part models and the bodies of the model as the store holds them, looked at without
// loading them: shared by the tests of lazy and given-back bodies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file/vzt_file.h"
#include "gux.h"
#include "gux_ops.h"
#include "store/store.h"

namespace model_bodies {

// Each test starts from an empty model in which every body given back is kept deflated, as with
// no allowance set, unless the test says otherwise; the allowance is put back after it.
class EmptyModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    keptPlainBefore_ = gux::setKeptPlainBytes(0);
  }
  void TearDown() override {
    ax_clrall();
    gux::setKeptPlainBytes(keptPlainBefore_);
  }
  std::size_t keptPlainBefore_ = 0;
};

// n box parts side by side, named P<from>, P<from+1>...
inline std::vector<GxbPart> makeParts(int n, int from = 0) {
  std::vector<GxbPart> parts(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double corner[3] = {20.0 * (i + from), 0, 0};
    EXPECT_EQ(gxbCreateBoxPart(("P" + std::to_string(i + from)).c_str(), corner, nullptr, &parts[std::size_t(i)]), 0);
  }
  return parts;
}

// The model as a neutral file of that version.
inline std::vector<std::uint8_t> encode(std::uint16_t version = gux::kVztVersion) {
  std::vector<std::uint8_t> out;
  std::string err;
  gux::VztHeader h;
  h.version = version;
  EXPECT_EQ(gux::encodeModel(h, out, &err), 0) << err;
  return out;
}

// Bodies of the model in order.
inline std::vector<GxObject*> bodies() {
  std::vector<GxObject*> out;
  for (GxObject* o : gux::allObjects())
    if (o->kind == GxBody::kKind && !(o->flags & GX_DEAD)) out.push_back(o);
  return out;
}

// Which of them are not loaded.
inline std::vector<bool> lazyFlags() {
  std::vector<bool> out;
  for (GxObject* b : bodies()) out.push_back((b->flags & GX_LAZY) != 0);
  return out;
}

}  // namespace model_bodies
