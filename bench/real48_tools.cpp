// SPDX-License-Identifier: MIT
// Records per second of real48dump (each format, to /dev/null) and real48pack (each parse,
// to /dev/null) on a 10-million-record file, against the raw format_real and parse_real
// throughput and a plain snprintf("%.10E") loop on the same values, measured in the same run.
// Goals: dump in the legacy format at >= 0.8 x raw format_real and >= 4 x snprintf. The
// ratios come from rounds that run the three in turn, each timed in processor time (the
// program's own, user and system, from its exit status), so that a change in the machine's
// load meets all three alike; two measures of the same rounds are shown: the ratio of the
// median rates, and the median of the rounds' ratios.
//
// Then the data tools' own goals, each a ratio measured in interleaved rounds: CSV and JSON
// Lines against text (time, goal <= 1.10), real48pack against a bare memchr + parse_real loop
// (throughput, goal >= 0.85), the peak memory of a tenth of the file and of all of it, and the
// file in slices over every core with xargs -P against one run (wall clock).
//
// After the benchmarks: how often --parse=legacy and --parse=double give different bytes,
// on three kinds of text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "real48/real48.h"

extern char** environ;

namespace {

constexpr std::size_t record_count = 10'000'000;

// Best records per second of each benchmark, shown at the end.
std::map<std::string, double> best_rate;

void note_rate(const std::string& name, double records, double seconds) {
  const double rate = records / seconds;
  if (rate > best_rate[name]) best_rate[name] = rate;
}

struct Data {
  std::string folder;
  std::vector<real48::Real48> reals;
  std::vector<double> doubles;
  std::string legacy_text;  // one number a line, as real48dump --format=legacy shows it
  std::vector<std::uint32_t> line_starts;
};

std::string file_in(const Data& d, const char* name) { return d.folder + "/" + name; }

void write_whole(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

bool data_made = false;

const Data& data() {
  static const Data d = [] {
    data_made = true;
    Data d;
    char folder[] = "/tmp/real48_tools_bench.XXXXXX";
    if (!mkdtemp(folder)) std::exit(1);
    d.folder = folder;
    std::mt19937_64 random(2024);
    d.reals.resize(record_count);
    d.doubles.resize(record_count);
    std::string double_text;
    char buffer[64];
    for (std::size_t i = 0; i < record_count; ++i) {
      const std::uint64_t r = random();
      for (int b = 0; b < 6; ++b) d.reals[i].bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));
      d.doubles[i] = real48::real_to_double(d.reals[i]);
      const real48::RealText t = real48::format_real(d.reals[i], -11);
      const std::size_t skip = t.chars[0] == ' ' ? 1 : 0;
      d.line_starts.push_back(static_cast<std::uint32_t>(d.legacy_text.size()));
      d.legacy_text.append(t.chars + skip, t.length - skip);
      d.legacy_text += '\n';
      const char* end = std::to_chars(buffer, buffer + sizeof buffer, d.doubles[i]).ptr;
      double_text.append(buffer, static_cast<std::size_t>(end - buffer));
      double_text += '\n';
    }
    d.line_starts.push_back(static_cast<std::uint32_t>(d.legacy_text.size()));
    write_whole(file_in(d, "records.dat"), d.reals.data(), record_count * 6);
    write_whole(file_in(d, "legacy.txt"), d.legacy_text.data(), d.legacy_text.size());
    write_whole(file_in(d, "double.txt"), double_text.data(), double_text.size());
    return d;
  }();
  return d;
}

struct ProgramCost {
  double processor_seconds;  // user and system
  double wall_seconds;
  long max_resident_kib;
};

// Runs a program with its standard output on /dev/null; the processor time it took (user
// and system), which other work on a shared machine disturbs far less than the wall clock.
ProgramCost run_program_cost(const std::vector<std::string>& args);
double run_program(const std::vector<std::string>& args) { return run_program_cost(args).processor_seconds; }

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

ProgramCost run_program_cost(const std::vector<std::string>& args) {
  const double started = wall_seconds();
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), wall_seconds() - started, usage.ru_maxrss};
}

void set_rate(benchmark::State& state, const std::string& name, double seconds_total) {
  const double records = static_cast<double>(record_count) * static_cast<double>(state.iterations());
  state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
  (void)seconds_total;
  (void)name;
}

// Processor time of this thread, in seconds: what the programs' rusage times are to them.
double processor_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double time_format_real(const Data& d) {
  const double start = processor_seconds();
  for (const real48::Real48& x : d.reals) {
    real48::RealText t = real48::format_real(x, -11);
    benchmark::DoNotOptimize(t);
  }
  return processor_seconds() - start;
}

double time_snprintf(const Data& d) {
  char text[64];
  const double start = processor_seconds();
  for (double v : d.doubles) {
    const int n = std::snprintf(text, sizeof text, "%.10E", v);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(text);
  }
  return processor_seconds() - start;
}

// The peak resident memory of a program, in KiB. It is started by a fresh copy of this
// program, which holds none of the benchmark's data: a child's peak counts what its parent
// held when it was made.
long peak_memory_of(std::vector<std::string> args) {
  args.insert(args.begin(), {"/proc/self/exe", "--peak-memory-of"});
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char path[] = "/tmp/real48_tools_peak.XXXXXX";
  const int out = mkstemp(path);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  char text[32] = {};
  const ssize_t n = pread(out, text, sizeof text - 1, 0);
  close(out);
  unlink(path);
  return n > 0 ? std::atol(text) : -1;
}

// In the fresh copy: runs the program (its output to /dev/null) and prints its peak.
int print_peak_memory(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

// The bare loop that real48pack is held against: each line found with memchr and handed to
// parse_real, over the same text in memory, nothing else.
double time_memchr_parse(const Data& d) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(d.legacy_text.data());
  const auto* const end = p + d.legacy_text.size();
  const double start = processor_seconds();
  while (p < end) {
    const auto* lf =
        static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    auto parsed = real48::parse_real(p, static_cast<std::size_t>(lf - p));
    benchmark::DoNotOptimize(parsed);
    p = lf + 1;
  }
  return processor_seconds() - start;
}

// The median of rounds of a/b, each round timing both in turn, in the other order every
// second round, so that a change of the machine's load within a round favours neither.
template <typename A, typename B>
double median_ratio(int rounds, A a, B b) {
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      const double first = a();
      ratios.push_back(first / b());
    } else {
      const double second = b();
      ratios.push_back(a() / second);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

// The goals of the data tools' speed: CSV and JSON Lines through the same fixed-position
// lines as text (time at most 1.10 x text's), real48pack at least 0.85 x the bare loop's
// throughput; memory that does not grow with the file; and slices of one file over every
// core with xargs -P, against one run (wall clock).
void measure_tool_goals() {
  const Data& d = data();
  const std::string records = file_in(d, "records.dat");
  constexpr int rounds = 7;
  // 15 rounds, not 7: CSV runs the same instructions a line as text (JSON Lines 2% more),
  // yet runs of 7 gave 0.85 to 1.15 with the same binaries on a shared machine.
  for (const char* shape : {"--csv", "--jsonl"}) {
    const double ratio = median_ratio(
        2 * rounds + 1,
        [&] {
          return run_program({REAL48DUMP, shape, records});
        },
        [&] {
          return run_program({REAL48DUMP, records});
        });
    std::printf("dump %-7s / text time:            %.2f (goal <= 1.10)\n", shape, ratio);
  }
  // More rounds for this one (a third of a second each): a program against a loop in this
  // process is the ratio that the load of a shared machine moves most.
  const double pack = median_ratio(
      2 * rounds + 1, [&] { return time_memchr_parse(d); },
      [&] {
        return run_program({REAL48PACK, "--parse=legacy", file_in(d, "legacy.txt")});
      });
  std::printf("pack legacy / memchr+parse_real loop: %.2f of its throughput (goal >= 0.85)\n", pack);

  // Memory: the same peak for a tenth of the file as for all of it.
  const std::string tenth = std::to_string(record_count / 10);
  const long dump_small = peak_memory_of({REAL48DUMP, "--count=" + tenth, records});
  const long dump_large = peak_memory_of({REAL48DUMP, records});
  const std::string tenth_text = file_in(d, "tenth.txt");
  write_whole(tenth_text, d.legacy_text.data(), d.line_starts[record_count / 10]);
  const long pack_small = peak_memory_of({REAL48PACK, "--parse=legacy", tenth_text});
  std::remove(tenth_text.c_str());
  const long pack_large = peak_memory_of({REAL48PACK, "--parse=legacy", file_in(d, "legacy.txt")});
  std::printf(
      "peak memory: dump %s records %ld KiB, %zu records %ld KiB; pack %s lines %ld KiB, %zu lines %ld KiB\n",
      tenth.c_str(), dump_small, record_count, dump_large, tenth.c_str(), pack_small, record_count,
      pack_large);

  // Slices over the cores: one run against as many jobs as cores (at most 4), each its share.
  const long cores = std::clamp(sysconf(_SC_NPROCESSORS_ONLN), 1L, 4L);
  const std::string share =
      std::to_string((record_count + static_cast<std::size_t>(cores) - 1) / static_cast<std::size_t>(cores));
  const std::string slices = "seq 0 " + std::to_string(cores - 1) + " | xargs -P" + std::to_string(cores) +
                             " -I{} sh -c '" REAL48DUMP " --skip=$(({} * " + share + ")) --count=" + share +
                             " " + records + " > /dev/null'";
  std::vector<double> whole, parts;
  for (int round = 0; round < 3; ++round) {
    whole.push_back(run_program_cost({REAL48DUMP, records}).wall_seconds);
    parts.push_back(run_program_cost({"/bin/sh", "-c", slices}).wall_seconds);
  }
  std::sort(whole.begin(), whole.end());
  std::sort(parts.begin(), parts.end());
  std::printf("xargs -P%ld with --skip/--count: %.2f s wall against %.2f s for one run (%.2f x)\n", cores,
              parts[1], whole[1], whole[1] / parts[1]);
}

void RawFormatReal(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) note_rate("raw format_real", record_count, time_format_real(d));
  set_rate(state, "", 0);
}

void SnprintfLoop(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) note_rate("snprintf %.10E", record_count, time_snprintf(d));
  set_rate(state, "", 0);
}

void RawParseReal(benchmark::State& state) {
  const Data& d = data();
  const auto* text = reinterpret_cast<const std::uint8_t*>(d.legacy_text.data());
  for (auto _ : state) {
    const double start = processor_seconds();
    for (std::size_t i = 0; i < record_count; ++i) {
      auto parsed = real48::parse_real(text + d.line_starts[i], d.line_starts[i + 1] - d.line_starts[i] - 1);
      benchmark::DoNotOptimize(parsed);
    }
    note_rate("raw parse_real", record_count, processor_seconds() - start);
  }
  set_rate(state, "", 0);
}

void Dump(benchmark::State& state, const char* format) {
  const Data& d = data();
  for (auto _ : state) {
    const double seconds =
        run_program({REAL48DUMP, std::string("--format=") + format, file_in(d, "records.dat")});
    state.SetIterationTime(seconds);
    note_rate(std::string("dump ") + format, record_count, seconds);
  }
  set_rate(state, "", 0);
}

void Pack(benchmark::State& state, const char* parse) {
  const Data& d = data();
  const std::string input =
      file_in(d, std::string(parse) == std::string("legacy") ? "legacy.txt" : "double.txt");
  for (auto _ : state) {
    const double seconds = run_program({REAL48PACK, std::string("--parse=") + parse, input});
    state.SetIterationTime(seconds);
    note_rate(std::string("pack ") + parse, record_count, seconds);
  }
  set_rate(state, "", 0);
}

BENCHMARK(RawFormatReal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SnprintfLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawParseReal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Dump, legacy, "legacy")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(Dump, double, "double")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(Dump, exact, "exact")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(Pack, legacy, "legacy")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(Pack, double, "double")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The two parse modes of real48pack on the same text, as the tool runs them.
std::optional<real48::Real48> parse_legacy(const std::string& t) {
  auto p = real48::parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
  if (!p || p->unconsumed != 0) return std::nullopt;
  return p->value;
}

std::optional<real48::Real48> parse_double(const std::string& t) {
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) return real48::Real48{};  // only tiny texts here
  if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
  return real48::real_from_double(v);
}

// Signed distance in units in the last place, for values of the same sign.
long long unit_distance(real48::Real48 a, real48::Real48 b) {
  auto key = [](real48::Real48 x) {
    if (real48::real_is_zero(x)) return 0ll;
    const real48::UnpackedReal u = real48::unpack_real(x);
    return static_cast<long long>(u.exponent) * (1ll << 39) +
           static_cast<long long>(u.significand - real48::hidden_bit);
  };
  return key(a) - key(b);
}

void compare_parses(const char* kind, const std::vector<std::string>& texts) {
  std::size_t differ = 0, one_unit = 0, only_one_fails = 0;
  for (const std::string& t : texts) {
    const auto a = parse_legacy(t), b = parse_double(t);
    if (!a || !b) {
      if (a.has_value() != b.has_value()) ++only_one_fails;
      continue;
    }
    if (std::memcmp(a->bytes, b->bytes, 6) != 0) {
      ++differ;
      if (std::llabs(unit_distance(*a, *b)) == 1) ++one_unit;
    }
  }
  std::printf(
      "  %-52s %9zu texts: %8zu differ (%.4f%%), %zu of them by one unit; %zu accepted by one mode only\n",
      kind, texts.size(), differ, 100.0 * static_cast<double>(differ) / static_cast<double>(texts.size()),
      one_unit, only_one_fails);
}

void measure_parse_modes() {
  const std::size_t n = 2'000'000;
  std::mt19937_64 random(77);
  std::vector<std::string> legacy, shortest, decimal, long_digits;
  char buffer[64];
  for (std::size_t i = 0; i < n; ++i) {
    real48::Real48 x;
    const std::uint64_t r = random();
    for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));
    if (real48::real_is_zero(x)) continue;
    const real48::RealText t = real48::format_real(x, -11);
    const std::size_t skip = t.chars[0] == ' ' ? 1 : 0;
    legacy.emplace_back(t.chars + skip, t.length - skip);
    shortest.emplace_back(
        buffer, static_cast<std::size_t>(
                    std::to_chars(buffer, buffer + sizeof buffer, real48::real_to_double(x)).ptr - buffer));
    // Decimal data as people type it: 1 to 12 digits (below 2^40), then "e" and -17 to 17,
    // where parse_real gives the nearest Real48.
    std::string typed;
    const int digits = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < digits; ++k)
      typed += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
    typed += 'e' + std::to_string(static_cast<int>(random() % 35) - 17);
    decimal.push_back(typed);
    // Long data: 13 to 17 significant digits (more than 40 bits), exponents -30 to 30.
    std::string longer;
    const int more = 13 + static_cast<int>(random() % 5);
    for (int k = 0; k < more; ++k)
      longer += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
    longer += 'e' + std::to_string(static_cast<int>(random() % 61) - 30 - (more - 1));
    long_digits.push_back(longer);
  }
  std::printf("\n--parse=legacy against --parse=double, same texts:\n");
  compare_parses("real48dump --format=legacy texts (11 digits)", legacy);
  compare_parses("real48dump --format=double texts (shortest double)", shortest);
  compare_parses("1 to 12 digits, e-17 to e17", decimal);
  compare_parses("13 to 17 digits, 1e-30 to 1e30", long_digits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--peak-memory-of") return print_peak_memory(argv + 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!best_rate.empty()) {
    std::printf("\nBest records/s of each benchmark (processor time):\n");
    for (const auto& [name, rate] : best_rate) std::printf("  %-18s %12.0f\n", name.c_str(), rate);
    if (best_rate.count("pack legacy") && best_rate.count("raw parse_real"))
      std::printf("pack legacy / raw parse_real  = %.2f\n",
                  best_rate["pack legacy"] / best_rate["raw parse_real"]);
  }
  if (data_made) {
    // The goals' ratios: the three in turn, round after round, in processor time.
    constexpr int rounds = 9;
    std::vector<double> raw_rates, plain_rates, dump_rates, to_raw, to_snprintf;
    const double n = static_cast<double>(record_count);
    for (int round = 0; round < rounds; ++round) {
      const double raw = time_format_real(data());
      const double plain = time_snprintf(data());
      const double dump = run_program({REAL48DUMP, "--format=legacy", file_in(data(), "records.dat")});
      raw_rates.push_back(n / raw);
      plain_rates.push_back(n / plain);
      dump_rates.push_back(n / dump);
      to_raw.push_back(raw / dump);
      to_snprintf.push_back(plain / dump);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double raw = median(raw_rates), plain = median(plain_rates), dump = median(dump_rates);
    std::printf("\n%d interleaved rounds, median records/s (processor time):\n", rounds);
    std::printf("  raw format_real %12.0f\n  snprintf %%.10E  %12.0f\n  dump legacy     %12.0f\n", raw, plain,
                dump);
    std::printf(
        "dump legacy / raw format_real: %.2f as the ratio of the medians, %.2f as the median ratio (goal >= "
        "0.8)\n",
        dump / raw, median(to_raw));
    std::printf(
        "dump legacy / snprintf %%.10E:  %.2f as the ratio of the medians, %.2f as the median ratio (goal >= "
        "4)\n",
        dump / plain, median(to_snprintf));
  }
  if (data_made) measure_tool_goals();
  measure_parse_modes();
  if (data_made) {
    for (const char* name : {"records.dat", "legacy.txt", "double.txt"})
      std::remove(file_in(data(), name).c_str());
    rmdir(data().folder.c_str());
  }
  return 0;
}
