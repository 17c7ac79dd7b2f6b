// Rendering a page in a child process (formats/pdf_component_render.cpp).
//
//   kRenderSeconds, kRenderMemoryBytes   the default bounds of a rendering
//   TRenderBounds, RenderBounds, SetRenderBounds, RenderMemoryLimited
//                        the bounds in force
//   CameNearMemoryLimit  in the child: whether a block may have been refused
//   TRenderReply         what the child sends back
//   TRendered, RenderInChild   a rendering run in a child within the bounds
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace newvcl32 {
namespace pdfrender {

// Poppler draws a page in a forked child that is killed after kRenderSeconds
// and may take kRenderMemoryBytes of address space beyond this process's
// (the largest page, 134,217,728 pixels, takes 512 MiB as poppler draws it
// and 384 MiB as it is handed over; each transparency group or soft mask
// another page). No memory limit is set under a sanitizer.
constexpr double kRenderSeconds = 60;
constexpr uint64_t kRenderMemoryBytes = uint64_t(4) << 30;

struct TRenderBounds {
  double Seconds;
  uint64_t MemoryBytes;  // 0: no limit
};
TRenderBounds RenderBounds();
// Sets the bounds of the renderings that follow (tests use short ones);
// returns the bounds before.
TRenderBounds SetRenderBounds(const TRenderBounds& Bounds);
// Whether the memory bound can be set in this build.
bool RenderMemoryLimited();
// In the child: whether its address space came so near its limit that a
// block of Block bytes may have been refused. Poppler goes on without some
// blocks it cannot get (the page's pixels among them) and may hand over a
// picture that is not the page.
bool CameNearMemoryLimit(uint64_t Block);

// What the child sends back, once: a picture in 24-bit rows of Stride bytes,
// top row first, or a failure's code and text.
class TRenderReply {
public:
  virtual void Picture(int32_t Width, int32_t Height, size_t Stride, const void* Data) = 0;
  virtual void Failure(int32_t Code, const std::string& Text) = 0;

protected:
  ~TRenderReply() = default;
};

struct TRendered {
  int32_t Code = 0;  // 0: the picture; otherwise the failure's code
  std::string Text;
  int32_t Width = 0, Height = 0;
  size_t Stride = 0;
  std::string Pixels;
};

// Runs Render in a child process within the bounds in force and returns
// what it replied; a child that is late, crashes or runs out of memory gives
// a failure naming page PageNumber (602 when late, 601 otherwise).
TRendered RenderInChild(int32_t PageNumber, const std::function<void(TRenderReply&)>& Render);

}  // namespace pdfrender
}  // namespace newvcl32
