// write_all: every byte goes out through short writes; a descriptor that fails gives its error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/handles.h"

namespace {

TEST(WriteAll, GoesOnAfterShortWritesOfAFullPipe) {
  support::Pipe p;
  ASSERT_TRUE(p.open());
  const std::string data(1 << 20, 'q');  // far more than a pipe holds: the writer waits for the reader
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(p.read.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(support::write_all(p.write.get(), data.data(), data.size()), static_cast<long>(data.size()));
  p.write.reset();
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(WriteAll, AFailingDescriptorGivesItsError) {
  EXPECT_EQ(support::write_all(-1, "x", 1), -1);
  EXPECT_EQ(support::write_all(-1, "", 0), 0) << "nothing to write is no failure";
}

}  // namespace
