// Track pairs for the soak run (tools/soak.sh).
//
//   soak_generator generate SEED DIR   writes DIR/egi.txt, DIR/oxts.txt,
//                                      DIR/control.txt and DIR/about.txt
//   soak_generator check SEED DIR      checks the run left in DIR: navsplice.coo,
//                                      navsplice.dif, stdout, stderr, status, and
//                                      that no spool file (tF030*) is left in the
//                                      TMP folder DIR/tmp
//   soak_generator run SEED DIR PROGRAM [SECONDS]
//                                      generate, then PROGRAM run in DIR (TMP =
//                                      DIR/tmp, standard streams on the files
//                                      control.txt, stdout and stderr; killed
//                                      after SECONDS, default 120), its end
//                                      written to DIR/status and DIR/ending,
//                                      then check
//
// The same seed gives the same pair every time; `check` builds it again.
// DIR/status holds the exit status, or -1 when the run ended by a signal or
// was killed at the time limit; DIR/ending says which ("0", "signal 11",
// "timed out").
// Exit status: 0 when fine, 1 when a check failed, 2 on bad usage or when
// DIR cannot be written or the program cannot be started.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "../support/program_run.hpp"
#include "../support/track_pair_model.hpp"

namespace {

namespace fs = std::filesystem;
using namespace navsplice_trackpair;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

TrackPair pairFor(std::uint64_t seed) {
  Rng rng(seed);
  return buildPair(randomPlan(rng), seed);
}

std::string describe(const TrackPair& p) {
  const PairPlan& s = p.plan;
  std::ostringstream d;
  d << "oxts: " << p.oxts.size() << " samples, spacing " << s.oxtsSpacing << " ticks (1e-7 h), jitter "
    << s.oxtsJitter << ", duplicates " << s.oxtsDuplicatePercent << "%, outages " << s.oxtsOutages
    << ", zero channels " << s.zeroChannels << ", heading from " << s.headingStart << "\n"
    << "egi: " << p.egi.size() << " records, " << (s.egiOnOxtsTimes ? "on OXTS times" : "between OXTS times")
    << ", lead-in " << s.egiLeadIn << ", tail " << s.egiTail << (s.junkAfterEnd ? " + junk" : "")
    << ", matched " << p.matched.size() << "\n"
    << "offsets " << (s.constantOffset ? "constant" : "drifting") << "; threshold ticks " << s.thresholdTicks
    << "; tau " << s.tauTenths << " tenths; height selector " << s.heightSelector << "\n"
    << "merged: " << p.writtenEgi << " EGI lines, " << p.draped << " draped\n";
  return d.str();
}

int generate(std::uint64_t seed, const fs::path& dir) {
  const TrackPair p = pairFor(seed);
  const bool ok = writeAll(dir / "egi.txt", p.egiText) && writeAll(dir / "oxts.txt", p.oxtsText) &&
                  writeAll(dir / "control.txt", p.controlText) && writeAll(dir / "about.txt", describe(p));
  if (!ok) {
    std::cerr << "soak_generator: cannot write into " << dir << "\n";
    return 2;
  }
  return 0;
}

int check(std::uint64_t seed, const fs::path& dir) {
  const TrackPair p = pairFor(seed);
  RunResult r;
  const std::string status = readAll(dir / "status");
  r.exitStatus = status.empty() ? -1 : std::atoi(status.c_str());
  r.out = readAll(dir / "stdout");
  r.err = readAll(dir / "stderr");
  r.coo = readAll(dir / "navsplice.coo");
  r.dif = readAll(dir / "navsplice.dif");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir / "tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tF030", 0) == 0) r.leftInTmp.push_back(name);
  }
  const std::vector<std::string> failures = checkRun(p, r);
  if (failures.empty()) return 0;
  std::cout << "seed " << seed << ":\n" << describe(p);
  for (const std::string& f : failures) std::cout << "  " << f << "\n";
  return 1;
}

// Runs the program on the pair in `dir` and records how the run ended.
int runProgram(const fs::path& dir, const std::string& program, long limitSeconds) {
  navsplice::testsupport::ProgramSetup setup;
  setup.program = program;
  setup.workDir = dir;
  setup.environment = {"TMP=" + (dir / "tmp").string()};
  fs::create_directories(dir / "tmp");
  navsplice::testsupport::Ending ending;
  try {
    ending = navsplice::testsupport::runToEnd(
        setup, {dir / "control.txt", dir / "stdout", dir / "stderr"}, std::chrono::seconds(limitSeconds));
  } catch (const std::exception& failure) {
    std::cerr << "soak_generator: " << failure.what() << "\n";
    return 2;
  }
  const bool ok = writeAll(dir / "status", std::to_string(ending.exited ? ending.code : -1) + "\n") &&
                  writeAll(dir / "ending", ending.text() + "\n");
  if (!ok) {
    std::cerr << "soak_generator: cannot write into " << dir << "\n";
    return 2;
  }
  return 0;
}

int run(std::uint64_t seed, const fs::path& dir, const std::string& program, long limitSeconds) {
  if (const int generated = generate(seed, dir); generated != 0) return generated;
  if (const int ran = runProgram(dir, program, limitSeconds); ran != 0) return ran;
  return check(seed, dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool runMode = mode == "run" && (argc == 5 || argc == 6);
  if (argc != 4 && !runMode) {
    std::cerr << "usage: soak_generator generate|check SEED DIR\n"
                 "       soak_generator run SEED DIR PROGRAM [SECONDS]\n";
    return 2;
  }
  const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  const fs::path dir = argv[3];
  if (runMode) {
    const long limitSeconds = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 120;
    return run(seed, dir, argv[4], limitSeconds > 0 ? limitSeconds : 120);
  }
  if (mode == "generate") return generate(seed, dir);
  if (mode == "check") return check(seed, dir);
  std::cerr << "soak_generator: unknown mode " << mode << "\n";
  return 2;
}
