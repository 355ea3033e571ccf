// A throwaway program for the thread sanitizer's own test: with "fault", two threads write one
// plain int without a lock; otherwise they take turns under a mutex.
#include <cstring>
#include <mutex>
#include <thread>

namespace {

int g_counter = 0;
std::mutex g_mutex;

}  // namespace

int main(int argc, char** argv) {
  const bool race = argc > 1 && std::strcmp(argv[1], "fault") == 0;
  auto add = [race] {
    for (int i = 0; i < 1000; ++i) {
      if (race) {
        ++g_counter;
      } else {
        std::lock_guard lock(g_mutex);
        ++g_counter;
      }
    }
  };
  std::thread first(add), second(add);
  first.join();
  second.join();
  return g_counter > 0 ? 0 : 1;
}
