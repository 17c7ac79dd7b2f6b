// A small direct-mapped memo of a function of a 24-bit colour, for whole-page
// loops that convert every pixel's colour (HSL and back): a scanned page
// holds few distinct colours, so nearly every pixel finds its answer here.
#pragma once

#include <cstdint>
#include <vector>

namespace newvcl32 {

template <class V>
class TColourMemo {
public:
  // The value of `compute(colour)` for the low 24 bits of `colour`.
  template <class F>
  const V& Get(uint32_t colour, F compute) {
    colour &= 0xFFFFFFu;
    Slot& s = slots_[size_t((colour * 2654435761u) >> 20) & (kSlots - 1)];
    if (s.Key != colour + 1) {  // key 0 marks an empty slot
      s.Value = compute(colour);
      s.Key = colour + 1;
    }
    return s.Value;
  }

private:
  static constexpr size_t kSlots = 4096;
  struct Slot {
    uint32_t Key = 0;
    V Value{};
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace newvcl32
