// Feeds every file named on the command line, or found in a directory named there, once to the
// fuzz target, the way libFuzzer replays a corpus. Each input is copied into a heap block of
// exactly its size, so the address sanitizer sees any read past its end.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size);

namespace {

void collect(const std::string& in_path, std::vector<std::string>& io_files) {
  struct stat info;
  if (stat(in_path.c_str(), &info) != 0) {
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    io_files.push_back(in_path);
    return;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(in_path.c_str()), closedir);
  if (!dir) {
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  // A fixed order makes a failing run repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    collect(in_path + "/" + name, io_files);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    collect(argv[i], files);
  }
  // An empty or mistyped corpus would otherwise pass without testing anything.
  if (files.empty()) {
    std::fprintf(stderr, "no input files found\n");
    return 1;
  }
  for (const std::string& file : files) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                                  std::istreambuf_iterator<char>());
    if (!stream.eof() && stream.fail()) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", files.size());
  return 0;
}
