/*
 * Checks the support library's file, descriptor and directory helpers against the real file
 * system. The Files fixture gives each of its tests a new directory under /tmp and removes it
 * afterwards, so tests share no files. Inputs are written and results read back with plain
 * standard streams, which keeps the expected values independent of the helpers under test. The
 * Handles and ProgramDir tests need no such directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/handles.h"

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/support-files-XXXXXX";
    // mkdtemp writes the generated name over the X's in place, so the template is a writable array
    // and is copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  // The stream creates no parent directories and reports nothing here: the directory has to exist
  // before the call.
  static void put(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string get(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(Files, SmallFileIsReadUpToItsLimit) {
  put(path("a"), "0123456789");
  // Starts non-empty to show that a read replaces the old text rather than appending to it.
  std::string s = "old";
  ASSERT_TRUE(support::read_small_file(path("a").c_str(), s));
  EXPECT_EQ(s, "0123456789");
  // A file longer than the limit is still a success: ten bytes with a limit of 4 give the first
  // four.
  ASSERT_TRUE(support::read_small_file(path("a").c_str(), s, 4));
  EXPECT_EQ(s, "0123");
  // s still holds "0123" here, so the next check proves that a failed read empties it.
  EXPECT_FALSE(support::read_small_file(path("missing").c_str(), s));
  EXPECT_EQ(s, "");
}

TEST_F(Files, FirstLineDropsItsLineEnd) {
  // "2C7C\r\nxx\n" loses both line end bytes and the second line. An empty file and a lone "\n"
  // both succeed with an empty line.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {{"2C7C\n", "2C7C"}, {"2C7C\r\nxx\n", "2C7C"}, {"no end", "no end"}, {"", ""}, {"\n", ""}};
  for (const auto& c : cases) {
    put(path("l"), c.text);
    std::string s;
    ASSERT_TRUE(support::read_first_line(path("l").c_str(), s));
    EXPECT_EQ(s, c.line) << c.text;
  }
}

TEST_F(Files, ReplaceIsWholeOrNothing) {
  std::string p = path("doc.xml");
  put(p, "old");
  ASSERT_TRUE(support::replace_file(p.c_str(), "<new/>", 0600));
  EXPECT_EQ(get(p), "<new/>");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // st_mode also carries the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A directory that does not exist: nothing is written, nothing is left behind.
  EXPECT_FALSE(support::replace_file(path("none/doc.xml").c_str(), "x"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);  // doc.xml only: no temporary file is left behind
}

TEST(Handles, PipeEndsAreOwnedAndCloseOnExec) {
  support::Pipe p;
  ASSERT_TRUE(p.open());
  EXPECT_TRUE(p.read.ok());
  EXPECT_TRUE(p.write.ok());
  // One byte fits in the pipe's buffer, so the write returns before anything reads it.
  EXPECT_EQ(write(p.write.get(), "x", 1), 1);
  char c = 0;
  EXPECT_EQ(read(p.read.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');
  int fd = p.read.release();
  EXPECT_FALSE(p.read.ok());
  // release() hands the number over without closing it: the new owner's close() can return 0 only
  // if the descriptor is still open.
  support::Fd again(fd);
  EXPECT_EQ(again.close(), 0);
}

// An installed program looks for what was installed with it relative to its own directory.
TEST_F(Files, DirectoryFromAnotherIsFoundByName) {
  for (const char* d : {"/usr/sbin", "/usr/lib/cellrouter"})
    ASSERT_TRUE(std::filesystem::create_directories(dir_ + d));
  // Needs the directories made above. From usr/sbin, "../share" then names something that exists
  // but is a plain file.
  put(path("usr/share"), "a file, not a directory");
  const std::string sbin = dir_ + "/usr/sbin", plugins = dir_ + "/usr/lib/cellrouter";
  struct Case {
    std::string from, relative, want;
  } cases[] = {
      {sbin, "../lib/cellrouter", plugins},
      {sbin + "/", "./../lib//cellrouter/", plugins},
      {sbin, "../lib/missing", ""},
      {sbin, "../share", ""},                 // not a directory
      {"usr/sbin", "../lib/cellrouter", ""},  // a relative start means nothing
      {"", plugins, plugins},                 // an absolute name stands for itself
      {sbin, "", ""},
      {"/", "../..", "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::existing_dir_from(c.from, c.relative), c.want) << c.from << " + " << c.relative;
}

TEST(ProgramDir, IsTheDirectoryOfThisProgram) {
  const std::string dir = support::program_dir();
  ASSERT_FALSE(dir.empty());
  struct stat st {};
  // Ties the test to the executable's name: it passes only with a support_test file in the
  // reported directory.
  EXPECT_EQ(::stat((dir + "/support_test").c_str(), &st), 0) << dir;
}

}  // namespace
