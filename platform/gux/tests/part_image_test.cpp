// Parts built in private models, on this thread or others, and taken over by the shared model
// through their images: the same file as parts built in the shared model; what the images
// cannot carry, and damaged images, refused with nothing changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gux.h"
#include "gux_image.h"
#include "lumo.h"
#include "model_bodies.h"
#include "store/store.h"

namespace {

class PartImageTest : public model_bodies::EmptyModelTest {
 protected:
  static std::string name(int i) { return "P" + std::to_string(i); }
  // Odd parts also get a polygon representation of their box, a capture on the component and,
  // after those, one more vertex in the body: its contents no longer lie together. Parts 1, 5...
  // log a failure on the model, parts 3, 7... one against their body, which then keeps its
  // contents whole, with no section.
  static void addBox(int i, GxbPart* part) {
    const double corner[3] = {20.0 * i, 0, 0};
    ASSERT_EQ(gxbAddBoxBrep(name(i).c_str(), corner, nullptr, part), 0);
    if (i % 2 == 0) return;
    if (i % 4 == 1) {
      ASSERT_EQ(ax_LogC2EFailedComponent(ax_GetModel(), 1, "PRODUCT", "#1", "logged on the model"), 0);
    } else {
      ASSERT_EQ(ax_LogC2EFailedEntity(part->body, 2, "FACE", "#2", "logged against the body"), 0);
    }
    GxHandle polygonRep = nullptr, volume = nullptr, capture = nullptr, vertex = nullptr;
    ASSERT_EQ(gxbAddPolygonBox(*part, &polygonRep, &volume), 0);
    ASSERT_EQ(gxbAddCapture(part->component, "Shot", "capture", &capture), 0);
    const double point[3] = {20.0 * i + 5, 5, 5};
    ASSERT_EQ(ax_SetCurrentBody(part->body), 0);
    ASSERT_EQ(ax_addvtx(9, -1, 1, 1, 1, -1, point, &vertex), 0);
  }
  // Part i built where the calling thread works now, then its image.
  static std::vector<std::uint8_t> imageOfPart(int i, std::string* why) {
    std::vector<std::uint8_t> image;
    GxPrivateModel own;
    EXPECT_TRUE(own.entered());
    GxbPart part;
    EXPECT_EQ(gxbCreatePartComponent(name(i).c_str(), &part), 0);
    addBox(i, &part);
    EXPECT_EQ(ax_TakePartImage(part.component, &image, why), 0) << *why;
    return image;
  }
  // Parts 0..n-1 built in the shared model, their bodies given back: the file.
  static std::vector<std::uint8_t> builtInShared(int n) {
    ax_clrall();
    for (int i = 0; i < n; ++i) {
      GxbPart part;
      EXPECT_EQ(gxbCreatePartComponent(name(i).c_str(), &part), 0);
      addBox(i, &part);
      EXPECT_EQ(ax_ReleaseComponentBodies(part.component), 0);
    }
    return model_bodies::encode();
  }
  static std::size_t liveObjects() {
    std::size_t n = 0;
    for (GxObject* o : gux::allObjects()) n += !(o->flags & GX_DEAD);
    return n;
  }
};

// Parts built on threads of their own, two at a time, and taken over in order; the first one
// makes the model's list of bodies as it is taken over.
TEST_F(PartImageTest, PartsBuiltApartGiveTheFileOfPartsBuiltInTheSharedModel) {
  constexpr int kParts = 6;
  const std::vector<std::uint8_t> expected = builtInShared(kParts);

  ax_clrall();
  for (int i = 0; i < kParts; i += 2) {
    std::vector<std::uint8_t> images[2];
    std::string why[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) threads.emplace_back([&, k] { images[k] = imageOfPart(i + k, &why[k]); });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < 2; ++k) {
      ASSERT_FALSE(images[k].empty()) << why[k];
      GxbPart part;
      ASSERT_EQ(gxbCreatePartComponent(name(i + k).c_str(), &part), 0);
      std::string reason;
      ASSERT_EQ(ax_AdoptPartImage(part.component, images[k].data(), images[k].size(), &reason), 0) << reason;
    }
  }
  // Taken over as bodies given back, never decoded, but for the one kept whole.
  EXPECT_EQ(model_bodies::lazyFlags(), std::vector<bool>({true, true, true, false, true, true}));
  EXPECT_EQ(model_bodies::encode(), expected);

  // A body taken over loads as it was built.
  const std::vector<GxObject*> bodies = model_bodies::bodies();
  int faces = 0;
  ASSERT_EQ(ax_GetBodyFaceNum(bodies.back(), &faces), 0);
  EXPECT_EQ(faces, 6);
}

TEST_F(PartImageTest, BuiltOnThisThreadTooAndKeptPlainWithinTheAllowance) {
  const std::vector<std::uint8_t> expected = builtInShared(3);
  ax_clrall();
  gux::setKeptPlainBytes(std::size_t(1) << 30);
  GxbPart first;
  ASSERT_EQ(gxbCreatePartComponent(name(0).c_str(), &first), 0);
  addBox(0, &first);
  for (int i = 1; i < 3; ++i) {
    std::string why;
    const std::vector<std::uint8_t> image = imageOfPart(i, &why);
    GxbPart part;
    ASSERT_EQ(gxbCreatePartComponent(name(i).c_str(), &part), 0);
    ASSERT_EQ(ax_AdoptPartImage(part.component, image.data(), image.size(), &why), 0) << why;
    const GxObject* body = model_bodies::bodies().back();
    const std::uint8_t* bytes = nullptr;
    std::size_t n = 0, inflated = 1;
    std::uint32_t count = 0;
    ASSERT_TRUE(gux::keptSection(body, &bytes, &n, &count, &inflated));
    EXPECT_EQ(inflated, 0u) << "kept deflated within the allowance";
  }
  ASSERT_EQ(ax_ReleaseComponentBodies(first.component), 0);
  EXPECT_EQ(model_bodies::encode(), expected);
}

TEST_F(PartImageTest, PrivateModelStartsWithTheSharedValuesAndLeavesThemAlone) {
  ASSERT_EQ(ax_SetModelUnit(ax_GetModel(), 25.4), 0);
  GxHandle shared = ax_GetModel();
  double tol[2] = {0, 0}, angle = 0;
  ASSERT_EQ(nfGetTol(tol, &angle), 0);
  {
    GxPrivateModel own;
    ASSERT_TRUE(own.entered());
    EXPECT_NE(ax_GetModel(), shared);
    GxPrivateModel nested;
    EXPECT_FALSE(nested.entered());
    double unit = 0;
    ASSERT_EQ(ax_GetModelUnit(ax_GetModel(), &unit), 0);
    EXPECT_EQ(unit, 25.4);
    ASSERT_EQ(ax_SetModelUnit(ax_GetModel(), 1.0), 0);
    const double other[2] = {0.5, 0.25};
    ASSERT_EQ(nfSetTol(other, 0.125), 0);
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Apart", nullptr, nullptr, &part), 0);
  }
  EXPECT_EQ(ax_GetModel(), shared);
  EXPECT_EQ(ax_LeavePrivateModel(), 1);
  double unit = 0;
  ASSERT_EQ(ax_GetModelUnit(ax_GetModel(), &unit), 0);
  EXPECT_EQ(unit, 25.4);
  EXPECT_TRUE(model_bodies::bodies().empty());
  double now[2] = {0, 0}, nowAngle = 0;
  ASSERT_EQ(nfGetTol(now, &nowAngle), 0);
  EXPECT_EQ(now[0], tol[0]);
  EXPECT_EQ(now[1], tol[1]);
  EXPECT_EQ(nowAngle, angle);
}

// Values kept on one thread start another thread's private model as they were kept, whatever the
// shared model holds by then, and tell whether a model holds them still.
TEST_F(PartImageTest, PrivateModelStartsFromValuesKeptBefore) {
  ASSERT_EQ(ax_SetModelUnit(ax_GetModel(), 25.4), 0);
  GxModelValues* kept = ax_CopyModelValues();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(ax_ModelValuesAre(kept), 1);
  GxbPart made;
  ASSERT_EQ(gxbCreateBoxPart("Shared", nullptr, nullptr, &made), 0);
  EXPECT_EQ(ax_ModelValuesAre(kept), 1) << "objects and parts are no stored values";
  ASSERT_EQ(ax_SetModelUnit(ax_GetModel(), 1.0), 0);
  EXPECT_EQ(ax_ModelValuesAre(kept), 0);

  double unit = 0;
  int same = -1;
  std::thread other([&] {
    GxPrivateModel own(kept);
    if (!own.entered()) return;
    ax_GetModelUnit(ax_GetModel(), &unit);
    same = ax_ModelValuesAre(kept);
  });
  other.join();
  EXPECT_EQ(unit, 25.4);
  EXPECT_EQ(same, 1);
  double now = 0;
  ASSERT_EQ(ax_GetModelUnit(ax_GetModel(), &now), 0);
  EXPECT_EQ(now, 1.0);
  EXPECT_EQ(ax_EnterPrivateModelFrom(nullptr), 1);
  EXPECT_EQ(ax_ModelValuesAre(nullptr), 0);
  ax_FreeModelValues(kept);
}

TEST_F(PartImageTest, ImageCarriesTheModelValuesAndKernelTolerancesThePartSet) {
  GxbPart first;
  ASSERT_EQ(gxbCreateBoxPart("First", nullptr, nullptr, &first), 0);
  std::vector<std::uint8_t> image;
  std::string why;
  {
    GxPrivateModel own;
    GxbPart part;
    ASSERT_EQ(gxbCreatePartComponent("Second", &part), 0);
    addBox(1, &part);
    ASSERT_EQ(ax_SetModelUnit(ax_GetModel(), 2.5), 0);
    const double set[2] = {0.002, 1e-7};
    ASSERT_EQ(nfSetTol(set, 0.01), 0);
    ASSERT_EQ(ax_TakePartImage(part.component, &image, &why), 0) << why;
  }
  GxbPart part;
  ASSERT_EQ(gxbCreatePartComponent("Second", &part), 0);
  ASSERT_EQ(ax_AdoptPartImage(part.component, image.data(), image.size(), &why), 0) << why;
  double unit = 0, tol[2] = {0, 0}, angle = 0;
  ASSERT_EQ(ax_GetModelUnit(ax_GetModel(), &unit), 0);
  EXPECT_EQ(unit, 2.5);
  ASSERT_EQ(nfGetTol(tol, &angle), 0);
  EXPECT_EQ(tol[0], 0.002);
  EXPECT_EQ(angle, 0.01);
}

// What the private model made or changed outside the part's component refuses the image: the
// caller then converts the part in the shared model.
TEST_F(PartImageTest, ImageRefusedWhenThePartTouchedTheOutside) {
  GxbPart sharedPart;
  ASSERT_EQ(gxbCreateBoxPart("Shared", nullptr, nullptr, &sharedPart), 0);
  const struct Case {
    const char* what;
    const char* says;
    std::function<void(const GxbPart&)> touch;
  } cases[] = {
      {"a layer filter of the model", "component-level values",
       [](const GxbPart&) {
         GxHandle filter = nullptr;
         gxbAddLayerFilter("L", &filter);
       }},
      {"another component", "another component",
       [](const GxbPart&) {
         GxHandle other = nullptr;
         v3_CreateComponent(ax_GetModel(), 3, &other);
       }},
      {"a reference into the shared model", "refers to a GxCompRep",
       [&](const GxbPart& part) { v3_AddCompRepEqualCompRep(part.brep, sharedPart.brep); }},
      {"a tree attached to the model", "component-level values", [](const GxbPart& part) { v3_AttachModelOccTree(ax_GetModel(), part.tree); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image;
    std::string why;
    {
      GxPrivateModel own;
      GxbPart part;
      ASSERT_EQ(gxbCreatePartComponent("Apart", &part), 0);
      addBox(1, &part);
      c.touch(part);
      EXPECT_NE(ax_TakePartImage(part.component, &image, &why), 0);
    }
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST_F(PartImageTest, DamagedImageRefusedWithAMessageAndNothingMade) {
  GxbPart first;
  ASSERT_EQ(gxbCreateBoxPart("First", nullptr, nullptr, &first), 0);
  std::string why;
  const std::vector<std::uint8_t> good = imageOfPart(1, &why);
  ASSERT_GT(good.size(), 64u);
  // With the checksum made again, so that the structure's own checks are what refuses it.
  auto resealed = [](std::vector<std::uint8_t> b) {
    b.erase(b.end() - 4, b.end());
    const std::uint32_t crc = gux::crc32c(0, b.data(), b.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(&crc);
    b.insert(b.end(), p, p + 4);
    return b;
  };
  std::vector<std::uint8_t> flipped = good, cut(good.begin(), good.begin() + 40), badKind = good, trailing = good;
  flipped[good.size() / 2] ^= 0x5a;
  badKind[7] = 0xff;  // the first kind of the object table
  badKind[8] = 0xff;
  trailing.insert(trailing.end() - 4, 0x00);
  const struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"a byte changed", flipped, "checksum"},
      {"cut short", cut, "checksum"},
      {"an unknown kind", resealed(badKind), "kind"},
      {"a byte past its end", resealed(trailing), "damaged"},
      {"nothing", {}, "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GxbPart part;
    ASSERT_EQ(gxbCreatePartComponent("Second", &part), 0);
    const std::size_t before = liveObjects();
    std::string reason;
    EXPECT_NE(ax_AdoptPartImage(part.component, c.bytes.data(), c.bytes.size(), &reason), 0);
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    EXPECT_EQ(liveObjects(), before);
    EXPECT_EQ(model_bodies::bodies().size(), 1u);
  }
}

}  // namespace
