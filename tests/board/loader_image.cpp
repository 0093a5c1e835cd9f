#include "loader_image.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sample_data.h"

namespace board_test {
namespace {

const std::filesystem::path source_dir = LOADER_SOURCE_DIR;
const std::filesystem::path target_dir = LOADER_TARGET_DIR;  // objects and probe, built once
const std::filesystem::path host_tools = LOADER_HOST_TOOLS;

// The image folders this process made, removed when it ends so that test
// runs leave no images behind (LOADER_KEEP_IMAGES=1 keeps them for a look).
class ImageFolders {
 public:
  ImageFolders() = default;
  ImageFolders(const ImageFolders&) = delete;
  ImageFolders& operator=(const ImageFolders&) = delete;
  ~ImageFolders() {
    if (std::getenv("LOADER_KEEP_IMAGES")) return;
    std::error_code ignored;
    for (const auto& dir : dirs_) std::filesystem::remove_all(dir, ignored);
  }
  void add(const std::filesystem::path& dir) {
    const std::lock_guard<std::mutex> lock(mutex_);
    dirs_.insert(dir);
  }

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> dirs_;
};

std::filesystem::path image_dir(const std::string& name) {
  static ImageFolders folders;
  // One folder per test process: tests run side by side.
  auto dir = target_dir / "images" / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  folders.add(dir);
  return dir;
}

// Runs the image build's link (the objects come from the build step) with
// its output in dir/build.log. No shell in between: paths are passed as they are.
void link_image(const std::filesystem::path& dir, const std::vector<std::string>& settings) {
  std::vector<std::string> args = {"make",
                                   "-s",
                                   "--no-print-directory",
                                   "-f",
                                   (source_dir / "image/image.mk").string(),
                                   "image",
                                   "BOARD=mt7621",
                                   "O=" + dir.string(),
                                   "OBJ=" + (target_dir / "mt7621/obj").string(),
                                   "HOST_TOOLS=" + host_tools.string()};
  args.insert(args.end(), settings.begin(), settings.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string log_path = (dir / "build.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "make", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::runtime_error("cannot run make: " + std::string(std::strerror(spawned)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      throw std::runtime_error("waiting for make: " + std::string(std::strerror(errno)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream log(log_path);
    throw std::runtime_error("image build failed: " +
                             std::string(std::istreambuf_iterator<char>(log), {}));
  }
}

LoaderImage link(const std::filesystem::path& dir, const std::vector<std::string>& settings) {
  link_image(dir, settings);
  LoaderImage image;
  image.dir = dir;
  image.raw = read_file(dir / "loader");
  image.elf = read_file(dir / "loader.elf");
  image.payload = read_file(dir / "payload.lzma");
  image.symbols = sim::SymbolTable::load((dir / "loader.sym").string());
  return image;
}

}  // namespace

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

LoaderImage image_from_payload(std::span<const uint8_t> payload, const std::string& name) {
  const auto dir = image_dir(name);
  write_file(dir / "payload.in", payload);
  return link(dir, {"TEST_PAYLOAD=" + (dir / "payload.in").string()});
}

LoaderImage image_from_kernel(std::span<const uint8_t> kernel, const std::string& name,
                              const KernelSettings& settings) {
  const auto dir = image_dir(name);
  write_file(dir / "kernel.bin", kernel);
  return link(dir,
              {"KERNEL=" + (dir / "kernel.bin").string(), "LZMA_LC=" + std::to_string(settings.lc),
               "LZMA_LP=" + std::to_string(settings.lp), "LZMA_PB=" + std::to_string(settings.pb)});
}

std::vector<uint8_t> probe_kernel() { return read_file(target_dir / "mt7621/probe.bin"); }

std::vector<uint8_t> kernel_like_bytes(size_t size, uint32_t seed) {
  SampleRng random{seed * 2654435761u + 11};
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // Mostly a few opcodes-like patterns with noise, so matches and literals mix.
    const uint32_t r = random.next();
    bytes[i] = (r & 3) ? static_cast<uint8_t>((i * 7) ^ (i >> 5)) : static_cast<uint8_t>(r >> 8);
  }
  return bytes;
}

}  // namespace board_test
