// hostile_campaign: damaged payloads booted on the emulated board.
//
//   hostile_campaign [--bounded | --full] [--seed N] [--cases N] [--jobs N]
//   hostile_campaign [--seed N] --case I      replay one corruption
//   hostile_campaign --truncate L             replay one truncation
//
// The image is built around a 16 KiB kernel (the probe kernel and
// kernel-like bytes). Every run boots the real cross-compiled loader with
// the write guard armed and an instruction budget, and must end on one of
// the loader's three paths: properties rejected, data error, kernel
// started. The payload carries no checksum, so a damaged stream may start a
// damaged kernel; what must never happen is a write outside the kernel area
// (up to the declared size) and the loader's own regions, a hang, a fault or
// a transcript of any other shape.
//
// --bounded (the default, for CI): truncations at every length inside the
// header, the first and last 64 data bytes and a seeded sample between;
// declared sizes the loader must refuse (0, past the room, 2^31, all ones),
// in this payload and in a stream of 40 MiB of zeros that decodes far past
// the room; 1500 corruptions. --full: every truncation length and 6000 corruptions
// (build/host/tests/hostile/hostile_campaign --full).
//
// Prints a table of outcomes and exits with 1 if any run broke a rule (each
// failure is printed with the command that replays it), 2 on a bad command
// line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "corruptions.h"
#include "damaged_boot.h"
#include "layout.h"
#include "liblzma_codec.h"
#include "loader_image.h"

namespace {

using hostile::Damage;
using hostile::Expect;
using hostile::Path;

constexpr uint32_t kernel_size = 16 * 1024;
constexpr uint32_t header_size = PAYLOAD_HEADER_SIZE;
constexpr uint32_t room = LAYOUT_KERNEL_ROOM;
// Sizes no build writes, which a damaged flash may hold; the loader must
// refuse each before it decodes a byte.
constexpr uint32_t refused_sizes[] = {0, room + 1, 0x80000000, 0xFFFFFFFF};
constexpr uint32_t zeros_size = 40 << 20;

struct Options {
  bool full = false;
  uint64_t seed = 1;
  std::optional<uint32_t> cases;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::optional<uint32_t> only_case;
  std::optional<uint32_t> only_truncation;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "hostile_campaign: %s\n"
               "usage: hostile_campaign [--bounded | --full] [--seed N] [--cases N] [--jobs N]\n"
               "       hostile_campaign [--seed N] --case I | --truncate L\n",
               problem.c_str());
  std::exit(2);
}

uint64_t number(const char* option, const char* text) {
  char* end = nullptr;
  const unsigned long long n = text ? std::strtoull(text, &end, 0) : 0;
  if (!text || *text == '\0' || *end != '\0' || *text == '-')
    usage(std::string(option) + " needs a number");
  return n;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--bounded")
      o.full = false;
    else if (a == "--full")
      o.full = true;
    else if (a == "--seed")
      o.seed = number("--seed", value), ++i;
    else if (a == "--cases")
      o.cases = static_cast<uint32_t>(number("--cases", value)), ++i;
    else if (a == "--jobs")
      o.jobs = std::max<unsigned>(1, static_cast<unsigned>(number("--jobs", value))), ++i;
    else if (a == "--case")
      o.only_case = static_cast<uint32_t>(number("--case", value)), ++i;
    else if (a == "--truncate")
      o.only_truncation = static_cast<uint32_t>(number("--truncate", value)), ++i;
    else
      usage("unknown argument " + a);
  }
  return o;
}

// The rows of the table.
enum class Row : int {
  intact,
  header_cut,
  data_cut,
  refused_size,
  zeros_refused_size,
  first_damage
};
int row_of(Damage d) { return static_cast<int>(Row::first_damage) + static_cast<int>(d); }

std::string row_name(int row) {
  switch (static_cast<Row>(row)) {
    case Row::intact: return "intact payload";
    case Row::header_cut: return "truncated inside the header";
    case Row::data_cut: return "truncated in the data";
    case Row::refused_size: return "size 0 or past the room";
    case Row::zeros_refused_size: return "40 MiB of zeros, size refused";
    default: return std::string(hostile::damage_name(static_cast<Damage>(row - row_of(Damage{}))));
  }
}

struct Job {
  int row;
  uint32_t value;  // the truncation length or the corruption index
};

struct Outcome {
  int row;
  hostile::Verdict verdict;
  std::string replay, what;
};

struct Campaign {
  const Options& options;
  std::vector<uint8_t> kernel;
  board_test::LoaderImage base;
  hostile::ImageLayout layout;
  board_test::LoaderImage zeros;  // a stream that expands past the room
  hostile::ImageLayout zeros_layout;

  Outcome run(const Job& job) const {
    Outcome out{job.row, {}, {}, {}};
    try {
      if (job.row == static_cast<int>(Row::intact)) {
        out.verdict =
            hostile::boot_damaged(base.elf, layout, base.payload, Expect::kernel_prefix, kernel);
        out.replay = "hostile_campaign --truncate " + std::to_string(base.payload.size());
      } else if (job.row == static_cast<int>(Row::header_cut) ||
                 job.row == static_cast<int>(Row::data_cut)) {
        out = truncated(job);
      } else if (job.row == static_cast<int>(Row::refused_size) ||
                 job.row == static_cast<int>(Row::zeros_refused_size)) {
        out = refused_size(job);
      } else {
        const auto c = hostile::make_corruption(base.payload, kernel_size, options.seed, job.value);
        out.row = row_of(c.damage);
        out.verdict = hostile::boot_damaged(hostile::with_payload(base.elf, layout, c.payload),
                                            layout, c.payload, c.expect, kernel);
        out.replay = "hostile_campaign --seed " + std::to_string(options.seed) + " --case " +
                     std::to_string(job.value);
        out.what = c.what;
      }
    } catch (const std::exception& e) {
      out.verdict.failure = std::string("could not run: ") + e.what();
    }
    return out;
  }

  // The payload with its size field patched; the high half stays 0.
  Outcome refused_size(const Job& job) const {
    const bool of_zeros = job.row == static_cast<int>(Row::zeros_refused_size);
    const auto& image = of_zeros ? zeros : base;
    const auto& image_layout = of_zeros ? zeros_layout : layout;
    const uint32_t size = refused_sizes[job.value];
    std::vector<uint8_t> payload = image.payload;
    for (uint32_t i = 0; i < 4; ++i)
      payload[PAYLOAD_SIZE_OFFSET + i] = static_cast<uint8_t>(size >> (8 * i));
    Outcome out{job.row,
                hostile::boot_damaged(hostile::with_payload(image.elf, image_layout, payload),
                                      image_layout, payload, Expect::data_error, kernel),
                {},
                {}};
    out.replay = "hostile_campaign";
    out.what = "size " + std::to_string(size);
    return out;
  }

  // A shorter payload is another image: linked anew at its length.
  Outcome truncated(const Job& job) const {
    const uint32_t length = job.value;
    const std::vector<uint8_t> cut(base.payload.begin(), base.payload.begin() + length);
    const auto image = board_test::image_from_payload(cut, "hostile-cut-" + std::to_string(length));
    std::filesystem::remove_all(image.dir);
    // Inside the header the loader reads on past the payload (the build
    // never makes such a payload); any cut in the data starves the decoder,
    // which needs every byte of a stream without an end marker.
    const Expect expect = length >= header_size ? Expect::data_error : Expect::any_path;
    Outcome out{
        job.row,
        hostile::boot_damaged(image.elf, hostile::ImageLayout::of(image), cut, expect, kernel),
        {},
        {}};
    out.replay = "hostile_campaign --truncate " + std::to_string(length);
    out.what = "first " + std::to_string(length) + " bytes";
    return out;
  }
};

Job truncation(uint32_t length) {
  return {static_cast<int>(length < header_size ? Row::header_cut : Row::data_cut), length};
}

std::vector<Job> plan(const Options& o, uint32_t payload_size) {
  constexpr int corruption = static_cast<int>(Row::first_damage);
  std::vector<Job> jobs;
  if (o.only_case) return {{corruption, *o.only_case}};
  if (o.only_truncation) {
    if (*o.only_truncation == payload_size) return {{static_cast<int>(Row::intact), 0}};
    if (*o.only_truncation > payload_size)
      usage("--truncate: the payload has " + std::to_string(payload_size) + " bytes");
    return {truncation(*o.only_truncation)};
  }
  jobs.push_back({static_cast<int>(Row::intact), 0});
  for (uint32_t i = 0; i < std::size(refused_sizes); ++i) {
    jobs.push_back({static_cast<int>(Row::refused_size), i});
    jobs.push_back({static_cast<int>(Row::zeros_refused_size), i});
  }
  std::set<uint32_t> lengths;
  if (o.full) {
    for (uint32_t l = 0; l < payload_size; ++l) lengths.insert(l);
  } else {
    for (uint32_t l = 0; l <= header_size + 64; ++l) lengths.insert(l);
    for (uint32_t l = payload_size - 64; l < payload_size; ++l) lengths.insert(l);
    uint64_t x = o.seed * 0x9E3779B97F4A7C15u + 1;
    for (int i = 0; i < 96; ++i) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      lengths.insert(static_cast<uint32_t>((x >> 33) % payload_size));
    }
  }
  for (uint32_t l : lengths) jobs.push_back(truncation(l));
  const uint32_t cases = o.cases.value_or(o.full ? 6000 : 1500);
  for (uint32_t i = 0; i < cases; ++i) jobs.push_back({corruption, i});
  return jobs;
}

std::vector<Outcome> run_all(const Campaign& campaign, const std::vector<Job>& jobs,
                             unsigned workers) {
  std::vector<Outcome> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < jobs.size();) outcomes[i] = campaign.run(jobs[i]);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < std::min<size_t>(workers, jobs.size()); ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  return outcomes;
}

struct Tally {
  uint64_t runs = 0, by_path[3] = {}, failed = 0;
};

int report(const std::vector<Outcome>& outcomes, double seconds, unsigned workers) {
  std::map<int, Tally> rows;
  Tally total;
  uint64_t instructions = 0;
  std::vector<const Outcome*> failures;
  for (const auto& o : outcomes) {
    for (Tally* t : {&rows[o.row], &total}) {
      ++t->runs;
      if (!o.verdict.failure.empty())
        ++t->failed;
      else
        ++t->by_path[static_cast<int>(*o.verdict.path)];
    }
    instructions += o.verdict.instructions;
    if (!o.verdict.failure.empty()) failures.push_back(&o);
  }

  std::printf("\n%-30s %8s %10s %11s %9s %7s\n", "case", "runs", "rejected", "data error",
              "started", "FAILED");
  auto line = [](const std::string& name, const Tally& t) {
    std::printf(
        "%-30s %8llu %10llu %11llu %9llu %7llu\n", name.c_str(),
        static_cast<unsigned long long>(t.runs), static_cast<unsigned long long>(t.by_path[0]),
        static_cast<unsigned long long>(t.by_path[1]),
        static_cast<unsigned long long>(t.by_path[2]), static_cast<unsigned long long>(t.failed));
  };
  for (const auto& [row, tally] : rows) line(row_name(row), tally);
  line("total", total);
  std::printf(
      "\n%llu runs in %.1f s with %u workers: %.0f runs/s, %.0f million emulated instructions\n",
      static_cast<unsigned long long>(total.runs), seconds, workers, total.runs / seconds,
      instructions / 1e6);

  for (size_t i = 0; i < failures.size() && i < 50; ++i) {
    const Outcome& o = *failures[i];
    std::printf("FAIL %s (%s): %s\n     replay: %s\n", row_name(o.row).c_str(), o.what.c_str(),
                o.verdict.failure.c_str(), o.replay.c_str());
  }
  if (failures.size() > 50) std::printf("... and %zu more failures\n", failures.size() - 50);
  return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  try {
    Campaign campaign{options, board_test::probe_kernel(), {}, {}, {}, {}};
    const auto padding =
        board_test::kernel_like_bytes(kernel_size - campaign.kernel.size(), 0x5EED);
    campaign.kernel.insert(campaign.kernel.end(), padding.begin(), padding.end());
    campaign.base = board_test::image_from_kernel(campaign.kernel, "hostile-base");
    campaign.layout = hostile::ImageLayout::of(campaign.base);
    // 40 MiB of zeros: a few KiB that decode to more than the room.
    campaign.zeros = board_test::image_from_payload(
        liblzma_compress(std::vector<uint8_t>(zeros_size, 0), CompressSettings{}), "hostile-zeros");
    campaign.zeros_layout = hostile::ImageLayout::of(campaign.zeros);
    const auto payload_size = static_cast<uint32_t>(campaign.base.payload.size());

    const auto jobs = plan(options, payload_size);
    std::printf("hostile campaign: %s, seed %llu; kernel %u bytes, payload %u bytes; %zu runs\n",
                options.full ? "full" : "bounded", static_cast<unsigned long long>(options.seed),
                kernel_size, payload_size, jobs.size());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = run_all(campaign, jobs, options.jobs);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(campaign.base.dir);
    std::filesystem::remove_all(campaign.zeros.dir);
    return report(outcomes, seconds,
                  static_cast<unsigned>(std::min<size_t>(options.jobs, jobs.size())));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hostile_campaign: %s\n", e.what());
    return 1;
  }
}
