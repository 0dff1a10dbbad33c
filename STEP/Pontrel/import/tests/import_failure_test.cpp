// Failure paths forced through the test hook: a failed step is reported with its entity and
// leaves nothing half-built behind, and the next read is whole again. The hook fires once
// per name and process, so the steps run in one test, in this order.
#include <cstdlib>

#include "import_test_support.h"

using namespace importtest;

namespace {

class ImportFailureTest : public ImportTest {};

TEST_F(ImportFailureTest, ForcedFailuresAreReportedOnceAndLeaveNothingHalfBuilt) {
  setenv("ORV_TEST_XML_ERROR1", "Body", 1);
  setenv("ORV_TEST_XML_ERROR2", "Assembly", 1);

  // the part's body fails: reported against its product definition, not placed
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(FixturePath("part.stp")), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to convert STEP entity. Entity Type : product_definition / Entity ID : 32"),
            std::string::npos)
      << out;
  EXPECT_TRUE(TopTrees().empty());

  // the top assembly fails after its component was made: the component goes again
  SetUp();
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(FixturePath("asm2.stp")), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to convert STEP entity. Entity Type : product / Entity ID : 100"), std::string::npos)
      << out;
  EXPECT_TRUE(Components().empty());
  EXPECT_TRUE(TopTrees().empty());

  // each name fails once only
  SetUp();
  ASSERT_EQ(Import(FixturePath("asm2.stp")), 0);
  EXPECT_EQ(Components().size(), 3u);
  EXPECT_EQ(TopTrees().size(), 1u);

  unsetenv("ORV_TEST_XML_ERROR1");
  unsetenv("ORV_TEST_XML_ERROR2");
}

// A file the reader cannot take whole is not converted, and the log says where it broke:
// the line and the instance of each bad entity name, before the summary line.
TEST_F(ImportFailureTest, UnreadableEntityNamesAreReportedWithLineAndInstance) {
  testing::internal::CaptureStdout();
  EXPECT_NE(Import(FixturePath("garbage_names.stp")), 0);
  std::string out = testing::internal::GetCapturedStdout();
  const size_t summary = out.find("Error in reading input file");
  ASSERT_NE(summary, std::string::npos) << out;
  for (const char* where : {"line 17, #21", "line 22, #32"}) {
    const size_t at = out.find(where);
    EXPECT_NE(at, std::string::npos) << where << "\n" << out;
    EXPECT_LT(at, summary) << where;
  }
  EXPECT_TRUE(Components().empty());
}

}  // namespace
