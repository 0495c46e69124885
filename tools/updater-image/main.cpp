// updater-image: look at a firmware image the way the updater does, or make a synthetic one.
#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/stderr_text.h"
#include "res/version.h"
#include "tools/updater-image/info_command.h"
#include "tools/updater-image/make_command.h"

namespace {

// The options of `make`, parsed in this one unit with the rest of the command line.
void addMakeOptions(CLI::App& make, updater_image::MakeOptions& o) {
  make.add_option("FILE", o.file, "image file to write")->required();
  make.add_option("--size", o.size, "size in bytes, e.g. 262144 or 524288")->capture_default_str();
  make.add_option("--vendor", o.vendor, "vendor field, padded with spaces to 8 (escapes like \\x00)")
      ->capture_default_str();
  make.add_option("--product", o.product, "product field, padded with spaces to 16")->capture_default_str();
  make.add_option("--version", o.version, "version, 4 characters (escapes allowed)")->capture_default_str();
  make.add_option("--p0", o.p0, "parameter byte at FFC7h")->capture_default_str();
  make.add_option("--p1", o.p1, "parameter byte at FFCCh")->capture_default_str();
  make.add_option("--p2", o.p2, "parameter byte at FFCDh, a character or a number (default 'V' for 524288 bytes, 'A' otherwise)");
  make.add_option("--seed", o.seed, "seed of the fill pattern")->capture_default_str();
  make.add_option("--fill", o.fill, "fill every byte with this hex value (e.g. ff) instead of the pattern");
  make.add_option("--set", o.sets, "OFFSET=HEXBYTES written last; repeatable");
  make.add_flag("--force", o.force, "replace an existing file");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Inspect or make firmware images for the updater.", "updater-image"};
  app.require_subcommand(0, 1);  // one, unless only the version is asked for
  bool version = false;
  app.add_flag("--version", version, "Print the version and exit")->disable_flag_override();

  std::string infoFile;
  CLI::App* info = app.add_subcommand("info", "what the updater makes of an image file");
  info->add_option("FILE", infoFile, "image file")->required();

  updater_image::MakeOptions makeOptions;
  CLI::App* make = app.add_subcommand("make", "write a synthetic image");
  addMakeOptions(*make, makeOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every other parse failure is a usage error: one line that names the program.
    std::cerr << "updater-image: " << platform::stderrText(e.what()) << " (see updater-image --help)\n";
    return 2;
  }
  if (version && !info->parsed() && !make->parsed()) {
    std::cout << "updater-image " << res::kVersion << '\n';
    return 0;
  }
  if (version || (!info->parsed() && !make->parsed())) {
    std::cerr << "updater-image: " << (version ? "--version takes no command" : "a command is needed: info or make")
              << " (see updater-image --help)\n";
    return 2;
  }
  if (info->parsed()) return updater_image::runInfo(infoFile, std::cout, std::cerr);
  return updater_image::runMake(makeOptions, std::cout, std::cerr);
}
