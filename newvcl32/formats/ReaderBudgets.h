// What each reader may spend on a file, the one list of them: a reader's
// time and memory are at most a small multiple of the picture it returns
// plus a fixed allowance, and whatever a file would have it read beyond that
// is skipped or refused with a message naming what is too costly. The PDF
// component's own bounds (the document, its content, the worker) are
// formats/pdf/PdfLimits.h.
//
// One section a reader; each states its allowance and how the reader
// keeps to it.
#pragma once

#include <cstdint>

namespace newvcl32 {
namespace readerbudgets {

// ---- BMP ---------------------------------------------------------------


// ---- TIFF --------------------------------------------------------------


// ---- JPEG --------------------------------------------------------------


// ---- PNG ---------------------------------------------------------------


// ---- GIF ---------------------------------------------------------------


// ---- JPEG 2000 ---------------------------------------------------------


// ---- JBIG2 (images of a PDF) -------------------------------------------


}  // namespace readerbudgets
}  // namespace newvcl32
