// The box's own path and file helpers: which host directories count as lying inside another (what the
// box keeps visible under its fresh /tmp depends on it), and files that must keep the mode asked for
// whatever the caller's umask (a store seed can hold PIN codes and passwords).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../src/sysutil.h"

namespace {

TEST(SysUtil, PathWithinIsByWholeComponents) {
  const struct {
    const char* path;
    const char* dir;
    bool within;
  } cases[] = {
      {"/x/src", "/x/src", true},        {"/x/src/a", "/x/src", true},     {"/x/src/a/b", "/x/src", true},
      {"/x/src2", "/x/src", false},      {"/x/sr", "/x/src", false},       {"/x", "/x/src", false},
      {"/tmp/build", "/tmp", true},      {"/tmpfoo/build", "/tmp", false}, {"/var/lib", "/var", true},
      {"/x/src-old/a", "/x/src", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(routerbox::detail::path_within(c.path, c.dir), c.within) << c.path << " in " << c.dir;
}

TEST(SysUtil, WrittenFileHasExactlyTheModeAsked) {
  char tmpl[] = "/tmp/routerbox-sysutil-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/seed.txt";
  const mode_t old_mask = umask(0);  // the widest umask: nothing taken away
  // A file that was there with wider rights is replaced, not reused with its old mode.
  ASSERT_TRUE(routerbox::detail::write_file(file, "old", 0644));
  ASSERT_TRUE(routerbox::detail::write_file(file, "0x801E3210 str \"1234\"\n", 0600));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string text;
  ASSERT_TRUE(routerbox::detail::read_file(file, text));
  EXPECT_EQ(text, "0x801E3210 str \"1234\"\n");
  unlink(file.c_str());
  rmdir(tmpl);
}

}  // namespace
