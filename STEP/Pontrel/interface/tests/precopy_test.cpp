// Pre-copy of STEP input and the inflater.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include "STEPUtil.h"
#include "interface_test_util.h"
#include "wincompat/codepage.h"
#include "wincompat/locale.h"

namespace {

// The last argument of CopyStepFile limits how many bytes a zip member may inflate to; tests not
// about that limit pass this.
constexpr uint64_t kNoLimit = UINT64_MAX;

// A file lacking just its closing keyword line, the mildest form of a cut file.
const std::string kBody =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n#1=PRODUCT('a','b','',());\nENDSEC;\n";
const std::string kComplete = kBody + "END-ISO-10303-21;\n";

class PontrelInterfacePreCopy : public ::testing::Test {
 protected:
  // Must stay ahead of src and dst: members are initialised in the order declared, and both paths
  // are formed from it.
  itest::ScratchDir dir;
  itest::ReportCapture capture;
  std::string src = dir.file("in.stp");
  std::string dst = dir.file("out.stp");
  // Overwrites the source on each call but leaves the destination alone, so an earlier result
  // stays there unless the test removes it.
  int Copy(const std::string& content) {
    itest::WriteFile(src, content);
    return STEPUtil::CopyStepFile(src.c_str(), dst.c_str(), kNoLimit);
  }
  std::string Out() const { return itest::ReadFile(dst); }
};

struct CopyCase {
  const char* name;
  std::string input;
  int result;
  std::string output;
};

// Cut files are completed as far as needed: after ENDSEC just the end keyword is added, while
// inside an entity a semicolon and an ENDSEC come first. A first line without the full keyword
// gives 60, an empty file 70.
TEST_F(PontrelInterfacePreCopy, ResultsAndOutput) {
  const CopyCase cases[] = {
      {"complete file keeps its end", kComplete, 0, kComplete},
      {"byte-order mark is dropped", "\xEF\xBB\xBF" + kComplete, 0, kComplete},
      {"stray bytes before the keyword", "xxISO-10303-21;\nEND-ISO-10303-21;\n", 0,
       "ISO-10303-21;\nEND-ISO-10303-21;\n"},
      {"CR LF lines", "ISO-10303-21;\r\nHEADER;\r\nEND-ISO-10303-21;\r\n", 0,
       "ISO-10303-21;\nHEADER;\nEND-ISO-10303-21;\n"},
      {"cut after ENDSEC", kBody, 0, kBody + "END-ISO-10303-21;\n"},
      {"cut inside an entity", "ISO-10303-21;\nDATA;\n#1=PRODUCT('a',", 0,
       "ISO-10303-21;\nDATA;\n#1=PRODUCT('a',\n;\nENDSEC;\nEND-ISO-10303-21;\n"},
      {"header keyword only", "HEADER;\n", 60, ""},
      {"short first line", "ISO-10303\n", 60, ""},
      {"empty file", "", 70, ""},
  };
  for (const CopyCase& c : cases) {
    // Removed so that the output of the previous case cannot pass for this one's.
    std::remove(dst.c_str());
    EXPECT_EQ(Copy(c.input), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(Out(), c.output) << c.name;
    }
  }
}

TEST_F(PontrelInterfacePreCopy, CutFileIsReportedAsCut) {
  EXPECT_EQ(Copy(kBody), 0);
  EXPECT_NE(capture.text().find("WARNING: STEP file"), std::string::npos);
  // The captured text keeps growing, so finding it unchanged after the second copy proves that
  // copy silent.
  std::string before = capture.text();
  EXPECT_EQ(Copy(kComplete), 0);
  EXPECT_EQ(capture.text(), before);  // a complete file is quiet
}

TEST_F(PontrelInterfacePreCopy, LongLinesAreKeptWhole) {
  // One line of more than 200000 characters, so a reader working in fixed pieces has to join them
  // without adding a line break or losing a character.
  std::string line = "#1=PRODUCT('" + std::string(200000, 'x') + "','b','',());";
  std::string input = "ISO-10303-21;\nDATA;\n" + line + "\nENDSEC;\nEND-ISO-10303-21;\n";
  EXPECT_EQ(Copy(input), 0);
  EXPECT_EQ(Out(), input);
}

TEST_F(PontrelInterfacePreCopy, RawTwoByteTextBecomesX2Groups) {
  UINT previous = wcSetAnsiCodePage(932);
  ASSERT_NE(previous, 0u);
  ASSERT_NE(wcSetLocaleCType("japanese"), nullptr);
  EXPECT_EQ(Copy("ISO-10303-21;\n#1=PRODUCT('\x93\xFA\x96\x7B','');\nEND-ISO-10303-21;\n"), 0);
  // In code page 932 the bytes 93 FA are U+65E5 and 96 7B are U+672C. Neighbouring characters
  // share one X2 group, closed by X0.
  EXPECT_EQ(Out(), "ISO-10303-21;\n#1=PRODUCT('\\X2\\65E5672C\\X0\\','');\nEND-ISO-10303-21;\n");

  // A byte sequence that is no text of the code page stops the copy at its line number.
  std::remove(dst.c_str());
  // 81 opens a two-byte character and 20 cannot be its second byte. The two lines before it are
  // already written and stay in the output.
  EXPECT_EQ(Copy("ISO-10303-21;\nHEADER;\n#1=PRODUCT('\x81\x20');\nENDSEC;\n"), 100);
  EXPECT_EQ(Out(), "ISO-10303-21;\nHEADER;\n");
  EXPECT_NE(capture.text().find("line \"3\""), std::string::npos) << capture.text();
  // Locale and code page belong to the process, not to the fixture, so they are put back by hand.
  wcSetLocaleCType("C");
  wcSetAnsiCodePage(previous);
}

TEST_F(PontrelInterfacePreCopy, MissingPathsAndFiles) {
  EXPECT_EQ(STEPUtil::CopyStepFile(nullptr, dst.c_str(), kNoLimit), 1);
  EXPECT_EQ(STEPUtil::CopyStepFile(src.c_str(), nullptr, kNoLimit), 1);
  EXPECT_EQ(STEPUtil::CopyStepFile(dir.file("missing.stp").c_str(), dst.c_str(), kNoLimit), 10);
  // The source has to exist now, so that 20 can only come from the destination.
  itest::WriteFile(src, kComplete);
  EXPECT_EQ(STEPUtil::CopyStepFile(src.c_str(), dir.file("no/such/dir/out.stp").c_str(), kNoLimit), 20);
}

TEST_F(PontrelInterfacePreCopy, ZipContainerIsInflatedFirst) {
  std::string zipPath = dir.file("in.stpZ");
  zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip(zip, "in.stp", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, kComplete.data(), static_cast<unsigned>(kComplete.size())), ZIP_OK);
  zipCloseFileInZip(zip);
  zipClose(zip, nullptr);
  EXPECT_EQ(STEPUtil::CopyStepFile(zipPath.c_str(), dst.c_str(), kNoLimit), 0);
  EXPECT_EQ(Out(), kComplete);
  // a member inflating past the limit given is damaged to the copy, and leaves nothing behind
  EXPECT_EQ(STEPUtil::CopyStepFile(zipPath.c_str(), dst.c_str(), kComplete.size() - 1), 30);
  // The limit is inclusive: exactly the member's size passes, one byte less gives 30.
  EXPECT_EQ(STEPUtil::CopyStepFile(zipPath.c_str(), dst.c_str(), kComplete.size()), 0);
  // Nothing but the destination is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  // The two files are the container and the destination; this test never writes src.
  EXPECT_EQ(files, 2);

  // Starts with the zip signature, so it is taken for a container, but no valid entry follows.
  itest::WriteFile(zipPath, "PK\x03\x04 broken");
  EXPECT_EQ(STEPUtil::CopyStepFile(zipPath.c_str(), dst.c_str(), kNoLimit), 30);
}

// Makes a bare zlib stream with no container around it. compressBound gives the largest size
// needed, and compress then sets size to the bytes used.
std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

TEST(PontrelInterfaceInflate, Results) {
  itest::ScratchDir dir;
  std::string src = dir.file("in.z"), dst = dir.file("out");
  struct Case {
    const char* name;
    std::string plain;
    std::size_t cut;  // bytes removed from the end of the compressed stream
    int result;
  };
  std::string exact(4096, 'a');
  // A changing pattern, unlike the uniform big text, so bytes lost or moved would show.
  for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = static_cast<char>('a' + (i * 7) % 26);
  std::string big(100000, 'q');
  const Case cases[] = {
      {"exactly one block", exact, 0, 0},
      {"several blocks", big, 0, 0},
      {"empty", "", 0, 0},
      {"cut short", big, 10, 30},
  };
  for (const Case& c : cases) {
    std::string z = Deflate(c.plain);
    itest::WriteFile(src, z.substr(0, z.size() - c.cut));
    EXPECT_EQ(STEPUtil::InflateFile(src.c_str(), dst.c_str()), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(itest::ReadFile(dst), c.plain) << c.name;
    } else {
      // The cases before this one left a destination file, so its absence shows that a failed
      // inflate does not leave an old result standing either.
      EXPECT_FALSE(std::filesystem::exists(dst)) << c.name;
    }
  }
  itest::WriteFile(src, "not a zlib stream at all");
  EXPECT_EQ(STEPUtil::InflateFile(src.c_str(), dst.c_str()), 30);
  EXPECT_EQ(STEPUtil::InflateFile(nullptr, dst.c_str()), 1);
  EXPECT_EQ(STEPUtil::InflateFile(dir.file("missing").c_str(), dst.c_str()), 10);
  EXPECT_NE(STEPUtil::InflateFile(src.c_str(), dir.file("no/dir/out").c_str()), 0);
}

}  // namespace
