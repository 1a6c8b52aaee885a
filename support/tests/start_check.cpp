// A program linked as the router's programs are (cmake/Deliverables.cmake): its own constructors run
// once each, in order, before main (a preinit entry, a C constructor, a C++ static object), its
// destructors after main, and main sees its arguments and environment. A timed wait on the steady
// clock (which on aarch64 reaches the C library through the baseline bindings) waits its span, and
// a notification from another thread ends it early.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <cstring>

namespace {

int steps = 0;   // which constructors ran, one decimal digit each, in order
char trail[64];  // what the destructor writes

void preinit_entry(int, char**, char**) { steps = steps * 10 + 1; }

__attribute__((constructor)) void c_constructor() { steps = steps * 10 + 2; }

struct StaticObject {
  StaticObject() { steps = steps * 10 + 3; }
  ~StaticObject() {
    const char text[] = "destructors ran\n";
    std::memcpy(trail, text, sizeof text);
    if (::write(STDOUT_FILENO, trail, sizeof text - 1) < 0) std::abort();
  }
};
StaticObject static_object;

}  // namespace

__attribute__((section(".preinit_array"), used)) void (*const preinit_hook)(int, char**,
                                                                            char**) = preinit_entry;

// The timed waits: a wait nobody ends lasts its span (not less, and not far more), one that
// another thread ends returns at once.
bool timed_waits_work() {
  using namespace std::chrono;
  std::mutex mutex;
  std::condition_variable cv;
  bool told = false;
  std::unique_lock<std::mutex> lock(mutex);
  auto start = steady_clock::now();
  bool woke = cv.wait_for(lock, milliseconds(200), [&] { return told; });
  auto waited = steady_clock::now() - start;
  if (woke || waited < milliseconds(200) || waited > seconds(10)) return false;
  std::thread teller([&] {
    std::lock_guard<std::mutex> guard(mutex);
    told = true;
    cv.notify_one();
  });
  start = steady_clock::now();
  woke = cv.wait_until(lock, steady_clock::now() + seconds(30), [&] { return told; });
  waited = steady_clock::now() - start;
  lock.unlock();
  teller.join();
  return woke && waited < seconds(10);
}

int main(int argc, char** argv) {
  const char* env = std::getenv("START_CHECK");
  bool args_seen = argc == 2 && std::strcmp(argv[1], "arg") == 0;
  bool env_seen = env != nullptr && std::strcmp(env, "env") == 0;
  bool started = steps == 123 && args_seen && env_seen;
  bool waits = started && timed_waits_work();
  const char* verdict = !started ? "constructors, arguments or environment wrong\n"
                        : !waits ? "timed waits wrong\n"
                                 : "constructors ran once, in order\n";
  if (::write(STDOUT_FILENO, verdict, std::strlen(verdict)) < 0) return 2;
  return waits ? 0 : 1;
}
