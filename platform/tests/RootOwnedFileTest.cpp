/*
 * Tests NotRootOwnedReason. It returns an empty reason only for a regular file that neither the
 * file nor any folder on its way leaves open to change by users other than root. It also reports
 * the path that will actually be run. Each case builds a fresh root-owned tree of 0755 folders
 * holding a 0755 program, changes one thing and checks the verdict. The second test covers
 * symbolic links. Both need root to create files owned by other users.
 */
#include "platform/RootOwnedFile.h"

#include "testsupport/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

// "<tree>/opt/app/program", root's, as an installation for all users lays it out.
struct Tree {
  // The chmod calls set 0755 whatever the umask took off when the folders and file were created.
  Tree() {
    fs::create_directories(folder);
    WriteFile(program, "#!/bin/sh\n");
    ::chmod(folder.parent_path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(program.c_str(), 0755);
  }
  TempDir root;
  // Members are initialised in declaration order, so root exists before folder and program are
  // derived from it, and all three exist before the constructor body runs.
  fs::path folder = root / "opt/app";
  fs::path program = folder / "program";
};

TEST(RootOwnedFile, OnlyAFileNoOtherUserCanChangeOrSwapPasses) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of root's and of another user need root to make";
  struct Case {
    const char* what;
    std::function<void(Tree&)> change;
    bool passes;
  };
  // The passing cases mark what still counts as out of others' reach: group root may write, and a
  // sticky, world-writable folder may lie on the way.
  const Case cases[] = {
      {"root's, 0755, in root's 0755 folders", [](Tree&) {}, true},
      {"group root may write", [](Tree& t) { ::chmod(t.program.c_str(), 0775); }, true},
      {"a sticky folder open to all on the way", [](Tree& t) { ::chmod(t.folder.parent_path().c_str(), 01777); }, true},
      {"another user's file", [](Tree& t) { ASSERT_EQ(::chown(t.program.c_str(), 65534, 0), 0); }, false},
      {"writable by all", [](Tree& t) { ::chmod(t.program.c_str(), 0757); }, false},
      {"writable by another group",
       [](Tree& t) {
         // Root still owns the file, but a group other than root's can now write to it, which
         // fails.
         ASSERT_EQ(::chown(t.program.c_str(), 0, 65534), 0);
         ::chmod(t.program.c_str(), 0775);
       },
       false},
      {"in another user's folder", [](Tree& t) { ASSERT_EQ(::chown(t.folder.c_str(), 65534, 65534), 0); }, false},
      {"below a folder another user owns",
       [](Tree& t) { ASSERT_EQ(::chown(t.folder.parent_path().c_str(), 65534, 65534), 0); }, false},
      {"in a folder open to all, not sticky", [](Tree& t) { ::chmod(t.folder.c_str(), 0777); }, false},
      {"a folder, not a file",
       [](Tree& t) {
         fs::remove(t.program);
         fs::create_directory(t.program);
       },
       false},
      {"missing", [](Tree& t) { fs::remove(t.program); }, false},
  };
  for (const Case& c : cases) {
    Tree tree;
    // A new tree for every case, so each change is judged alone.
    c.change(tree);
    std::string resolved;
    const std::string reason = NotRootOwnedReason(tree.program.string(), resolved);
    EXPECT_EQ(reason.empty(), c.passes) << c.what << ": " << reason;
    // With no links on the way, the resolved path equals the given one.
    if (c.passes) EXPECT_EQ(resolved, tree.program.string()) << c.what;
  }
}

TEST(RootOwnedFile, ALinkAnotherUserCouldChangeIsResolvedAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of root's and of another user need root to make";
  Tree tree;
  TempDir users;
  ASSERT_EQ(::chown(users.path().c_str(), 65534, 65534), 0);
  // The link sits in a folder another user owns and could be repointed, yet what counts is the
  // target, which is root's and passes.
  fs::create_symlink(tree.program, users / "program");
  std::string resolved;
  EXPECT_EQ(NotRootOwnedReason((users / "program").string(), resolved), "");
  EXPECT_EQ(resolved, tree.program.string());  // what is run is the target, not the link
  // A link to another user's file is that user's file.
  WriteFile(users / "theirs", "#!/bin/sh\n");
  ASSERT_EQ(::chown((users / "theirs").c_str(), 65534, 65534), 0);
  fs::remove(tree.program);
  // Now root's folder holds a link to a file another user owns, which must fail.
  fs::create_symlink(users / "theirs", tree.program);
  EXPECT_NE(NotRootOwnedReason(tree.program.string(), resolved), "");
}

}  // namespace
}  // namespace orvel::platform
