// Real 1-bit pages for the tests that hold a fast kernel to its
// straightforward version: the G4 scans as decoded, and colour cheques
// turned gray and binarised by Otsu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"

namespace realpages {

struct Page {
  std::string Name;
  std::shared_ptr<newvcl32::TDIB> Dib;
};

inline const std::vector<Page>& OneBitPages() {
  static const std::vector<Page> pages = [] {
    std::vector<Page> v;
    for (const char* f : {"cheques/moov_check_front_g4_200dpi.tif", "cheques/moov_check_back_g4_200dpi.tif",
                          "cheques/x9item_check1_F.tif", "cheques/x9item_check10_R.tif"}) {
      auto d = std::make_shared<newvcl32::TDIB>();
      d->LoadFromFile(TestDataPath(f));
      v.push_back({f, d});
    }
    for (const char* f : {"cheques/idrbt_cheque_100828.jpg", "cheques/tml_test_check_a_1.jpg"}) {
      auto d = std::make_shared<newvcl32::TDIB>();
      d->LoadFromFile(TestDataPath(f));
      d->SetPixelFormat(newvcl32::pf8bit);
      d->AutoThreshold(newvcl32::tmOtsu, 0, 255, true, 0, 255);
      v.push_back({f, d});
    }
    return v;
  }();
  return pages;
}

}  // namespace realpages
