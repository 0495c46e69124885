// fault-matrix UPDATER_REHEARSE: plays the standard update against drives that fail each command in
// each way, every scenario as its own updater-rehearse process, and checks each transcript against
// the rules the program must keep whatever the drive answers.
#include <CLI/CLI.hpp>
#include <signal.h>

#include <iostream>
#include <thread>

#include "tools/fault-matrix/matrix.h"
#include "tools/fault-matrix/rules.h"

int main(int argc, char** argv) {
  CLI::App cli{"Plays the update against drives that fail every command in every way and checks each run "
               "against the rules the program must keep.",
               "fault-matrix"};
  fault_matrix::Options o;
  o.jobs = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  std::string rehearse, keepFailures, scratch;
  bool rulesOnly = false;
  cli.add_option("UPDATER_REHEARSE", rehearse, "the updater-rehearse program to play the scenarios with");
  cli.add_option("-j,--jobs", o.jobs, "runs at the same time")->capture_default_str()->check(CLI::Range(1, 256));
  cli.add_option("--seconds", o.bounds.seconds, "real-time bound of one run; a run still going is ended and fails")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cli.add_option("--transcript-mb", o.bounds.transcriptBytes,
                 "bound on one run's transcript; a run that writes more is ended and judged by its tail")
      ->transform([](std::string mb) { return std::to_string(std::stoull(mb) << 20); })
      ->default_str("4");
  cli.add_option("--time-limit-ms", o.timeLimitMs, "virtual time limit of each scenario")->capture_default_str();
  cli.add_flag("--reduced", o.reduced, "only the reduced form: baselines, bus, signal, event and image cases, "
               "the sharp edges and a sample of the single faults");
  cli.add_option("--stride", o.stride, "of the chosen cases play every n-th")->check(CLI::PositiveNumber);
  cli.add_option("--offset", o.offset, "with --stride: start at this one");
  cli.add_option("--filter", o.filters, "only cases whose name contains this text; repeatable")
      ->allow_extra_args(false);
  cli.add_option("--keep-failures", keepFailures, "write each failing scenario, its transcript and its standard "
                 "error into this folder");
  cli.add_option("--scratch", scratch, "make the scratch folder here (default: the temporary folder)");
  cli.add_flag("--list", o.list, "list the chosen cases (after playing the baselines) instead of playing them");
  cli.add_flag("--rules", rulesOnly, "print the rules and stop");
  cli.add_flag("-v,--verbose", o.verbose, "a line for every case as it ends");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }
  if (rulesOnly) {
    for (const fault_matrix::Rule& rule : fault_matrix::rules()) std::cout << rule.name << ": " << rule.says << '\n';
    return 0;
  }
  if (rehearse.empty()) {
    std::cerr << "fault-matrix: UPDATER_REHEARSE is required\n";
    return 2;
  }
  // Output cut short by a reader that left (`| head`) must not end the matrix before it has ended
  // its runs and removed its scratch folder.
  signal(SIGPIPE, SIG_IGN);
  o.rehearse = rehearse;
  o.keepFailures = keepFailures;
  o.scratch = scratch;
  return fault_matrix::runMatrix(o, std::cout, std::cerr);
}
