#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "image/synthetic_image.h"
#include "rehearsal/result.h"

namespace updater_image {

// The options of `make` as typed; turned into an ImageSpec once parsing is done.
struct MakeOptions {
  std::string file;
  std::string size = "262144";
  std::string vendor = "KOLVAR";
  std::string product = "KV730";
  std::string version = "2KQ9";
  std::string p0 = "0", p1 = "0", p2;
  std::string seed = "1";
  std::string fill;
  std::vector<std::string> sets;  // OFFSET=HEXBYTES
  bool force = false;
};

// The recipe, or the first malformed value: the option as the error's path, and what is wrong.
rehearsal::Result<image::ImageSpec> toSpec(const MakeOptions& options);

// Writes the image. Returns the exit code: 0 written, 1 not written, 2 bad option value.
int runMake(const MakeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace updater_image
