// Reading and writing through one format's stream members, for the format
// tests.
//
//   LoadFileWith   a file read through the given stream reader
//   LoadBytesWith  bytes in memory read through the given stream reader
//   SavedBytes     the bytes a writer puts into a memory stream
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;
using TStreamReader = void (newvcl32::TDIB::*)(vcl::TStream&);

inline std::unique_ptr<newvcl32::TDIB> LoadFileWith(TStreamReader read, const std::string& path) {
  vcl::TFileStream file(path, vcl::fmOpenRead);
  auto dib = std::make_unique<newvcl32::TDIB>();
  ((*dib).*read)(file);
  return dib;
}

inline std::unique_ptr<newvcl32::TDIB> LoadBytesWith(TStreamReader read, const Bytes& bytes) {
  vcl::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
  auto dib = std::make_unique<newvcl32::TDIB>();
  ((*dib).*read)(stream);
  return dib;
}

template <class Write>
Bytes SavedBytes(Write write) {
  vcl::TMemoryStream stream;
  write(stream);
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

}  // namespace fixtures
