// The JPEG 2000 families of the hostile files' bench: files whose headers
// ask the codec to walk items one at a time (boxes, marker segments, bytes
// between them) or that are far longer than their codestream, and the worst
// of each the reader still admits; beside them the normal encodings at the
// largest sizes the reader reads them.
//
//   TJ2kFamily                    a name and the writing of its file
//   Jpeg2000HostileFamilies       past each allowance (--set hostile)
//   Jpeg2000WorstAdmitted         at each allowance (--set worst)
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/decoder_budget_fixtures.h"
#include "formats/j2k_encoder.h"

namespace j2kfamilies {

using Bytes = std::vector<uint8_t>;

struct TJ2kFamily {
  std::string Name;
  std::function<void(const std::string&)> Make;  // writes the file at the path
};

// Lead and then Body written Copies times right after the SIZ marker
// segment of Codestream; Trailing zeros after it, left sparse.
inline void WriteWithInsert(const std::string& Path, const Bytes& Codestream, const Bytes& Lead, const Bytes& Body,
                            uint64_t Copies, uint64_t Trailing = 0) {
  const size_t sizEnd = 4 + (size_t(Codestream[4]) << 8 | Codestream[5]);
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Codestream.data()), std::streamsize(sizEnd));
  out.write(reinterpret_cast<const char*>(Lead.data()), std::streamsize(Lead.size()));
  std::string chunk;
  for (int i = 0; i < 4096; ++i) chunk.append(Body.begin(), Body.end());
  for (uint64_t done = 0; done < Copies;) {
    const uint64_t n = std::min<uint64_t>(4096, Copies - done);
    out.write(chunk.data(), std::streamsize(n * Body.size()));
    done += n;
  }
  out.write(reinterpret_cast<const char*>(Codestream.data() + sizEnd), std::streamsize(Codestream.size() - sizEnd));
  out.close();
  if (Trailing) std::filesystem::resize_file(Path, std::filesystem::file_size(Path) + Trailing);
}

// A 2000 x 1500 colour page of fine texture, coded losslessly.
inline const Bytes& Page() {
  static const Bytes page = fixtures::EncodeJ2k(
      2000, 1500, 3,
      [](uint32_t x, uint32_t y, uint32_t k) {
        return uint8_t((x / 17 + y / 13 + k * 50) + ((x + y) % 97 < 3 ? 90 : 0) + ((x * 7 ^ y * 3) & 7));
      },
      {});
  return page;
}

// A JP2 file of the page with Boxes empty boxes after its file type box.
inline void WriteManyBoxes(const std::string& Path, uint64_t Boxes) {
  const Bytes jp2 = fixtures::WrapJp2(Page(), 2000, 1500, 3, 16);
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(jp2.data()), 32);  // signature and file type
  const Bytes box = fixtures::Jp2Box("free", {});
  std::string chunk;
  for (int i = 0; i < 4096; ++i) chunk.append(box.begin(), box.end());
  for (uint64_t done = 0; done < Boxes;) {
    const uint64_t n = std::min<uint64_t>(4096, Boxes - done);
    out.write(chunk.data(), std::streamsize(n * box.size()));
    done += n;
  }
  out.write(reinterpret_cast<const char*>(jp2.data() + 32), std::streamsize(jp2.size() - 32));
}

const Bytes kComment = {0xFF, 0x64, 0x00, 0x04, 0x00, 0x01};

inline std::vector<TJ2kFamily> Jpeg2000HostileFamilies() {
  std::vector<TJ2kFamily> f;
  f.push_back({"JPEG 2000 2000x1500 followed by 2 GB of sparse zeros",
               [](const std::string& Path) { WriteWithInsert(Path, Page(), {}, {}, 0, uint64_t(2) << 30); }});
  f.push_back({"JPEG 2000 60 M comment markers (360 MB) before 2000x1500",
               [](const std::string& Path) { WriteWithInsert(Path, Page(), {}, kComment, 60000000); }});
  f.push_back({"JP2 10 M empty boxes (81 MB) before 2000x1500",
               [](const std::string& Path) { WriteManyBoxes(Path, 10000000); }});
  f.push_back({"JPEG 2000 200 MiB of no marker in the main header before 2000x1500", [](const std::string& Path) {
                 WriteWithInsert(Path, Page(), {0xFF, 0x30}, Bytes(1024, 0), 200 * 1024);
               }});
  return f;
}

inline std::vector<TJ2kFamily> Jpeg2000WorstAdmitted() {
  std::vector<TJ2kFamily> f;
  f.push_back({"JPEG 2000 2000x1500 lossless colour page (the codec's own cost)",
               [](const std::string& Path) { WriteWithInsert(Path, Page(), {}, {}, 0); }});
  f.push_back({"JP2 65,530 empty boxes before 2000x1500", [](const std::string& Path) { WriteManyBoxes(Path, 65530); }});
  f.push_back({"JPEG 2000 60 MiB of no marker in the main header before 2000x1500", [](const std::string& Path) {
                 WriteWithInsert(Path, Page(), {0xFF, 0x30}, Bytes(1024, 0), 60 * 1024);
               }});
  f.push_back({"JPEG 2000 4 M comment markers before 2000x1500",
               [](const std::string& Path) { WriteWithInsert(Path, Page(), {}, kComment, (uint64_t(4) << 20) - 64); }});
  f.push_back({"JPEG 2000 RGB 8160x8192 in 65,280 tiles of 32 (the most tiles)", [](const std::string& Path) {
                 fixtures::TJ2kLayout l;
                 l.Width = 8160;
                 l.Height = 8192;
                 l.Components = 3;
                 l.TileWidth = l.TileHeight = 32;
                 l.Tiles = 255 * 256;
                 const Bytes j = fixtures::J2kCodestream(l);
                 std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
               }});
  f.push_back({"JPEG 2000 RGB 11584^2, tiles 128, precincts 16", [](const std::string& Path) {
                 fixtures::TJ2kLayout l;
                 l.Width = l.Height = 11584;
                 l.Components = 3;
                 l.TileWidth = l.TileHeight = 128;
                 l.Tiles = 91 * 91;
                 l.PrecinctExp = 4;
                 const Bytes j = fixtures::J2kCodestream(l);
                 std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
               }});
  for (const uint16_t components : {uint16_t(3), uint16_t(4)})
    f.push_back({components == 3 ? "JPEG 2000 RGB 11585^2 (the ceiling), one tile" : "JPEG 2000 RGBA 11585^2 (the ceiling), one tile",
                 [components](const std::string& Path) {
                   fixtures::TJ2kLayout l;
                   l.Width = l.Height = 11585;
                   l.Components = components;
                   const Bytes j = fixtures::J2kCodestream(l);
                   std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
                 }});
  f.push_back({"JP2 sYCC 11584^2 in tiles of 256, decoded tile by tile", [](const std::string& Path) {
                 fixtures::TJ2kLayout l;
                 l.Width = l.Height = 11584;
                 l.Components = 3;
                 l.TileWidth = l.TileHeight = 256;
                 l.Tiles = 46 * 46;
                 const Bytes j = fixtures::WrapJp2(fixtures::J2kCodestream(l), 11584, 11584, 3, 18);
                 std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
               }});
  return f;
}

}  // namespace j2kfamilies
