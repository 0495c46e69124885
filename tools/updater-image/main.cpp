// updater-image: look at a firmware image the way the updater does, or make a synthetic one.
#include <CLI/CLI.hpp>
#include <iostream>

#include "res/version.h"
#include "tools/updater-image/info_command.h"
#include "tools/updater-image/make_command.h"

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
  updater_image::addMakeOptions(*make, makeOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every other parse failure is a usage error: one line that names the program.
    std::cerr << "updater-image: " << e.what() << " (see updater-image --help)\n";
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
