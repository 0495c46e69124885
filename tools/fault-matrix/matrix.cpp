/*
 * Plays an update against simulated drives and turns the judged runs into a report and an exit
 * status. A fault-free baseline is played first for each image class, and its transcript shows
 * where faults can be placed, so the faulted cases exist only after the baselines have run.
 * Selection then narrows the list, and worker threads play what has no outcome yet, each run in a
 * numbered scratch folder of its own. Results are put back in selection order before they are
 * counted. The signal watcher must exist before the first worker starts, because the workers
 * inherit its blocked signals.
 */
#include "tools/fault-matrix/matrix.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <thread>

#include "tools/fault-matrix/cases.h"

namespace fault_matrix {

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::vector<Breach> breaches;
  // Only the verbose line shows this; whether a case passed depends on breaches alone.
  std::optional<std::string> allowedEnd;  // a stall or an endless run the program is allowed
  double seconds = 0;
  std::string out, err;
};

// Case names can hold slashes, which would otherwise be taken as subfolders: "a/b" becomes "a_b".
std::string fileName(const std::string& caseName) {
  std::string name = caseName;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Runs on a worker thread. The index names the folder, so cases played at the same time cannot
// meet, and the folder goes as soon as the run ends because its output is already in memory.
Outcome playCase(const Case& c, std::size_t index, const Options& o, const fs::path& root) {
  Outcome outcome;
  const fs::path dir = root / std::to_string(index);
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path scenario = dir / "scenario.json";
  {
    // The inner block closes the file, and so flushes it, before the child process opens it.
    std::ofstream file(scenario);
    file << c.scenario.dump(2) << '\n';
  }
  Played played = play(o.rehearse, scenario, dir, o.bounds);
  fs::remove_all(dir, ec);
  const ScenarioFacts facts = factsOf(c.scenario);
  const Transcript transcript = readTranscript(played.out, facts);
  const Run run{facts, transcript, played.end, played.err, played.sanitizerReport};
  outcome.breaches = judge(run);
  outcome.allowedEnd = allowedEnd(run);
  outcome.seconds = played.end.seconds;
  outcome.out = std::move(played.out);
  // The output is moved out only after both judgements that read the run are done.
  outcome.err = std::move(played.err);
  return outcome;
}

// Plays the cases on `jobs` threads; `done` hears of each as it ends.
std::vector<Outcome> playAll(const std::vector<Case>& cases, const Options& o, const fs::path& root,
                             const std::function<void(std::size_t, const Outcome&)>& done) {
  // Full size from the start: each worker writes only the slot of its own index, so the vector
  // needs no lock and its elements do not move.
  std::vector<Outcome> outcomes(cases.size());
  std::atomic<std::size_t> next{0};
  std::mutex heard;
  const auto worker = [&] {
    // The atomic counter hands out each index once, so a slow case holds up only its own worker.
    for (std::size_t i = next++; i < cases.size(); i = next++) {
      outcomes[i] = playCase(cases[i], i, o, root);
      // The lock makes the callback run for one case at a time, so it can count and print without
      // locking; the playing itself stays outside it.
      std::lock_guard lock(heard);
      done(i, outcomes[i]);
    }
  };
  std::vector<std::thread> threads;
  // Three cases with eight jobs start three threads; an empty list still starts one, which finds
  // nothing and ends.
  const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(cases.size())));
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  return outcomes;
}

// Filters are alternatives: one match is enough, and no filter lets everything through.
bool wanted(const Case& c, const Options& o) {
  if (o.filters.empty()) return true;
  for (const std::string& f : o.filters) {
    if (c.name.find(f) != std::string::npos) return true;
  }
  return false;
}

void keep(const Case& c, const Outcome& outcome, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string name = fileName(c.name);
  std::ofstream(dir / (name + ".json")) << c.scenario.dump(2) << '\n';
  std::ofstream(dir / (name + ".transcript.jsonl")) << outcome.out;
  if (!outcome.err.empty()) std::ofstream(dir / (name + ".stderr")) << outcome.err;
}

std::string failureLine(const Case& c, const Outcome& outcome) {
  std::string line = "FAIL " + c.name + ":";
  for (std::size_t i = 0; i < outcome.breaches.size(); ++i) {
    line += (i == 0 ? " " : "; ") + std::string(outcome.breaches[i].rule) + " (" + outcome.breaches[i].detail + ")";
  }
  return line;
}

// An interrupt of the matrix ends the runs going (they have process groups of their own, so the
// terminal's interrupt does not reach them) and removes the scratch folder before the matrix ends.
class InterruptWatch {
 public:
  // Blocking the signals here keeps their default action from ending the process, so that sigwait
  // can receive them in the watcher thread.
  explicit InterruptWatch(fs::path scratch) : scratch_(std::move(scratch)) {
    sigemptyset(&signals_);
    for (int s : {SIGINT, SIGTERM, SIGHUP, kDone}) sigaddset(&signals_, s);
    pthread_sigmask(SIG_BLOCK, &signals_, &before_);  // the worker threads started later inherit it
    thread_ = std::thread([this] {
      int sig = 0;
      if (sigwait(&signals_, &sig) != 0 || sig == kDone) return;
      // The runs are ended before the folder they work in is removed.
      endAllRuns();
      std::error_code ignored;
      fs::remove_all(scratch_, ignored);
      std::fputs("fault-matrix: interrupted\n", stderr);
      // Leaves without running destructors, as workers may still be busy; SIGINT (2) gives status
      // 130.
      std::_Exit(128 + sig);
    });
  }
  ~InterruptWatch() {
    // Wakes the watcher with the one signal it treats as a normal end. Must run on the thread that
    // constructed the object, since the mask restored below belongs to a thread.
    pthread_kill(thread_.native_handle(), kDone);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  static constexpr int kDone = SIGUSR1;
  fs::path scratch_;
  sigset_t signals_{}, before_{};
  std::thread thread_;
};

}  // namespace

int runMatrix(const Options& o, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  const fs::path parent = o.scratch.empty() ? fs::temp_directory_path(ec) : o.scratch;
  // mkdtemp replaces the X's in place, so after the call this string is the real path.
  std::string pattern = (parent / "fault-matrix-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    err << "fault-matrix: cannot make a scratch folder under " << parent.string() << '\n';
    return 2;
  }
  const fs::path root = pattern;
  // Removes the folder on every return below. Declared before the watcher, it is destroyed after
  // the watcher has been joined.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{root};
  const InterruptWatch interrupts(root);

  // The baselines: where a fault-free update sends each command.
  std::vector<Case> baselines;
  for (const ImageClassInfo& cls : imageClasses()) baselines.push_back(baselineCase(cls, o.timeLimitMs));
  const std::vector<Outcome> base = playAll(baselines, o, root / "baseline", [](std::size_t, const Outcome&) {});

  std::vector<Case> all;
  // Runs in step with the case list and points into the baseline outcomes; null marks a case still
  // to be played.
  std::vector<const Outcome*> known;  // outcomes already played, by case
  for (std::size_t i = 0; i < baselines.size(); ++i) {
    // Without a transcript there is nothing to derive cases from, so the matrix gives up with
    // status 2.
    if (base[i].out.empty()) {
      err << "fault-matrix: the baseline " << baselines[i].name << " wrote no transcript: "
          << base[i].err.substr(0, base[i].err.find('\n')) << '\n';
      return 2;
    }
    const ScenarioFacts facts = factsOf(baselines[i].scenario);
    const Baseline b = baselineOf(readTranscript(base[i].out, facts));
    all.push_back(baselines[i]);
    known.push_back(&base[i]);
    for (Case& c : matrixCases(imageClasses()[i], b, o.timeLimitMs)) {
      all.push_back(std::move(c));
      known.push_back(nullptr);
    }
  }

  std::vector<Case> selected;
  std::vector<const Outcome*> selectedKnown;
  std::size_t position = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!wanted(all[i], o) || (o.reduced && !all[i].reduced)) continue;
    // The position counts only cases that passed the filters above. Stride 4 with offset 5 starts
    // at 5 % 4 = 1 and takes 1, 5, 9.
    if (position++ % o.stride != o.offset % o.stride) continue;
    selected.push_back(all[i]);
    selectedKnown.push_back(known[i]);
  }

  if (o.list) {
    for (const Case& c : selected) out << c.name << "  " << c.scenario.value("description", "") << '\n';
    out << "fault-matrix: " << selected.size() << " cases\n";
    return 0;
  }

  std::vector<Case> toPlay;
  // Maps the played cases back: if selection 0 is a baseline and 1 and 2 are new, this holds {1,
  // 2} and outcome 0 belongs to selection 1.
  std::vector<std::size_t> playedAt;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (selectedKnown[i]) continue;
    playedAt.push_back(i);
    toPlay.push_back(selected[i]);
  }
  std::size_t finished = 0;
  const std::vector<Outcome> outcomes =
      playAll(toPlay, o, root / "cases", [&](std::size_t i, const Outcome& outcome) {
        ++finished;
        if (o.verbose) {
          out << (outcome.breaches.empty() ? "pass " : "FAIL ") << toPlay[i].name << " (" << outcome.seconds
              << " s, " << finished << "/" << toPlay.size()
              << (outcome.allowedEnd ? "; did not end: " + *outcome.allowedEnd : std::string()) << ")\n"
              << std::flush;
        }
      });
  std::vector<const Outcome*> results(selected.size());
  for (std::size_t i = 0; i < selected.size(); ++i) results[i] = selectedKnown[i];
  for (std::size_t k = 0; k < playedAt.size(); ++k) results[playedAt[k]] = &outcomes[k];

  std::size_t passed = 0, failed = 0;
  // Goes by selection order, so the failure lines do not depend on which thread finished first.
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const Outcome& outcome = *results[i];
    if (outcome.breaches.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    out << failureLine(selected[i], outcome) << '\n';
    if (!o.keepFailures.empty()) keep(selected[i], outcome, o.keepFailures);
  }
  out << "fault-matrix: " << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace fault_matrix
