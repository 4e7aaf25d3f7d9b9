/*
 * Tests TIniFile on files written into a fresh TempDir. It covers lookups that trim and ignore
 * ASCII case, first-wins duplicates, the layout ToText gives back, strict number and boolean
 * parsing, and entries the format cannot hold. It also covers the key index under many deletes and
 * random edits, byte-exact round trips, writing through UpdateFile and UpdateFiles, load errors,
 * and the streaming loader. Writes keep the spelling of the first matching line and append new
 * keys after the last entry of their section.
 */
#include "util/Ini.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/TempDir.h"
#include "util/Strings.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs in a child process: loads the file as user "nobody" when root, reports on stderr.
[[noreturn]] void LoadAsUnprivilegedUser(const std::string& path) {
  // Supplementary groups and the group are dropped before the user, because after setuid the
  // process could no longer change them. Any failure exits with 2, which the exit-code check
  // rejects.
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
  const TIniFile ini(path);
  // Written to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
  std::fprintf(stderr, "error=%s value=%s", ini.LoadError().c_str(), ini.ReadString("s", "k", "default").c_str());
  _exit(0);
}

class IniTest : public ::testing::Test {
protected:
  // Each call overwrites the same test file, so one test can load several texts in turn.
  TIniFile Load(const std::string& text) {
    WriteFile(file_, text);
    return TIniFile(file_.string());
  }

  TempDir dir_;
  // Declared after dir_, so dir_ is already constructed when this initializer runs.
  fs::path file_ = dir_ / "test.ini";
};

TEST_F(IniTest, ReadsTrimmedKeysAndValuesIgnoringCase) {
  // The CR of each CRLF is a blank and is trimmed with the spaces. "Path" splits at its first "=",
  // so the value keeps "/a=b/c".
  const TIniFile ini = Load(
      "  [General] \r\n"
      "\tName = My rule \r\n"
      "Path=/a=b/c\r\n"
      "Empty=\n"
      "[ Other ]\n"
      "X=1");  // no line end at the end of the file
  EXPECT_EQ(ini.LoadError(), "");
  EXPECT_THAT(ini.ReadSections(), ElementsAre("General", "Other"));
  EXPECT_THAT(ini.ReadSection("general"), ElementsAre("Name", "Path", "Empty"));
  EXPECT_EQ(ini.ReadString("GENERAL", "name", "-"), "My rule");
  EXPECT_EQ(ini.ReadString("General", "Path", "-"), "/a=b/c");
  EXPECT_EQ(ini.ReadString("General", "Empty", "-"), "");
  // An empty value still makes the key exist.
  EXPECT_TRUE(ini.ValueExists("General", "Empty"));
  EXPECT_EQ(ini.ReadString("other", "x", "-"), "1");

  EXPECT_EQ(ini.ReadString("General", "Missing", "-"), "-");
  EXPECT_EQ(ini.ReadString("Missing", "Name", "-"), "-");
  EXPECT_FALSE(ini.ValueExists("Other", "Name"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST_F(IniTest, FirstOfDuplicateKeysWinsAndDeleteRemovesAll) {
  TIniFile ini = Load("[s]\nk=1\nother=x\nK=2\nk=3\n");
  // Keys match regardless of case and the first line wins; ReadSection names "k" once, in its
  // first spelling.
  EXPECT_EQ(ini.ReadString("s", "k", "-"), "1");
  EXPECT_THAT(ini.ReadSection("s"), ElementsAre("k", "other"));
  EXPECT_THAT(ini.ReadSectionValues("s"), ElementsAre("1", "x", "2", "3"));  // every line, as an index reads them
  EXPECT_TRUE(ini.ReadSectionValues("missing").empty());

  // Only the first matching line changes, and it keeps its own spelling "k"; the later "K=2" and
  // "k=3" stay.
  ini.WriteString("s", "K", "9");
  EXPECT_EQ(ini.ToText(), "[s]\nk=9\nother=x\nK=2\nk=3\n");

  // All three matching lines are removed, not only the first.
  ini.DeleteKey("s", "k");
  EXPECT_FALSE(ini.ValueExists("s", "k"));
  EXPECT_EQ(ini.ToText(), "[s]\nother=x\n");

  ini.Clear();
  // After Clear, a write starts a fresh text with the new section.
  ini.WriteString("new", "a", "b");
  EXPECT_EQ(ini.ToText(), "[new]\na=b\n");
}

TEST_F(IniTest, RepeatedSectionIsReadAsOne) {
  // "[A]" continues section "a", so z reads 3 while x still gives 1 from the first part.
  const TIniFile ini = Load("[a]\nx=1\n[b]\ny=2\n[A]\nz=3\nx=4\n");
  EXPECT_THAT(ini.ReadSections(), ElementsAre("a", "b"));
  EXPECT_EQ(ini.ReadString("a", "z", "-"), "3");
  EXPECT_EQ(ini.ReadString("a", "x", "-"), "1");
  // ToText gathers the repeated part under the first header and separates sections by one blank
  // line, though the input had none.
  EXPECT_EQ(ini.ToText(), "[a]\nx=1\nz=3\nx=4\n\n[b]\ny=2\n");
}

TEST_F(IniTest, OtherLinesStayWhereTheyAre) {
  TIniFile ini = Load(
      "; written by hand\n"
      "loose=before any section\n"
      "\n"
      "[s]\n"
      "a=1\n"
      "  ; comment  \n"
      "=no key\n"
      "garbage\n"
      "\n\n"
      "b=2\n"
      "[t]\n");
  // The comment, the "=no key" line and "garbage" are no keys, so only a and b are listed.
  EXPECT_THAT(ini.ReadSection("s"), ElementsAre("a", "b"));
  EXPECT_FALSE(ini.ValueExists("s", ""));
  ini.WriteString("s", "c", "3");
  ini.WriteString("u", "d", "4");
  // Comments come back trimmed, blank lines inside a section are dropped, and "c" goes after "b",
  // its section's last entry. The new [u] goes at the end after a blank line, while the preamble's
  // blank line is kept.
  EXPECT_EQ(ini.ToText(),
            "; written by hand\n"
            "loose=before any section\n"
            "\n"
            "[s]\n"
            "a=1\n"
            "; comment\n"
            "=no key\n"
            "garbage\n"
            "b=2\n"
            "c=3\n"
            "\n"
            "[t]\n"
            "\n"
            "[u]\n"
            "d=4\n");
}

TEST_F(IniTest, NumbersAndBooleansParseStrictlyOrGiveTheDefault) {
  constexpr int IntDefault = -7;
  constexpr std::int64_t Int64Default = -77;
  const struct {
    const char* text;
    std::optional<int> integer;
    std::optional<std::int64_t> int64;
    std::optional<bool> boolean;
  } cases[] = {
      {"42", 42, 42, true},
      {"-5", -5, -5, true},
      {"0", 0, 0, false},
      {"  12  ", 12, 12, true},  // blanks around a value are not part of it
      {"2147483647", 2147483647, 2147483647, true},
      {"-2147483648", std::numeric_limits<int>::min(), -2147483648LL, true},
      {"2147483648", std::nullopt, 2147483648LL, true},
      {"9223372036854775807", std::nullopt, std::numeric_limits<std::int64_t>::max(), true},
      {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const TIniFile ini = Load(std::string("[n]\nv=") + c.text + "\n");
    SCOPED_TRACE(std::string("value \"") + c.text + '"');
    // ReadInteger accepts only the int range: "2147483648" falls back to -7 while ReadInt64 reads
    // it.
    EXPECT_EQ(ini.ReadInteger("n", "v", IntDefault), c.integer.value_or(IntDefault));
    EXPECT_EQ(ini.ReadInt64("n", "v", Int64Default), c.int64.value_or(Int64Default));
    // A boolean follows the 64-bit parse, any non-zero number being true. It is read with both
    // defaults so a fallback cannot pass for a parsed value.
    EXPECT_EQ(ini.ReadBool("n", "v", true), c.boolean.value_or(true));
    EXPECT_EQ(ini.ReadBool("n", "v", false), c.boolean.value_or(false));
  }
}

TEST_F(IniTest, TypedValuesAreWrittenInTheirTextForm) {
  TIniFile ini(file_.string());
  ini.WriteInteger("t", "int", std::numeric_limits<int>::min());
  ini.WriteInt64("t", "big", std::numeric_limits<std::int64_t>::max());
  ini.WriteBool("t", "yes", true);
  ini.WriteBool("t", "no", false);
  // Booleans are written as 1 and 0, and numbers in full decimal, including both extreme values.
  EXPECT_EQ(ini.ToText(), "[t]\nint=-2147483648\nbig=9223372036854775807\nyes=1\nno=0\n");
  EXPECT_EQ(ini.ReadInteger("t", "int", 0), std::numeric_limits<int>::min());
  EXPECT_EQ(ini.ReadInt64("t", "big", 0), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(ini.ReadBool("t", "yes", false));
  EXPECT_FALSE(ini.ReadBool("t", "no", true));

  const TDateTime when = EncodeDateTime({2024, 3, 5, 13, 45, 30, 0});
  ini.WriteDateTime("t", "when", when);
  EXPECT_EQ(ini.ReadString("t", "when", ""), DateTimeToText(when));
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("t", "when", 0), when);
  // "-2147483648" is no date text, so ReadDateTime returns its default.
  EXPECT_EQ(ini.ReadDateTime("t", "int", 1.5), 1.5);
}

TEST_F(IniTest, WritesAppendNewKeysToTheirSectionAndNewSectionsAtTheEnd) {
  TIniFile ini = Load("[a]\nx=1\n\n[b]\ny=2\n");
  ini.WriteString("A", "X", "changed");
  ini.WriteString("a", "new", "n");
  ini.WriteString("c", "z", "3");
  ini.WriteString("b", "w", "4");
  // "x" keeps its spelling though written as "X". New keys land after their section's last entry,
  // before the blank line, and the new [c] follows [b] with a blank line between.
  EXPECT_EQ(ini.ToText(), "[a]\nx=changed\nnew=n\n\n[b]\ny=2\nw=4\n\n[c]\nz=3\n");
}

TEST_F(IniTest, WrittenNamesAndValuesAreTrimmedLikeReadOnes) {
  TIniFile ini(file_.string());
  ini.WriteString(" s ", " k ", "  v w \t");
  // Names and values are trimmed when written, so the stored value is "v w".
  EXPECT_EQ(ini.ReadString("s", "k", "-"), "v w");
  EXPECT_EQ(ini.ToText(), "[s]\nk=v w\n");
}

TEST_F(IniTest, EntriesTheFileCannotHoldAreRefused) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"s", "", "v"},       {"s", "  ", "v"},    {"s", "a=b", "v"}, {"s", "a\nb", "v"},
      {"s", "k", "x\ny"},   {"a\nb", "k", "v"}, {"s", "[k", "v]"},
  };
  TIniFile ini = Load("[s]\nk=old\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    // Each would read back differently. An empty or blank key vanishes after trimming, a "=" in
    // the key moves the split, and a line break starts a new line. "[k" with "v]" makes "[k=v]", a
    // section header.
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument);
  }
  // A refused write changes nothing.
  EXPECT_EQ(ini.ToText(), "[s]\nk=old\n");
  ini.WriteString("s", "[k", "v");  // only the pair would read as a section line
  ini.WriteString("s", "k]", "[v]");
  EXPECT_EQ(ini.ToText(), "[s]\nk=old\n[k=v\nk]=[v]\n");
}

TEST_F(IniTest, LookupsStayRightAfterManyDeletes) {
  // Large enough for erased lines to be dropped from the section part-way through; the comment
  // and the later duplicate must survive that with the first "f2" still winning.
  std::string text = "[files]\n";
  for (int i = 0; i < 300; ++i) {
    text += "f" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    if (i == 150) text += "; second half\n";
  }
  text += "F2=shadowed\n";
  TIniFile ini = Load(text);
  // Two thirds of the 300 keys go: those with i % 3 == 0 through upper-case names, so lookup
  // across case is exercised, and those with i % 3 == 1 through lower case.
  for (int i = 0; i < 300; i += 3) ini.DeleteKey("files", "F" + std::to_string(i));
  for (int i = 1; i < 300; i += 3) ini.DeleteKey("files", "f" + std::to_string(i));
  // Deleting a key that is already gone must change nothing.
  ini.DeleteKey("files", "f1");  // already gone
  // f0 was deleted, so this write appends it after the last line, "F2=shadowed".
  ini.WriteString("files", "f0", "again");

  std::vector<std::string> expected;
  std::string expectedText = "[files]\n";
  for (int i = 2; i < 300; i += 3) {
    // Each key with i % 3 == 2 keeps its value. f2 reads 2, not "shadowed", which ReadInteger
    // would turn into -1.
    EXPECT_EQ(ini.ReadInteger("files", "f" + std::to_string(i), -1), i);
    EXPECT_FALSE(ini.ValueExists("files", "f" + std::to_string(i - 1)));
    if (i > 2) {  // f0 was written again
      EXPECT_FALSE(ini.ValueExists("files", "f" + std::to_string(i - 2)));
    }
    expected.push_back("f" + std::to_string(i));
    expectedText += "f" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    // f150 was deleted, so the comment that followed it now follows f149.
    if (i == 149) expectedText += "; second half\n";
  }
  expected.push_back("f0");
  expectedText += "F2=shadowed\nf0=again\n";
  EXPECT_EQ(ini.ReadSection("files"), expected);
  EXPECT_EQ(ini.ReadString("files", "f0", "-"), "again");
  EXPECT_FALSE(ini.ValueExists("files", ""));
  EXPECT_EQ(ini.ToText(), expectedText);
}

TEST_F(IniTest, MatchesASimpleModelUnderMixedWritesAndDeletes) {
  // A small key space written and deleted at random keeps the index busy with collisions,
  // removals inside probe runs (also runs that wrap around the table's end) and compaction;
  // a list of pairs is the reference.
  constexpr int KeyCount = 200;
  // A fixed seed makes the keys and operations the same on every run.
  std::mt19937 random(12345);
  // Only "k" and "K" keys are generated, so "fixed" is never touched again and stays the first
  // line of the section.
  std::vector<std::pair<std::string, std::string>> model{{"fixed", "0"}};
  const auto inModel = [&](const std::string& key) {
    return std::find_if(model.begin(), model.end(), [&](const auto& entry) { return SameText(entry.first, key); });
  };
  TIniFile ini(file_.string());
  ini.WriteString("s", "fixed", "0");
  for (int step = 0; step < 8000; ++step) {
    std::string key = "k" + std::to_string(random() % KeyCount);
    // Half the keys are upper-cased, so a write or delete may spell a key differently from its
    // line.
    if (random() % 2) key = UpperCase(key);
    const auto found = inModel(key);
    // About one step in three is a delete.
    if (random() % 3 == 0) {
      ini.DeleteKey("s", key);
      if (found != model.end()) model.erase(found);
    } else {
      const std::string value = std::to_string(step);
      ini.WriteString("s", key, value);
      // Like TIniFile, the model keeps the first spelling of a key and changes only its value; a
      // new key goes to the end.
      if (found != model.end())
        found->second = value;
      else
        model.emplace_back(key, value);
    }
    if (step % 100 == 0 || step == 7999) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<std::string> keys;
      std::string text = "[s]\n";
      for (const auto& [k, v] : model) {
        keys.push_back(k);
        text += k + "=" + v + "\n";
      }
      for (int i = 0; i < KeyCount; ++i) {
        // Every key is looked up in upper case, which checks case-insensitive lookup for keys
        // stored in either spelling.
        const std::string k = "K" + std::to_string(i);
        const auto entry = inModel(k);
        ASSERT_EQ(ini.ReadString("s", k, "-"), entry == model.end() ? "-" : entry->second) << k;
      }
      ASSERT_EQ(ini.ReadSection("s"), keys);
      // The whole text must match the model in order, which shows deletes leave no line behind and
      // rewrites stay in place.
      ASSERT_EQ(ini.ToText(), text);
    }
  }
}

TEST_F(IniTest, EraseSectionKeepsTheOtherSectionsReachable) {
  TIniFile ini = Load("[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n");
  // Section names ignore case as well, and erasing a missing section changes nothing.
  ini.EraseSection("B");
  ini.EraseSection("missing");
  EXPECT_FALSE(ini.SectionExists("b"));
  EXPECT_EQ(ini.ReadString("c", "k", "-"), "3");
  ini.WriteString("c", "n", "4");
  ini.WriteString("b", "k", "new");
  // The re-created [b] goes to the end, after [c].
  EXPECT_EQ(ini.ToText(), "[a]\nk=1\n\n[c]\nk=3\nn=4\n\n[b]\nk=new\n");
}

TEST_F(IniTest, WrittenTextReadsBackToTheSameBytes) {
  const char* inputs[] = {
      "",
      "\xEF\xBB\xBF",
      "only=preamble\r\n; and a comment\r\n",
      "\xEF\xBB\xBF\r\n ;top \r\n\r\n [ A ] \r\n k = v \r\n=x\r\n\r\n[b]\r\n[a]\r\nk=dup\r\nj=[x]\r\nzz\r\r\n",
      "[s]\nk=v\n\n\n\n[t]\n\n",
      "\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=\xC3\xA4\n",  // a second mark is an ordinary line
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(std::string(input)));
    // The first ToText may normalise the input. Writing it out and loading it again must give the
    // same bytes, so ToText output is a fixed point.
    const std::string first = Load(input).ToText();
    WriteFile(file_, first);
    EXPECT_EQ(TIniFile(file_.string()).ToText(), first);
  }
}

TEST_F(IniTest, ByteOrderMarkIsKeptOnlyWhenTheFileHadOne) {
  // The mark is written back only when the file had one, and it is not part of the first section's
  // name.
  EXPECT_EQ(Load("\xEF\xBB\xBF[s]\nk=v\n").ToText(), "\xEF\xBB\xBF[s]\nk=v\n");
  EXPECT_EQ(Load("\xEF\xBB\xBF[s]\nk=v\n").ReadSections(), std::vector<std::string>{"s"});
  EXPECT_EQ(Load("[s]\nk=v\n").ToText(), "[s]\nk=v\n");
}

TEST_F(IniTest, UpdateFileWritesTheTextAndAMissingFileStartsEmpty) {
  const fs::path file = dir_ / "new.ini";
  TIniFile ini(file.string());
  // A missing file is no load error; the object starts empty.
  EXPECT_EQ(ini.LoadError(), "");
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("s", "k", "v");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(file), "[s]\nk=v\n");
  EXPECT_EQ(TIniFile(file.string()).ReadString("s", "k", "-"), "v");

  TIniFile nowhere((dir_ / "missing/x.ini").string());
  nowhere.WriteString("s", "k", "v");
  // With the folder missing the write throws, and the folder is not created.
  EXPECT_THROW(nowhere.UpdateFile(), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A replacement that writes back what is on disk leaves the file alone (same inode, no
// temporary); any difference, or a missing file, is written.
TEST_F(IniTest, ReplacingWithTheSameTextLeavesTheFileAlone) {
  const fs::path same = dir_ / "same.ini", other = dir_ / "other.ini", missing = dir_ / "missing.ini";
  WriteFile(same, "[s]\nk=v\n");
  WriteFile(other, "[s]\nk=old\n");
  const auto inode = [](const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto sameInode = inode(same), otherInode = inode(other);
  std::vector<TIniFile> files;
  for (const auto& path : {same, other, missing}) {
    // ForReplacing ignores what is on disk, so the same WriteString gives the same text for all
    // three paths.
    files.push_back(TIniFile::ForReplacing(path.string()));
    EXPECT_TRUE(files.back().ReadSections().empty()) << path;  // starts empty, whatever is on disk
    files.back().WriteString("s", "k", "v");
  }
  TIniFile::UpdateFiles({&files[0], &files[1], &files[2]});
  // The unchanged inode of "same" shows that file was not rewritten; the new inode of "other"
  // shows it was replaced by a new file.
  EXPECT_EQ(inode(same), sameInode);
  EXPECT_NE(inode(other), otherInode);
  for (const auto& path : {same, other, missing}) EXPECT_EQ(ReadFile(path), "[s]\nk=v\n") << path;

  TIniFile single = TIniFile::ForReplacing(same.string());
  single.WriteString("s", "k", "v");
  single.UpdateFile();
  EXPECT_EQ(inode(same), sameInode);
  single.WriteString("s", "k", "w");
  single.UpdateFile();
  EXPECT_EQ(ReadFile(same), "[s]\nk=w\n");
  // The disk holds "w" at this point, so "v" is a change and reaches the file.
  single.WriteString("s", "k", "v");  // back to what was first read: still written
  single.UpdateFile();
  EXPECT_EQ(ReadFile(same), "[s]\nk=v\n");
}

TEST_F(IniTest, FolderAtThePathIsReportedAndNeverReplaced) {
  // A folder stands where the file should be.
  fs::create_directory(file_);
  TIniFile ini(file_.string());
  EXPECT_THAT(ini.LoadError(), HasSubstr(file_.string()));
  EXPECT_THAT(ini.LoadError(), HasSubstr(std::strerror(EISDIR)));
  // After the failed load the read gives its default.
  EXPECT_EQ(ini.ReadString("s", "k", "default"), "default");
  ini.WriteString("s", "k", "v");
  try {
    ini.UpdateFile();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // UpdateFile refuses with the load error in its message, and the folder stays.
    EXPECT_THAT(e.what(), HasSubstr(ini.LoadError()));
  }
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(IniTest, FileWithoutReadPermissionIsReported) {
  WriteFile(file_, "[s]\nk=v\n");
  // No permission bits at all on the file.
  fs::permissions(file_, fs::perms::none);
  // Root reads everything, so the check runs as an unprivileged user in a child process.
  EXPECT_EXIT(LoadAsUnprivilegedUser(file_.string()), ::testing::ExitedWithCode(0),
              "error=Cannot read .*test\\.ini: Permission denied value=default");
}

// Streaming a section must read the file exactly as the whole-file parser does: the streamed
// section's entries in order, everything else kept as it would be.
TEST(IniStreaming, ReadsAsTheWholeFileParserDoes) {
  std::string big = "[Big]\n";
  // 120,000 long lines make the section several megabytes, so entries cross the pieces of the
  // streamed read.
  for (int i = 0; i < 120000; ++i) big += std::to_string(i) + "=/some/long/folder/name/file" + std::to_string(i) + "\n";
  const struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain", "[Detalies]\nLocation=/data/\nFoler Type=0\n\n[Big]\n0=/data/a\n1=/data/b\n"},
      {"byte order mark, CRLF, blanks and no final line break",
       "\xEF\xBB\xBF[Detalies]\r\n  Location = /data/ \r\n[ big ]\r\n0 = a \r\nkept line\r\n1=b"},
      {"preamble, repeated and interleaved sections",
       "; note\n[Big]\n0=a\n[Other]\nk=v\nk=w\n[BIG]\n1=b\n[Other]\nl=x\n"},
      {"lines longer than a piece of the read", big + "[Detalies]\nLocation=" + std::string(1 << 21, 'x') + "\n" + big},
      {"no streamed section", "[Detalies]\nLocation=/data/\n"},
      {"empty", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string file = (dir.path() / "location0.ini").string();
    WriteFile(file, c.text);
    TIniFile whole(file);
    std::vector<std::pair<std::string, std::string>> streamed;
    // The callback gets the index of the matching name in the list given (0 for "Big"), with key
    // and value. The returned object holds every other line.
    const TIniFile rest = TIniFile::LoadStreaming(file, {"Big"}, [&](std::size_t section, std::string_view key,
                                                                     std::string_view value) {
      EXPECT_EQ(section, 0u);
      streamed.emplace_back(key, value);
    });
    EXPECT_TRUE(rest.LoadError().empty()) << c.what;
    // Repeated and differently spelled parts ("[ big ]", "[BIG]") must stream in file order,
    // exactly the entries the whole-file parser lists.
    EXPECT_EQ(streamed, whole.ReadSectionEntries("Big")) << c.what;
    whole.EraseSection("Big");
    // The rest must equal the whole file with Big erased, layout and byte order mark included.
    EXPECT_EQ(rest.ToText(), whole.ToText()) << c.what;
  }
  // Read errors are reported as the constructor reports them.
  const TIniFile folder = TIniFile::LoadStreaming(dir.str(), {"Big"}, [](std::size_t, std::string_view, std::string_view) {
    ADD_FAILURE() << "nothing to stream";
  });
  EXPECT_EQ(folder.LoadError(), TIniFile(dir.str()).LoadError());
  EXPECT_FALSE(folder.LoadError().empty());
  // A missing file is no error here either, as with the constructor, even with an empty callback.
  EXPECT_TRUE(TIniFile::LoadStreaming(dir.str() + "/missing.ini", {"Big"}, {}).LoadError().empty());
}

}  // namespace
}  // namespace orvel
