// How long the scan's probing takes on a bus with no drives: TEST UNIT READY twice and INQUIRY at
// each of the 28 addresses (adapters 0-3, targets 0-6), through the command set, the transport and
// the SCSI generic back end over a fake kernel.
#include <benchmark/benchmark.h>

#include <sstream>

#include "platform/headless/headless_platform.h"
#include "scsi/commands.h"
#include "scsi/sg/sg_pass_through.h"
#include "tests/scsi/fake_kernel.h"

namespace {

struct NoUser : platform::headless::UserScript {
  std::optional<platform::UserInput> nextInput(platform::Dialog&) override { return std::nullopt; }
};

void ScanOfAnEmptyBus(benchmark::State& state) {
  NoUser user;
  platform::headless::HeadlessPlatform platform(user);
  scsi::fakes::FakeKernel kernel;
  for (int host = 0; host < 4; ++host) kernel.addHost(host);
  std::ostringstream err;
  scsi::sg::SgPassThrough bus(platform.clock(), kernel, err);
  scsi::Transport transport(bus, platform);
  scsi::MainCommands main(transport);
  std::uint8_t identity[32] = {};
  for (auto _ : state) {
    int found = 0;
    for (std::uint8_t a = 0; a < 4; ++a) {
      for (std::uint8_t t = 0; t < 7; ++t) {
        main.testUnitReady(a, t);
        main.testUnitReady(a, t);
        found += main.inquiry(a, t, identity);
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 28 * 3);
}
BENCHMARK(ScanOfAnEmptyBus);

}  // namespace

BENCHMARK_MAIN();
