// JPEG reading and writing through libjpeg on the caller's stream.
//
//   ReadJPEG, WriteJPEG       the codec glue (formats/JPEGCodec.h); a failed read
//                             leaves the image as it was
//   CodecMemory, WholeCoefficientBytes   libjpeg's memory allowance (note 7)
//   TDIB::LoadJPEGFromStream  ReadJPEG
//   TDIB::SaveJPEGToStream    WriteJPEG without optimised Huffman tables
//   TDIB::SaveJPEGToFile      the same as a file written whole (formats/WholeFile.h)
//
// Notes
//  1. libjpeg is C: an error unwinds by longjmp back to the one frame that
//     called setjmp (RunGuarded), which then throws. The frames skipped by
//     the jump (libjpeg's, our stream callbacks and the guarded step) own
//     nothing that needs destroying; the callbacks catch our own exceptions,
//     park them, and jump like any libjpeg error.
//  2. Nothing is ever printed: warnings are counted, trace messages dropped.
//  3. libjpeg-turbo converts straight to and from blue-green-red rows, which
//     is the byte exchange of every 24-bit row done by the codec itself.
//  4. A small stream must not claim a huge picture, which libjpeg would
//     allocate and fill: a Huffman-coded header is refused when its pixels
//     exceed 1024 per byte of the data that follows. Arithmetic coding has no
//     such floor (a blank page may take a few hundred bytes), so it is held,
//     as every picture is, to the largest picture a reader returns.
//  5. Each scan of a progressive (or multi-scan) JPEG revisits every block of
//     its components, and an end-of-band run lets a scan of a dozen bytes
//     cover the whole picture: the work of a small file would be unbounded.
//     A progress monitor refuses the scan after the kJpegMaxScans-th. A scanner's
//     or libjpeg's own progressive scripts use 6 (gray) to 10 (colour)
//     scans; libtiff guards its own JPEG codec with the same limit of 100.
//  6. An 8-bit image is written as gray levels only when its palette is the
//     gray ramp; with any other palette it is written through its colours:
//     as the gray of its entries when they are all gray, else as 24-bit.
//  7. A progressive (or multi-scan) JPEG is decoded from coefficients libjpeg
//     keeps for the whole picture, 2 bytes a sample (6 a pixel in 4:4:4
//     colour). libjpeg has no backing store: its memory allowance is raised
//     by what those coefficients take, so that every picture within the
//     ceiling reads (progressive 4:4:4 colour above 9,460 x 9,460 was
//     refused with "Backing store not supported").
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/JPEGCodec.h"
#include "formats/PictureCeiling.h"
#include "formats/ReaderBudgets.h"
#include "formats/StagedRead.h"
#include "formats/StoredPalette.h"
#include "formats/WholeFile.h"

namespace newvcl32 {

namespace {

constexpr size_t kBlockSize = 4096;
// Pixels per byte of data, libjpeg's memory and the scans (notes 4 and 5):
// formats/ReaderBudgets.h.
using readerbudgets::kJpegMaxCodecMemory;
using readerbudgets::kJpegMaxPixelsPerByte;
using readerbudgets::kJpegMaxScans;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  std::exception_ptr pending;  // a stream's own exception, raised as it was
};

ErrorManager& ErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<ErrorManager*>(cinfo->err); }

// libjpeg's message text as its table holds it: the numeric placeholders
// stay unfilled.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  ErrorManager& err = ErrorsOf(cinfo);
  const jpeg_error_mgr& e = err.pub;
  const char* text = nullptr;
  if (e.msg_code > 0 && e.msg_code <= e.last_jpeg_message && e.jpeg_message_table)
    text = e.jpeg_message_table[e.msg_code];
  if (text) {
    std::snprintf(err.message, sizeof err.message, "%s", text);
  } else {
    (*e.format_message)(cinfo, err.message);
  }
  std::longjmp(err.jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int msgLevel) {
  if (msgLevel < 0) ++cinfo->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.message[0] = 0;
}

// Parks the exception a stream raised and unwinds as a libjpeg error would.
[[noreturn]] void JumpWithPending(j_common_ptr cinfo) { std::longjmp(ErrorsOf(cinfo).jump, 1); }

// Runs one stretch of libjpeg calls; see note 1.
template <class Step>
void RunGuarded(ErrorManager& err, Step&& step) {
  if (setjmp(err.jump) != 0) {
    if (err.pending) std::rethrow_exception(err.pending);
    throw Exception(err.message);
  }
  step();
}

// ---- Source: the stream in 4096-byte blocks ------------------------------

struct StreamSource {
  jpeg_source_mgr pub;
  TStream* stream;
  bool startOfFile;
  JOCTET buffer[kBlockSize];
};

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  int64_t got = 0;
  bool failed = false;
  try {
    got = src->stream->Read(src->buffer, int64_t(kBlockSize));
  } catch (...) {
    ErrorsOf(j_common_ptr(cinfo)).pending = std::current_exception();
    failed = true;
  }
  if (failed) JumpWithPending(j_common_ptr(cinfo));
  if (got <= 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // libjpeg's own answer to a truncated file: a warning and an end marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(got);
  src->startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > long(src->bytes_in_buffer)) {
    count -= long(src->bytes_in_buffer);
    (*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += size_t(count);
  src->bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

// ---- Destination: 4096-byte blocks written to the stream -----------------

struct StreamDestination {
  jpeg_destination_mgr pub;
  TStream* stream;
  JOCTET buffer[kBlockSize];
};

void WriteBlock(j_compress_ptr cinfo, size_t count) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  int64_t written = 0;
  bool failed = false;
  try {
    written = dest->stream->Write(dest->buffer, int64_t(count));
  } catch (...) {
    ErrorsOf(j_common_ptr(cinfo)).pending = std::current_exception();
    failed = true;
  }
  if (failed) JumpWithPending(j_common_ptr(cinfo));
  if (written != int64_t(count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBlockSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  WriteBlock(cinfo, kBlockSize);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  size_t rest = kBlockSize - cinfo->dest->free_in_buffer;
  if (rest > 0) WriteBlock(cinfo, rest);
}

// ---- Objects destroyed in every case -------------------------------------

// Note 5: called by libjpeg as it consumes each row of blocks of a scan.
void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
  if (scan <= kJpegMaxScans) return;
  ErrorManager& err = ErrorsOf(cinfo);
  std::snprintf(err.message, sizeof err.message, "JPEG error: the image has more than %d scans", kJpegMaxScans);
  std::longjmp(err.jump, 1);
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  StreamSource source{};
  jpeg_progress_mgr progress{};
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  StreamDestination destination{};
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// JFIF density to dots per inch; the densities are read as signed 16-bit.
int32_t DensityToDpi(uint8_t unit, uint16_t density) {
  const int32_t value = int16_t(density);
  switch (unit) {
    case 1: return value;
    case 2: return int32_t(Round(Extended(value) * 2.54L));
    default: return 0;
  }
}

}  // namespace

// libjpeg's memory beside a multi-scan picture's coefficients: the ceiling
// in force scales it as it scales the picture (formats/ReaderBudgets.h).
long CodecMemory() {
  return long(uint64_t(kJpegMaxCodecMemory) * readerbudgets::PictureCeilingInForce().Bytes /
              readerbudgets::kMaxPictureBytes);
}

// Bytes of the coefficients libjpeg keeps for the whole picture when it
// reads several scans (note 7): each component's blocks, padded to its
// sampling factors, 64 coefficients of 2 bytes each.
uint64_t WholeCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const uint64_t h = std::max(comp.h_samp_factor, 1), v = std::max(comp.v_samp_factor, 1);
    const uint64_t across = (uint64_t(comp.width_in_blocks) + h - 1) / h * h;
    const uint64_t down = (uint64_t(comp.height_in_blocks) + v - 1) / v * v;
    bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

void ReadJPEGInto(TDIB& Image, TStream& Stream) {
  const int64_t available = Stream.Size() - Stream.Position();
  auto d = std::make_unique<Decompressor>();
  InstallErrorManager(d->err);
  jpeg_decompress_struct* cinfo = &d->cinfo;
  cinfo->err = &d->err.pub;
  RunGuarded(d->err, [&] {
    jpeg_create_decompress(cinfo);
    d->created = true;
    cinfo->mem->max_memory_to_use = CodecMemory();
    d->progress.progress_monitor = LimitScans;
    cinfo->progress = &d->progress;
    d->source.stream = &Stream;
    d->source.pub.init_source = InitSource;
    d->source.pub.fill_input_buffer = FillInputBuffer;
    d->source.pub.skip_input_data = SkipInputData;
    d->source.pub.resync_to_restart = jpeg_resync_to_restart;
    d->source.pub.term_source = TermSource;
    cinfo->src = &d->source.pub;
    jpeg_read_header(cinfo, TRUE);
  });
  // Note 4.
  const uint64_t width = cinfo->image_width, height = cinfo->image_height;
  if (!cinfo->arith_code && width * height / kJpegMaxPixelsPerByte > uint64_t(std::max<int64_t>(available, 0)))
    throw Exception(TooLittleData("JPEG", "image", width, height, available));
  if (!readerbudgets::WithinPictureCeiling(width, height, cinfo->jpeg_color_space == JCS_GRAYSCALE ? 8 : 24))
    throw Exception(PictureTooLarge("JPEG", "image", width, height));
  RunGuarded(d->err, [&] {
    // Note 7: a picture within the ceiling gets the memory its coefficients need.
    if (jpeg_has_multiple_scans(cinfo))
      cinfo->mem->max_memory_to_use = long(CodecMemory() + WholeCoefficientBytes(*cinfo));
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
  });

  TPixelFormat format;
  switch (cinfo->output_components) {
    case 1: format = pf8bit; break;
    case 3: format = pf24bit; break;
    default: throw Exception(Format("Invalid samples count: %d", cinfo->output_components));
  }
  Image.New(int32_t(cinfo->output_width), int32_t(cinfo->output_height), format,
            DensityToDpi(cinfo->density_unit, cinfo->X_density), DensityToDpi(cinfo->density_unit, cinfo->Y_density));

  uint8_t* const* rows = Image.LineBits();
  RunGuarded(d->err, [&] {
    for (JDIMENSION y = 0; y < cinfo->output_height; ++y) {
      JSAMPROW row = rows[y];
      jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
  });
}

// A failed read leaves the image as it was.
void ReadJPEG(TDIB& Image, TStream& Stream) {
  ReadStaged(Image, [&](TDIB& fresh) { ReadJPEGInto(fresh, Stream); });
}

void WriteJPEG(const TDIB& Image, TStream& Stream, bool Progressive, bool OptimizeCoding, uint8_t Quality) {
  if (Image.PixelFormat() == pf8bit) {
    // Note 6.
    const TStoredPalette kind = StoredPaletteOf(Image);
    const bool gray = kind == TStoredPalette::InvertedRamp || kind == TStoredPalette::Gray;
    if (gray || kind == TStoredPalette::Colour) {
      WriteJPEG(gray ? *PaletteGrayCopy(Image) : *PaletteColourCopy(Image), Stream, Progressive, OptimizeCoding,
                Quality);
      return;
    }
  }
  int components;
  J_COLOR_SPACE space;
  switch (Image.PixelFormat()) {
    case pf8bit: components = 1; space = JCS_GRAYSCALE; break;
    case pf24bit: components = 3; space = JCS_EXT_BGR; break;
    default: throw Exception("Invalid bit depth !");
  }
  // The row walk of an image without rows overflows, as every such walk does.
  if (Image.Height() == 0) throw EIntOverflow();

  auto c = std::make_unique<Compressor>();
  InstallErrorManager(c->err);
  jpeg_compress_struct* cinfo = &c->cinfo;
  cinfo->err = &c->err.pub;
  uint8_t* const* rows = Image.LineBits();
  const uint16_t xDensity = uint16_t(Image.XResolution());
  const uint16_t yDensity = uint16_t(Image.YResolution());
  RunGuarded(c->err, [&] {
    jpeg_create_compress(cinfo);
    c->created = true;
    c->destination.stream = &Stream;
    c->destination.pub.init_destination = InitDestination;
    c->destination.pub.empty_output_buffer = EmptyOutputBuffer;
    c->destination.pub.term_destination = TermDestination;
    cinfo->dest = &c->destination.pub;

    cinfo->image_width = Image.Width();
    cinfo->image_height = Image.Height();
    cinfo->input_components = components;
    cinfo->in_color_space = space;
    jpeg_set_defaults(cinfo);
    cinfo->density_unit = 1;
    cinfo->X_density = xDensity;
    cinfo->Y_density = yDensity;
    jpeg_set_quality(cinfo, Quality, TRUE);
    if (Progressive) jpeg_simple_progression(cinfo);
    cinfo->optimize_coding = OptimizeCoding ? TRUE : FALSE;

    jpeg_start_compress(cinfo, TRUE);
    for (JDIMENSION y = 0; y < cinfo->image_height; ++y) {
      JSAMPROW row = rows[y];  // only read by the codec
      jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
  });
}

void TDIB::LoadJPEGFromStream(TStream& InputStream) { ReadJPEG(*this, InputStream); }

void TDIB::SaveJPEGToStream(TStream& OutputStream, bool Progressive, uint8_t Quality) const {
  WriteJPEG(*this, OutputStream, Progressive, false, Quality);
}

void TDIB::SaveJPEGToFile(const std::string& FileName, bool Progressive, uint8_t Quality) const {
  if (HasNoPixels(*this)) throw Exception(kEmptyImageMessage);
  SaveWholeFile(FileName, [&](TStream& file) { SaveJPEGToStream(file, Progressive, Quality); });
}

}  // namespace newvcl32
