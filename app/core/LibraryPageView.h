// A page view's image, loaded with the library's own readers: it stands in for
// the image views of a component pack. The Qt view paints Image().
//
//   NoImageMessage     what a view says of a file that yields no image
//   FailedReadMessage  what a view says of a file it cannot read: the
//                      reader's message, with the file named
//   TLibraryPageView   LoadFromFile (page from 1), ImageCountFromFile (TIFF
//                      pages, else 1), Clear, IsEmpty, AsDibHandle (a copy
//                      in a new movable block); ReadPage and CountImages,
//                      the reading alone, for a view that reads elsewhere
//                      and Adopt the page read
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MainFlows.h"

namespace chequeiqa {

// 'The file "NAME" holds no image' for page 1, 'The file "NAME" holds no
// page N' for a later page.
std::string NoImageMessage(const std::string& FileName, int32_t ImageNo);

// A reader's message names no file, and a library's caller may rely on its
// text ("Invalid file format !"): the window keeps it and names the file
// before it, 'The file "NAME" cannot be read: MESSAGE', unless it names the
// file already (a lock's bound, a file that cannot be opened, NoImageMessage).
// Reason: what the reader says, its detail too where it gives one apart.
std::string FailedReadMessage(const std::string& FileName, const std::string& Reason);

class TLibraryPageView : public IPageView {
public:
  // A file the readers reject raises their message (FailedReadMessage), a
  // file that yields no image for the page (a PDF without images, a TIFF
  // page beyond its last) raises NoImageMessage; either way the view keeps
  // its image.
  void LoadFromFile(const std::string& FileName, int32_t ImageNo) override;
  int32_t ImageCountFromFile(const std::string& FileName) override;

  // LoadFromFile's reading: the page's image, never empty, or what
  // LoadFromFile raises. Touches no view.
  static std::unique_ptr<newvcl32::TDIB> ReadPage(const std::string& FileName, int32_t ImageNo);
  // ImageCountFromFile's, raising as ReadPage does.
  static int32_t CountImages(const std::string& FileName);
  // Shows Image (not empty), as after a LoadFromFile that read it.
  void Adopt(std::unique_ptr<newvcl32::TDIB> Image);
  void Clear() override;
  bool IsEmpty() const override;
  vcl::HGLOBAL AsDibHandle() const override;

  // nullptr when empty.
  const newvcl32::TDIB* Image() const { return FImage.get(); }

private:
  std::unique_ptr<newvcl32::TDIB> FImage;
};

}  // namespace chequeiqa
