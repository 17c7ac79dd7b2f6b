// JPEG 2000 codestreams made and read by OpenJPEG itself, for the tests
// that hold the reader to what a normal encoder writes and to what the
// codec alone decodes.
//
//   TJ2kEncoding     how a codestream is coded: precincts, code blocks,
//                    layers, tiles, wavelet
//   EncodeJ2k        a raw codestream of a picture, through libopenjp2's
//                    encoder
//   DecodeJ2kWhole   the codec's own decoding of a whole codestream, its
//                    samples component by component
//   Jp2Box, WrapJp2  a JP2 file around a codestream: its colour space and
//                    any header boxes (palette, mapping, channels) given
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

struct TJ2kEncoding {
  uint32_t Precinct = 0;  // 0: the largest precincts
  uint32_t CodeBlock = 64;
  uint32_t Layers = 1;
  uint32_t Tile = 0;  // 0: one tile
  bool Irreversible = false;
  uint32_t Resolutions = 6;
  // Precinct given for the highest resolution only, halved at each lower
  // one, as opj_compress -c [P,P] writes it.
  bool HalvedPrecincts = false;
  OPJ_PROG_ORDER Progression = OPJ_LRCP;
};

namespace j2k_detail {

struct TSink {
  std::vector<uint8_t> Data;
  size_t Position = 0;
};
inline OPJ_SIZE_T Write(void* b, OPJ_SIZE_T n, void* u) {
  auto* s = static_cast<TSink*>(u);
  if (s->Position + n > s->Data.size()) s->Data.resize(s->Position + n);
  std::memcpy(s->Data.data() + s->Position, b, n);
  s->Position += n;
  return n;
}
inline OPJ_OFF_T SinkSkip(OPJ_OFF_T n, void* u) {
  static_cast<TSink*>(u)->Position += size_t(n);
  return n;
}
inline OPJ_BOOL SinkSeek(OPJ_OFF_T n, void* u) {
  static_cast<TSink*>(u)->Position = size_t(n);
  return OPJ_TRUE;
}

struct TSource {
  const std::vector<uint8_t>* Data;
  size_t Position = 0;
};
inline OPJ_SIZE_T Read(void* b, OPJ_SIZE_T n, void* u) {
  auto* s = static_cast<TSource*>(u);
  if (s->Position >= s->Data->size()) return OPJ_SIZE_T(-1);
  const size_t k = std::min<size_t>(n, s->Data->size() - s->Position);
  std::memcpy(b, s->Data->data() + s->Position, k);
  s->Position += k;
  return k;
}
inline OPJ_OFF_T SourceSkip(OPJ_OFF_T n, void* u) {
  static_cast<TSource*>(u)->Position += size_t(n);
  return n;
}
inline OPJ_BOOL SourceSeek(OPJ_OFF_T n, void* u) {
  static_cast<TSource*>(u)->Position = size_t(n);
  return OPJ_TRUE;
}
inline void Quiet(const char*, void*) {}

}  // namespace j2k_detail

// A raw codestream of Width x Height in Components 8-bit components, sample
// (x, y) of component c being Sample(x, y, c).
inline std::vector<uint8_t> EncodeJ2k(uint32_t Width, uint32_t Height, uint32_t Components,
                                      const std::function<uint8_t(uint32_t, uint32_t, uint32_t)>& Sample,
                                      const TJ2kEncoding& E) {
  using namespace j2k_detail;
  std::vector<opj_image_cmptparm_t> params(Components);
  for (auto& p : params) {
    std::memset(&p, 0, sizeof(p));
    p.dx = p.dy = 1;
    p.w = Width;
    p.h = Height;
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(Components, params.data(), Components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  if (!image) throw std::runtime_error("no image");
  image->x1 = Width;
  image->y1 = Height;
  for (uint32_t c = 0; c < Components; ++c)
    for (uint32_t y = 0; y < Height; ++y)
      for (uint32_t x = 0; x < Width; ++x) image->comps[c].data[size_t(y) * Width + x] = Sample(x, y, c);
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = int(E.Resolutions);
  p.cblockw_init = p.cblockh_init = int(E.CodeBlock);
  if (E.Precinct) {
    p.csty |= 0x01;
    p.res_spec = E.HalvedPrecincts ? 1 : p.numresolution;
    for (int i = 0; i < p.res_spec; ++i) p.prcw_init[i] = p.prch_init[i] = int(E.Precinct);
  }
  p.prog_order = E.Progression;
  p.tcp_numlayers = int(E.Layers);
  // Every layer takes all that is left: no search for a rate, which would
  // take the encoder minutes for 100 layers of a page.
  p.cp_disto_alloc = 1;
  for (uint32_t l = 0; l < std::min<uint32_t>(E.Layers, 100); ++l) p.tcp_rates[l] = 0;
  if (E.Tile) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tdx = p.cp_tdy = int(E.Tile);
  }
  p.irreversible = E.Irreversible ? 1 : 0;
  p.tcp_mct = Components == 3 ? 1 : 0;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_error_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  TSink sink;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, Write);
  opj_stream_set_skip_function(stream, SinkSkip);
  opj_stream_set_seek_function(stream, SinkSeek);
  const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) throw std::runtime_error("OpenJPEG refused the encoding");
  return sink.Data;
}

// The codec's decoding of a whole raw codestream: each component's samples,
// row after row.
inline std::vector<std::vector<int32_t>> DecodeJ2kWhole(const std::vector<uint8_t>& Data) {
  using namespace j2k_detail;
  TSource source{&Data, 0};
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_set_error_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_stream_set_user_data(stream, &source, nullptr);
  opj_stream_set_user_data_length(stream, Data.size());
  opj_stream_set_read_function(stream, Read);
  opj_stream_set_skip_function(stream, SourceSkip);
  opj_stream_set_seek_function(stream, SourceSeek);
  opj_image_t* image = nullptr;
  std::vector<std::vector<int32_t>> out;
  if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream))
    for (uint32_t c = 0; c < image->numcomps; ++c)
      out.emplace_back(image->comps[c].data, image->comps[c].data + size_t(image->comps[c].w) * image->comps[c].h);
  opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (out.empty()) throw std::runtime_error("OpenJPEG could not decode");
  return out;
}

// A JP2 box of the given type around a payload.
inline std::vector<uint8_t> Jp2Box(const char* Type, const std::vector<uint8_t>& Payload) {
  std::vector<uint8_t> b(8);
  const uint32_t length = uint32_t(Payload.size() + 8);
  b[0] = uint8_t(length >> 24);
  b[1] = uint8_t(length >> 16);
  b[2] = uint8_t(length >> 8);
  b[3] = uint8_t(length);
  std::memcpy(b.data() + 4, Type, 4);
  b.insert(b.end(), Payload.begin(), Payload.end());
  return b;
}

// A JP2 file of a codestream of Width x Height in Components 8-bit
// components: signature, file type, a header of its image header, an
// enumerated colour box (EnumCS: 16 sRGB, 17 gray, 18 sYCC) and
// ExtraHeaderBoxes, then the codestream box.
inline std::vector<uint8_t> WrapJp2(const std::vector<uint8_t>& Codestream, uint32_t Width, uint32_t Height,
                                    uint16_t Components, uint32_t EnumCS,
                                    const std::vector<uint8_t>& ExtraHeaderBoxes = {}) {
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, Height);
  be32(ihdr, Width);
  ihdr.push_back(uint8_t(Components >> 8));
  ihdr.push_back(uint8_t(Components));
  ihdr.insert(ihdr.end(), {7, 7, 0, 0});  // 8 bits, wavelet coded, colour space known, no rights
  std::vector<uint8_t> colr = {1, 0, 0};
  be32(colr, EnumCS);
  std::vector<uint8_t> header = Jp2Box("ihdr", ihdr);
  const std::vector<uint8_t> colour = Jp2Box("colr", colr);
  header.insert(header.end(), colour.begin(), colour.end());
  header.insert(header.end(), ExtraHeaderBoxes.begin(), ExtraHeaderBoxes.end());
  std::vector<uint8_t> out = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  for (const auto& box : {Jp2Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}),
                          Jp2Box("jp2h", header), Jp2Box("jp2c", Codestream)})
    out.insert(out.end(), box.begin(), box.end());
  return out;
}

}  // namespace fixtures
