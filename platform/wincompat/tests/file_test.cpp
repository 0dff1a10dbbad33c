/*
 * Checks path building, file copying and path splitting against a real file system. The fixture
 * gives each of its tests an empty directory and makes it current, so relative names resolve there
 * and expected absolute paths can be built from dir_. The splitting tests work on text alone and
 * need no fixture. Wide and narrow variants are run on the same inputs where both exist in a test,
 * and must agree.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "wincompat/codepage.h"
#include "wincompat/file.h"

namespace {

std::u16string U16(const std::string& s) { return wcToUtf16(s); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A fresh directory that is also the current directory for the test.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/wincompat_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Taken before the chdir below, since TearDown needs it to find the way back.
    oldCwd_ = wcCurrentDirectory();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the directory before deleting it, so the process is not left with a removed current
    // directory.
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_, oldCwd_;
};

TEST_F(TempDir, FullPathName) {
  // Resolution works on the text: "a" and "b" do not exist in the fresh directory, yet
  // "./a/../b/./c.stp" becomes "/b/c.stp" under it. Going above the root stays at "/", and a
  // trailing slash is kept.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"model.vzt", dir_ + "/model.vzt"},
      {"./a/../b/./c.stp", dir_ + "/b/c.stp"},
      {"/x/y/../z", "/x/z"},
      {"/../..", "/"},
      {"sub/", dir_ + "/sub/"},
      {"\xE6\xBC\xA2.stp", dir_ + "/\xE6\xBC\xA2.stp"},
  };
  for (const auto& c : cases) {
    WCHAR buf[1024];
    LPWSTR filePart = nullptr;
    const DWORD n = GetFullPathNameW(U16(c.in).c_str(), 1024, buf, &filePart);
    ASSERT_GT(n, 0u) << c.in;
    EXPECT_EQ(wcToUtf8(std::u16string(buf, n)), c.out) << c.in;
    // A result ending in a slash has no file name, so filePart is checked only for the others.
    if (c.out.back() != '/') {
      ASSERT_NE(filePart, nullptr);
      EXPECT_EQ(wcToUtf8(filePart), c.out.substr(c.out.rfind('/') + 1));
    }
    char narrow[1024];
    ASSERT_NE(_fullpath(narrow, c.in.c_str(), sizeof narrow), nullptr);
    EXPECT_EQ(std::string(narrow), c.out);
  }
}

TEST_F(TempDir, FullPathNameBufferRules) {
  const std::u16string expected = U16(dir_ + "/abc");
  WCHAR small[4];
  // On success the returned length leaves the terminator out; when the buffer is too small, the
  // required size includes it.
  EXPECT_EQ(GetFullPathNameW(u"abc", 4, small, nullptr), expected.size() + 1) << "size needed with the terminator";
  EXPECT_EQ(GetFullPathNameW(u"abc", 0, nullptr, nullptr), expected.size() + 1);
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameW(u"", 4, small, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char narrow[4];
  errno = 0;
  EXPECT_EQ(_fullpath(narrow, "abc", sizeof narrow), nullptr);
  EXPECT_EQ(errno, ERANGE);
  // With a null buffer the function allocates the result, and the caller releases it with free.
  char* owned = _fullpath(nullptr, "abc", 0);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(std::string(owned), dir_ + "/abc");
  std::free(owned);
}

TEST_F(TempDir, CopyFile) {
  WriteAll("src.stp", "ISO-10303-21;\n");
  // An unusual mode, so that the check on the copy cannot pass through the common default of 0644.
  chmod("src.stp", 0640);
  // The last argument is the Win32 fail-if-exists flag: TRUE refuses an existing target, FALSE
  // overwrites it.
  ASSERT_TRUE(CopyFileW(u"src.stp", u"copy.stp", TRUE));
  EXPECT_EQ(ReadAll("copy.stp"), "ISO-10303-21;\n");
  struct stat st {};
  ASSERT_EQ(stat("copy.stp", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteAll("other.stp", "old");
  SetLastError(0);
  EXPECT_FALSE(CopyFileW(u"src.stp", u"other.stp", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadAll("other.stp"), "old") << "an existing target is kept";
  EXPECT_TRUE(CopyFileW(u"src.stp", u"other.stp", FALSE));
  EXPECT_EQ(ReadAll("other.stp"), "ISO-10303-21;\n");

  SetLastError(0);
  EXPECT_FALSE(CopyFileW(u"missing.stp", u"x.stp", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A failed copy must not leave an empty target behind.
  EXPECT_FALSE(wcIsRegularFile("x.stp"));

  // Copying a file onto itself must not truncate it.
  SetLastError(0);
  // The target is the same file under another spelling, so comparing the two names as text would
  // not reveal it.
  EXPECT_FALSE(CopyFileW(u"src.stp", u"./src.stp", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadAll("src.stp"), "ISO-10303-21;\n");

  ASSERT_EQ(mkdir("adir", 0755), 0);
  EXPECT_FALSE(CopyFileW(u"adir", u"y", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(u"src.stp", u"nodir/z.stp", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(TempDir, RegularFileAndCurrentDirectory) {
  WriteAll("f", "x");
  ASSERT_EQ(mkdir("d", 0755), 0);
  EXPECT_TRUE(wcIsRegularFile("f"));
  EXPECT_FALSE(wcIsRegularFile("d"));
  EXPECT_FALSE(wcIsRegularFile("nothing"));
  EXPECT_FALSE(wcIsRegularFile(nullptr));
  EXPECT_EQ(wcCurrentDirectory(), dir_);
  char buf[4096];
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), dir_);
  // Two bytes cannot hold the path and its terminator, so the call fails instead of cutting it.
  EXPECT_EQ(_getcwd(buf, 2), nullptr);
  EXPECT_EQ(_getpid(), static_cast<int>(getpid()));
}

TEST(PathSplit, DriveDirectoryNameExtension) {
  // In each row the four parts joined give back the path. Only the last dot of the file name
  // starts the extension, so "a.b.step" splits into "a.b" and ".step", while the dot in
  // "dir.d/part" belongs to the directory.
  struct Case {
    const char* path;
    const char *drive, *dir, *fname, *ext;
  } cases[] = {
      {"C:\\data\\part.stp", "C:", "\\data\\", "part", ".stp"},
      {"\\\\server\\share\\a.b.step", "", "\\\\server\\share\\", "a.b", ".step"},
      {"/home/u/model.vzt", "", "/home/u/", "model", ".vzt"},
      {"sub\\dir/part", "", "sub\\dir/", "part", ""},
      {"part.stp", "", "", "part", ".stp"},
      {"dir.d/part", "", "dir.d/", "part", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto p = wcSplitPath(std::string_view(c.path));
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.fname, c.fname) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;

    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    ASSERT_EQ(_wsplitpath_s(U16(c.path).c_str(), drive, _MAX_DRIVE, dir, _MAX_DIR, fname, _MAX_FNAME, ext, _MAX_EXT), 0);
    EXPECT_EQ(wcToUtf8(dir), c.dir);
    EXPECT_EQ(wcToUtf8(fname), c.fname);
  }
  char drive[_MAX_DRIVE], tiny[3], fname[_MAX_FNAME];
  // The directory "\long\" needs seven characters with its terminator and gets three. The file
  // name would have fitted, yet it must come back empty as well.
  EXPECT_EQ(_splitpath_s("C:\\long\\part.stp", drive, sizeof drive, tiny, sizeof tiny, fname, sizeof fname, nullptr, 0),
            ERANGE);
  EXPECT_STREQ(fname, "") << "all outputs are emptied on failure";
  EXPECT_EQ(_splitpath_s(nullptr, drive, sizeof drive, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);
  // A null buffer is accepted only with size 0, which skips that part; a null buffer with size 3
  // contradicts itself.
  EXPECT_EQ(_splitpath_s("a", nullptr, 3, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);
}

TEST(PathSplit, SeparatorHelpers) {
  EXPECT_EQ(wcFileNamePart("C:\\out\\a.stp"), "a.stp");
  EXPECT_EQ(wcFileNamePart("out/dir\\a.stp"), "a.stp");
  EXPECT_EQ(wcFileNamePart("a\\b/c.x"), "c.x");
  // A drive colon ends the directory part too, even without a slash after it.
  EXPECT_EQ(wcFileNamePart("C:a.stp"), "a.stp");
  EXPECT_EQ(wcFileNamePart("plain"), "plain");
  EXPECT_EQ(wcFindLastSeparator("noseparator"), std::string_view::npos);
  // Runs of separators of either kind count as one, so neither the leading pair nor the doubled
  // ones produce empty components.
  EXPECT_EQ(wcSplitPathComponents("\\\\srv/share\\\\a//b.stp"),
            (std::vector<std::string>{"srv", "share", "a", "b.stp"}));
  EXPECT_EQ(wcToNativeSeparators("sub\\dir\\part.stp"), "sub/dir/part.stp");
}

}  // namespace
