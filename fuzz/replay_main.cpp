// Replay driver for the fuzz harnesses in builds without libFuzzer: every file of the seed corpora
// named on the command line is fed to the harness as it is and in a fixed set of edits (every cut
// length, single-byte flips, the bytes libFuzzer's own dictionaries favour), so a sanitizer build checks
// the harness and its neighbourhood of the seeds without a clang toolchain. Deterministic: the same
// inputs every run.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// An exactly sized heap copy, so a read one past the input is a sanitizer report.
void feed(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy(bytes);
  copy.shrink_to_fit();
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

std::vector<std::string> files_of(const std::string& path) {
  std::vector<std::string> out;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return out;
  if (!S_ISDIR(st.st_mode)) return {path};
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    for (auto& f : files_of(path + "/" + name)) out.push_back(f);
  }
  closedir(d);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i)
    for (auto& f : files_of(argv[i])) seeds.push_back(f);
  if (seeds.empty()) {
    std::fprintf(stderr, "fuzz replay: no seed files in the corpora given\n");
    return 2;
  }
  static const uint8_t kBytes[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '\r', '\n', ',', '"', ':', ' ', '9'};
  std::mt19937 rng(4242);
  size_t inputs = 0;
  feed({});
  for (const auto& path : seeds) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    feed(seed);
    ++inputs;
    for (size_t cut = 0; cut < seed.size(); ++cut) {
      feed(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut)));
      ++inputs;
    }
    for (int round = 0; round < 500 && !seed.empty(); ++round) {
      std::vector<uint8_t> m = seed;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % m.size();
        switch (rng() % 3) {
          case 0:
            m[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            m[at] = kBytes[rng() % sizeof kBytes];
            break;
          default: {
            // A repeated front part: lengths and counts met twice.
            const std::vector<uint8_t> head(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(at));
            m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), head.begin(), head.end());
            break;
          }
        }
        if (m.size() > 65536) m.resize(65536);
      }
      feed(m);
      ++inputs;
    }
  }
  std::printf("fuzz replay: %zu seed files, %zu inputs, no fault\n", seeds.size(), inputs);
  return 0;
}
