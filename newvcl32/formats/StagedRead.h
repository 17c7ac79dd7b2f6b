// Readers that change the image only once they have succeeded.
//
//   ReadStaged   runs a reader on a fresh image and hands its block to the
//                caller's image when the reader returns; a reader that raises
//                leaves the caller's image as it was
#pragma once

#include <type_traits>

#include "DIBUnit.h"

namespace newvcl32 {

// The fresh image's block is adopted as SetHandle adopts one and belongs to
// Image from then on, whoever owned Image's block before. Both pictures are
// held for as long as the read takes: the price of leaving a picture intact
// when a file proves damaged halfway through.
template <class Read>
auto ReadStaged(TDIB& Image, Read&& read) -> decltype(read(Image)) {
  TDIB fresh;
  auto finish = [&] {
    fresh.FullUnlock();
    HGLOBAL block = fresh.GetHandle();
    fresh.SetFreeMemory(false);
    fresh.Deallocate();
    try {
      Image.SetHandle(block);
    } catch (...) {
      Image.SetFreeMemory(true);
      Image.Deallocate();
      throw;
    }
    Image.SetFreeMemory(true);
  };
  if constexpr (std::is_void_v<decltype(read(Image))>) {
    read(fresh);
    finish();
  } else {
    auto result = read(fresh);
    finish();
    return result;
  }
}

}  // namespace newvcl32
