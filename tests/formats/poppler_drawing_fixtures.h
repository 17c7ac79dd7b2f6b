// Poppler's own drawing of a page, the picture the worker's drawing is held to.
//
//   PopplerDrawing   page Page of a loaded document, drawn as the worker asks
//   DifferentPixels  pixels of a drawn DIB that differ from poppler's drawing
#pragma once

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdint>
#include <memory>

#include "DIBUnit.h"
#include "pdf_fixtures.h"

namespace fixtures {

// Poppler's own drawing of page Page of Document, as the worker asks for it.
inline poppler::image PopplerDrawing(poppler::document& Document, int Page, double Dpi) {
  std::unique_ptr<poppler::page> page(Document.create_page(Page));
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_bgr24);
  return page ? renderer.render_page(page.get(), Dpi, Dpi) : poppler::image();
}

// Pixels of Drawn that differ from Expected (all of them, and one, when the
// sizes differ).
inline int64_t DifferentPixels(const newvcl32::TDIB& Drawn, const poppler::image& Expected) {
  if (!Expected.is_valid() || int64_t(Drawn.Width()) != Expected.width() ||
      int64_t(Drawn.Height()) != Expected.height())
    return int64_t(Drawn.Width()) * Drawn.Height() + 1;
  int64_t different = 0;
  for (int y = 0; y < Expected.height(); ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(Expected.const_data()) + size_t(y) * Expected.bytes_per_row();
    for (int x = 0; x < Expected.width(); ++x) {
      const uint32_t expected =
          uint32_t(row[3 * x + 2]) + uint32_t(row[3 * x + 1]) * 256 + uint32_t(row[3 * x]) * 65536;
      different += Shade(Drawn, x, y) != expected;
    }
  }
  return different;
}

}  // namespace fixtures
