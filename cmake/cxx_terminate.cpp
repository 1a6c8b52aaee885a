// The handler std::terminate calls in a deliverable.
//
// The C++ runtime's default handler names the type of the exception that escaped, and to do so it
// links the runtime's whole name demangler (about 40 KiB of code and tables) into every file that
// carries the static C++ runtime -- every library, plug-in and program of the router. Defining the
// handler variable here keeps the runtime's own definition, and with it the demangler, out of the
// link. What is lost is only the readable type name in a message printed just before abort(); the
// exception's what() is still shown, and a core dump still holds the whole exception.
#include <exception>
#include <typeinfo>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void write_text(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

[[noreturn]] void terminate_quietly() noexcept {
  static bool entered = false;
  if (!entered) {  // a throw from what() must not bring us back here
    entered = true;
    if (std::exception_ptr escaped = std::current_exception()) {
      write_text("terminate called after throwing an exception");
      try {
        std::rethrow_exception(escaped);
      } catch (const std::exception& e) {
        write_text(": ");
        write_text(e.what());
      } catch (...) {}
      write_text("\n");
    } else {
      write_text("terminate called without an active exception\n");
    }
  }
  std::abort();
}

}  // namespace

namespace __cxxabiv1 {
// The runtime's own definition of this variable lives in the object that also pulls in its
// verbose handler; one defined here is found first, so that object is never linked.
std::terminate_handler __terminate_handler = terminate_quietly;
}  // namespace __cxxabiv1
