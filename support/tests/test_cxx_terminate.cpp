// The deliverables' std::terminate handler: an exception that escapes still says what it was and
// the process still ends with SIGABRT, as with the runtime's own handler.
#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <stdexcept>

namespace {

// Throwing out of a noexcept function is what the test is about.
#pragma GCC diagnostic ignored "-Wterminate"

[[noreturn]] void escape_from_noexcept(const char* what) noexcept { throw std::runtime_error(what); }

TEST(CxxTerminate, EscapedExceptionIsNamedByItsMessageAndAborts) {
  EXPECT_EXIT(escape_from_noexcept("store went away"), testing::KilledBySignal(SIGABRT),
              "terminate called after throwing an exception: store went away\n");
}

TEST(CxxTerminate, ExceptionThatIsNoStdExceptionStillAborts) {
  EXPECT_EXIT(([]() noexcept { throw 42; })(), testing::KilledBySignal(SIGABRT),
              "terminate called after throwing an exception\n");
}

TEST(CxxTerminate, TerminateWithoutExceptionAborts) {
  EXPECT_EXIT(std::terminate(), testing::KilledBySignal(SIGABRT),
              "terminate called without an active exception\n");
}

}  // namespace
