// The image files a PDF page is written from (formats/pdf/image_input.cpp):
// read by the calling program, which refuses a file it cannot take at once,
// and by the worker, which writes the image into the document.
//
//   TImageData      an image as a PDF image stream holds it
//   EImageFile      a file that is not one the writer takes
//   ReadImageFile   a one-strip Group 4 TIFF, an uncompressed BMP or a JPEG
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace newvcl32 {
namespace pdfpageimages {

struct TImageData {
  std::string Data;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerComponent = 8;
  std::string Filter;       // "" (raw), "/CCITTFaxDecode", "/DCTDecode"
  std::string ColourSpace;  // "/DeviceGray", "/DeviceRGB", "/DeviceCMYK"; the base of a palette
  std::string Palette;      // RGB triples of an indexed image
};

struct EImageFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The image of a whole file: a TIFF's first page held as one Group 4 strip
// (its data as it is), an uncompressed 1-, 4-, 8- or 24-bit BMP (pixels top
// row first), or a JPEG (as it is). Raises EImageFile for anything else.
TImageData ReadImageFile(const std::string& file);

}  // namespace pdfpageimages
}  // namespace newvcl32
