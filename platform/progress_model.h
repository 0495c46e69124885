#pragma once
// Range, step and position of a progress bar, with the desktop control's rules, for every back end.
namespace platform {

struct ProgressModel {
  int lo = 0;
  int hi = 100;
  int step = 10;
  int pos = 0;

  int clamp(int p) const { return p < lo ? lo : (p > hi ? hi : p); }
  void setRange(int low, int high) {
    lo = low;
    hi = high;
    pos = clamp(pos);
  }
  void setPos(int p) { pos = clamp(p); }
  // A step that goes past the maximum starts the bar over at the minimum (it does not carry the
  // excess over); a negative step that goes below the minimum starts it over at the maximum.
  void stepIt() {
    const long next = static_cast<long>(pos) + step;
    if (next > hi)
      pos = lo;
    else if (next < lo)
      pos = hi;
    else
      pos = static_cast<int>(next);
  }
};

}  // namespace platform
