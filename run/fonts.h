#pragma once
// Fonts the screens set on single controls besides the layout font.
#include <string>

#include "platform/window.h"
#include "res/layouts.h"

namespace run {

// The model label (control 1012) of the terms, notice and main screens.
inline const platform::FontSpec kModelLabelFont{std::string(res::kFontArial), 17, 0, 600, 0};

}  // namespace run
