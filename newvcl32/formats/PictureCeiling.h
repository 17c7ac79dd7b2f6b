// What the readers say of a picture they refuse for its size.
//
//   PictureTooLarge   a picture beyond the largest a reader returns (the
//                     ceiling in force, formats/ReaderBudgets.h)
//   TooLittleData     a picture that the data the file holds cannot make
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/ReaderBudgets.h"

namespace newvcl32 {

// "<Reader> error: a W x H <What> is larger than the largest picture read
// (P pixels, M MiB)": the bounds are those in force.
inline std::string PictureTooLarge(const char* Reader, const char* What, uint64_t Width, uint64_t Height) {
  const readerbudgets::TPictureCeiling& c = readerbudgets::PictureCeilingInForce();
  char bytes[48];
  if (c.Bytes % (uint64_t(1) << 20) == 0)
    std::snprintf(bytes, sizeof bytes, "%llu MiB", static_cast<unsigned long long>(c.Bytes >> 20));
  else
    std::snprintf(bytes, sizeof bytes, "%llu bytes", static_cast<unsigned long long>(c.Bytes));
  char text[256];
  std::snprintf(text, sizeof text, "%s error: a %llu x %llu %s is larger than the largest picture read (%llu pixels, %s)",
                Reader, static_cast<unsigned long long>(Width), static_cast<unsigned long long>(Height), What,
                static_cast<unsigned long long>(c.Pixels), bytes);
  return text;
}

// "<Reader> error: the file holds N bytes of data, too few for a W x H
// <What>: it is damaged or cut short": the file claims a picture that no
// coding could make from what it holds.
inline std::string TooLittleData(const char* Reader, const char* What, uint64_t Width, uint64_t Height,
                                 int64_t Bytes) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s error: the file holds %lld bytes of data, too few for a %llu x %llu %s: it is damaged or cut short",
                Reader, static_cast<long long>(Bytes < 0 ? 0 : Bytes), static_cast<unsigned long long>(Width),
                static_cast<unsigned long long>(Height), What);
  return text;
}

}  // namespace newvcl32
