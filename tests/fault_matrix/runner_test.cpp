// The runner's bounds: a run that does not end, or writes without end, is ended and said to be so;
// a run that a signal ends is told from one the runner ended.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>

#include "tests/support/scratch_dir.h"
#include "tools/fault-matrix/runner.h"

namespace fault_matrix {
namespace {

namespace fs = std::filesystem;

// A stand-in for updater-rehearse: a shell script that ignores its arguments.
class FaultMatrixRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(test_support::ScratchDir::Aside, "fault-matrix-runner");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  Played run(const fs::path& program, Bounds bounds = {}) { return play(program, dir_ / "none.json", dir_, bounds); }
  fs::path dir_;

 private:
  std::optional<test_support::ScratchDir> scratch_;
};

TEST_F(FaultMatrixRunner, ARunThatDoesNotEndIsEndedAtTheRealTimeBound) {
  Bounds bounds;
  bounds.seconds = 5;  // time enough for the first line to come through on a busy machine
  // The shell waits for a child of its own: the whole group has to go for the pipes to close.
  const Played p = run(script("hang.sh", "echo '{\"t\":0,\"ev\":\"cdb\"}'; sleep 600 & wait"), bounds);
  EXPECT_TRUE(p.end.killedAtTimeBound);
  EXPECT_FALSE(p.end.signal);
  EXPECT_FALSE(p.end.exitStatus);
  EXPECT_EQ(p.out, "{\"t\":0,\"ev\":\"cdb\"}\n");
}

TEST_F(FaultMatrixRunner, ARunThatWritesWithoutEndIsEndedAtTheSizeBoundOnAWholeLine) {
  Bounds bounds;
  bounds.transcriptBytes = 100000;
  const Played p = run(script("flood.sh", "while :; do echo '{\"t\":0,\"ev\":\"cdb\",\"cdb\":\"00\"}'; done"), bounds);
  EXPECT_TRUE(p.end.killedAtSizeBound);
  EXPECT_FALSE(p.end.killedAtTimeBound);
  ASSERT_FALSE(p.out.empty());
  EXPECT_EQ(p.out.back(), '\n');
}

TEST_F(FaultMatrixRunner, ExitStatusSignalAndStandardErrorComeBack) {
  Played p = run(script("ends.sh", "echo out; echo oops >&2; exit 1"));
  EXPECT_EQ(p.end.exitStatus, 1);
  EXPECT_EQ(p.out, "out\n");
  EXPECT_EQ(p.err, "oops\n");

  EXPECT_FALSE(p.sanitizerReport);

  p = run(script("crash.sh", "kill -SEGV $$"));
  EXPECT_EQ(p.end.signal, SIGSEGV);
  EXPECT_FALSE(p.end.killedAtTimeBound);

  p = run(dir_ / "no-such-program");
  EXPECT_EQ(p.end.exitStatus, 127);
}

// Standard error is searched whole, however much came before the report.
TEST_F(FaultMatrixRunner, ASanitizerReportAfterAFloodOfStandardErrorIsFound) {
  const Played p = run(script("late-report.sh",
                              "head -c 3000000 /dev/zero | tr '\\0' x >&2; "
                              "echo '==7==ERROR: AddressSanitizer: heap-use-after-free' >&2; echo done"));
  EXPECT_EQ(p.end.exitStatus, 0);
  EXPECT_EQ(p.sanitizerReport, "ERROR: AddressSanitizer: heap-use-after-free");
  EXPECT_LT(p.err.size(), 3000000u);  // only the start is kept in memory

  Bounds bounds;
  bounds.errBytes = 100000;
  const Played flood = run(script("err-flood.sh", "while :; do echo xxxxxxxxxxxxxxxxxxxxxxxx >&2; done"), bounds);
  EXPECT_TRUE(flood.end.killedAtErrBound);
}

}  // namespace
}  // namespace fault_matrix
