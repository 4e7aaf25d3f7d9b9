/*
 * Table-driven tests of the FTP path helpers. Each row feeds one input to every slash helper,
 * normalisation collapses "." and ".." segments, and IsSafeFtpName must accept only a single path
 * component.
 */
#include "engine/ftp/FtpPath.h"

#include <gtest/gtest.h>

#include "util/Paths.h"

namespace orvel {
namespace {

TEST(FtpPath, SlashFunctions) {
  // Each row holds every helper's expected result for one input. An empty column means an empty
  // result: for "/data" the name is "data" and the path is empty, while "/data/" gives an empty
  // name and the path "/data".
  struct Case {
    const char* in;
    const char* include;
    const char* exclude;
    const char* leading;
    const char* name;
    const char* path;
  } cases[] = {
      {"/", "/", "", "", "", ""},
      {"a", "a", "a", "a", "a", ""},
      {"/data", "/data/", "/data", "data", "data", ""},
      {"/data/", "/data/", "/data", "data/", "", "/data"},
      {"/data/sub/file.txt", "/data/sub/file.txt/", "/data/sub/file.txt", "data/sub/file.txt", "file.txt", "/data/sub"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncludeTrailingSlash(c.in), c.include) << c.in;
    EXPECT_EQ(ExcludeTrailingPathDelimiter(c.in), c.exclude) << c.in;
    EXPECT_EQ(ExcludeLeadingSlash(c.in), c.leading) << c.in;
    EXPECT_EQ(ExtractFTPFileName(c.in), c.name) << c.in;
    EXPECT_EQ(ExtractFTPFilePath(c.in), c.path) << c.in;
  }
}

// A ".." at the root is dropped rather than refused, so "/../x/" becomes "/x/". A trailing slash
// in the input stays in the output.
TEST(FtpPath, NormalizeAlwaysEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/./b/", "/a/b/"},
      {"/a/b/../c/", "/a/c/"},
      {"/a/b/c/../../d", "/a/d"},
      {"/../x/", "/x/"},
      {"/../../x/../y", "/y"},
      {"a/../b", "b"},
      {"/a/.././b/", "/b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeFTPPath(c.in), c.out) << c.in;
}

// Dots inside a longer name pass, but "." and ".." themselves fail. So does any slash, backslash,
// line break or NUL. The NUL case is built with an explicit length of 3 so the byte reaches the
// string.
TEST(FtpPath, OnlySinglePathComponentsAreSafe) {
  for (const char* good : {"a", "README", ".hidden", "file name.txt", "..a", "a..", "%20#"})
    EXPECT_TRUE(IsSafeFtpName(good)) << good;
  for (const std::string& bad :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("../../x"),
        std::string("a\\b"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)})
    EXPECT_FALSE(IsSafeFtpName(bad)) << bad;
}

}  // namespace
}  // namespace orvel
