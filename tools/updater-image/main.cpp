// updater-image: look at a firmware image the way the updater does, or make a synthetic one.
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/updater-image/info_command.h"
#include "tools/updater-image/make_command.h"

int main(int argc, char** argv) {
  CLI::App app{"Inspect or make firmware images for the updater.", "updater-image"};
  app.require_subcommand(1);

  std::string infoFile;
  CLI::App* info = app.add_subcommand("info", "what the updater makes of an image file");
  info->add_option("FILE", infoFile, "image file")->required();

  updater_image::MakeOptions makeOptions;
  CLI::App* make = app.add_subcommand("make", "write a synthetic image");
  updater_image::addMakeOptions(*make, makeOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is not an error; every other parse failure is a usage error.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (info->parsed()) return updater_image::runInfo(infoFile, std::cout, std::cerr);
  return updater_image::runMake(makeOptions, std::cout, std::cerr);
}
