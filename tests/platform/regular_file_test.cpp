// Reading what the program did not write: only regular files are opened,
// and what is not one is refused at once instead of being waited on.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(RegularFile, ARegularFileIsOpenedWithItsSize) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "session.vrec";
  testing::WriteFileBytes(file, {1, 2, 3, 4, 5});
  const auto opened = OpenRegularFile(file.string());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->size, 5u);
  unsigned char bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened->file), 5u);
  EXPECT_EQ(bytes[4], 5);
  std::fclose(opened->file);
}

TEST(RegularFile, AnythingElseIsRefusedAtOnce) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    fs::path path;
    std::string why;  // empty: the system's reason
  };
  std::vector<Case> cases{
      {"a folder", dir.path(), "a folder"},
      {"nothing", dir.path() / "missing.vrec", ""},
  };
#ifndef _WIN32
  // Nobody writes into the FIFO: opening it to read would wait for ever.
  const fs::path fifo = dir.path() / "fifo.vrec";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"a FIFO", fifo, "not a regular file"});
  cases.push_back({"a device", "/dev/null", "not a regular file"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = OpenRegularFile(c.path.string());
    ASSERT_FALSE(opened);
    if (c.why.empty()) {
      EXPECT_FALSE(opened.error().empty());
    } else {
      EXPECT_EQ(opened.error(), c.why);
    }
  }
}

}  // namespace
}  // namespace velmora
