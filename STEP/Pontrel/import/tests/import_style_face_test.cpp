// A face's own style reaches the neutral model: colour with transparency, layer number and
// text, and invisibility only when visibility is converted.
#include <cmath>

#include "import_test_support.h"

using namespace importtest;

namespace {

class ImportStyleFaceTest : public ImportTest {};

TEST_F(ImportStyleFaceTest, TransparentFaceOnANamedLayerHidden) {
  for (bool convertVisibility : {true, false}) {
    SCOPED_TRACE(convertVisibility ? "visibility converted" : "visibility not converted");
    // GoogleTest runs SetUp once per test, so the loop repeats it before each pass's import.
    SetUp();
    PontrelSettings::SetConvertLayer(true);
    PontrelSettings::SetConvertVisibility(convertVisibility);
    ASSERT_EQ(Import(FixturePath("style_face.stp")), 0);
    GxHandle body = nullptr;
    ax_GetModelFirstBody(ax_GetModel(), &body);
    ASSERT_NE(body, nullptr);
    int count = 0;
    GxHandle* faces = nullptr;
    // The guard holds the pointer's address, so it can be declared before the call that fills it.
    AxFreeGuard<GxHandle> guard(&faces);
    ASSERT_EQ(ax_GetAllFaceInBody(body, &count, &faces), 0);
    ASSERT_EQ(count, 1);
    double rgb[3] = {0, 0, 0};
    int set = 0;
    ASSERT_EQ(ax_GetFaceMaterialColorRgb(faces[0], rgb, &set), 0);
    EXPECT_EQ(set, 1);
    EXPECT_DOUBLE_EQ(rgb[0], 1.0);
    EXPECT_DOUBLE_EQ(rgb[1], 0.0);
    double opacity = 1.0;
    // Cleared because the colour query left it at 1, which would hide an opacity that was not set.
    set = 0;
    ASSERT_EQ(ax_GetFaceOpacity(faces[0], &opacity, &set), 0);
    EXPECT_EQ(set, 1);
    // Opacity is one minus the transparency, so 0.75 means a transparency of 0.25.
    EXPECT_NEAR(opacity, 0.75, 1e-12);
    int layer = -1;
    ax_GetFaceLayer(faces[0], &layer);
    EXPECT_EQ(layer, 5);
    char* text = nullptr;
    ASSERT_EQ(ax_GetFaceLayerText(faces[0], &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Skin");
    // The caller owns the text, so it is freed after its last use.
    ax_free(&text);
    int visible = -1;
    ax_GetFaceDispAttr(faces[0], GX_DISP_VISIBLE, &visible);
    // Without conversion the hidden face still counts as visible, hence 1 in the second pass.
    EXPECT_EQ(visible, convertVisibility ? 0 : 1);
  }
}

}  // namespace
