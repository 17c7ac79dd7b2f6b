// A page view's image, loaded with the library's own readers: it stands in for
// the image views of a component pack. The Qt view paints Image().
//
//   NoImageMessage     what a view says of a file that yields no image
//   TLibraryPageView   LoadFromFile (page from 1), ImageCountFromFile (TIFF
//                      pages, else 1), Clear, IsEmpty, AsDibHandle (a copy
//                      in a new movable block)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MainFlows.h"

namespace chequeiqa {

// 'The file "NAME" holds no image' for page 1, 'The file "NAME" holds no
// page N' for a later page.
std::string NoImageMessage(const std::string& FileName, int32_t ImageNo);

class TLibraryPageView : public IPageView {
public:
  // A file the readers reject raises their message, a file that yields no
  // image for the page (a PDF without images, a TIFF page beyond its last)
  // raises NoImageMessage; either way the view keeps its image.
  void LoadFromFile(const std::string& FileName, int32_t ImageNo) override;
  int32_t ImageCountFromFile(const std::string& FileName) override;
  void Clear() override;
  bool IsEmpty() const override;
  vcl::HGLOBAL AsDibHandle() const override;

  // nullptr when empty.
  const newvcl32::TDIB* Image() const { return FImage.get(); }

private:
  std::unique_ptr<newvcl32::TDIB> FImage;
};

}  // namespace chequeiqa
