// JPEG 2000 decoding by TDIB::LoadJPEG2000FromStream beside OpenJPEG's own
// decoding of the whole image (opj_decode into the codec's image, nothing
// more), on the same bytes in memory:
//   empty gray 11584   11584 x 11584 gray, 64 KB of which almost all a
//                      comment: a picture at the reader's size of almost
//                      no data, decoded in bands
//   empty RGB 8192     8192 x 8192 in three components, 96 KB likewise
//   each JPEG 2000 file of the shared test data that decodes
// Compare the CPU times of a reader row with its OpenJPEG row.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/formats/decoder_budget_fixtures.h"
#include "DIBUnit.h"
#include "formats/Jpeg2000.h"

using namespace newvcl32;

namespace {

std::vector<uint8_t> EmptyPicture(uint32_t Side, uint16_t Components, uint32_t Comment) {
  fixtures::TJ2kLayout l;
  l.Width = l.Height = Side;
  l.Components = Components;
  l.Comment = Comment;
  return fixtures::J2kCodestream(l);
}

std::vector<uint8_t> FileBytes(const std::string& Name) {
  vcl::TMemoryStream s;
  s.LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/jpeg2000/" + Name);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

void Reader(benchmark::State& State, const std::vector<uint8_t>& Data) {
  vcl::TMemoryStream s;
  s.WriteBuffer(Data.data(), int64_t(Data.size()));
  for (auto _ : State) {
    s.SetPosition(0);
    TDIB d;
    d.LoadJPEG2000FromStream(s);
    benchmark::DoNotOptimize(d.ScanLine(0));
  }
}

struct TSource {
  const std::vector<uint8_t>* Data;
  size_t Position;
};
OPJ_SIZE_T Read(void* b, OPJ_SIZE_T n, void* u) {
  auto* s = static_cast<TSource*>(u);
  if (s->Position >= s->Data->size()) return OPJ_SIZE_T(-1);
  const size_t k = std::min<size_t>(n, s->Data->size() - s->Position);
  std::memcpy(b, s->Data->data() + s->Position, k);
  s->Position += k;
  return k;
}
OPJ_OFF_T Skip(OPJ_OFF_T n, void* u) {
  static_cast<TSource*>(u)->Position += size_t(n);
  return n;
}
OPJ_BOOL Seek(OPJ_OFF_T n, void* u) {
  static_cast<TSource*>(u)->Position = size_t(n);
  return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

void OpenJpeg(benchmark::State& State, const std::vector<uint8_t>& Data) {
  const bool jp2 = Data.size() > 4 && Data[0] == 0 && Data[4] == 'j';
  for (auto _ : State) {
    TSource source{&Data, 0};
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, Data.size());
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    opj_image_t* image = nullptr;
    const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                    opj_end_decompress(codec, stream);
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!ok) return State.SkipWithError("OpenJPEG failed");
  }
}

const char* const kFiles[] = {
    "conf_a1_mono.j2c",      "conf_file8.jp2",         "conf_p0_01.j2k",
    "conf_p0_03.j2k",        "conf_p0_12.j2k",         "conf_p1_01.j2k",
    "conf_p1_06.j2k",        "nr_Marrin.jp2",          "nr_basn4a08.jp2",
    "nr_basn6a08.jp2",       "nr_issue411-ycc420.jp2", "nr_merged.jp2",
    "nr_orb-blue10-lin-j2k.j2k", "nr_orb-blue10-lin-jp2.jp2", "nr_tnsot_zero_missing_eoc.jp2",
};

// Registered at start-up so that every file gets its pair of rows.
const bool kRegistered = [] {
  static const std::vector<uint8_t> gray = EmptyPicture(11584, 1, 65536);
  static const std::vector<uint8_t> rgb = EmptyPicture(8192, 3, 98304);
  for (auto* which : {&gray, &rgb}) {
    const std::string name = which == &gray ? "empty gray 11584" : "empty RGB 8192";
    benchmark::RegisterBenchmark(("Jpeg2000Reader/" + name).c_str(), Reader, *which)
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark(("Jpeg2000OpenJpeg/" + name).c_str(), OpenJpeg, *which)
        ->Unit(benchmark::kMillisecond)->Iterations(2);
  }
  static std::vector<std::vector<uint8_t>> files;
  files.reserve(std::size(kFiles));
  for (const char* f : kFiles) {
    if (!std::filesystem::exists(std::string(IQA_TESTDATA_DIR) + "/jpeg2000/" + f)) continue;
    files.push_back(FileBytes(f));
    benchmark::RegisterBenchmark((std::string("Jpeg2000Reader/") + f).c_str(), Reader, files.back())
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Jpeg2000OpenJpeg/") + f).c_str(), OpenJpeg, files.back())
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
