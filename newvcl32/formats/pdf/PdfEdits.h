// What a TPdfComponent asks to be written (formats/pdf/edits.cpp): the
// calling program keeps its writing calls as a list of edits, and on saving
// hands the worker one package, the document as loaded and the edits; the
// worker replays them on its own document (formats/pdf/worker/PdfDocument.h) and
// answers the written document's bytes.
//
//   TOp, TEdit   one writing call and what it names
//   TPackage     the document as loaded, the PDF/A mode and the edits
//   Pack, Unpack the package as the bytes the worker receives
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace newvcl32 {
namespace pdfedits {

// The calls, each on the page, image or bookmark it names. Images are
// numbered from 1 in the order they were added here; bookmarks by the
// document's IDs (TPdfDocument's walk, then the new ones).
enum TOp : uint32_t {
  eNewPage = 1,     // NewPage
  ePageSize,        // SetPageDimensions on Page: Numbers width, height
  eImage,           // AddImageFromStream with Page selected: Text the file
  eDraw,            // DrawImage of image Id on Page: Numbers left, top, width, height
  eOutline,         // NewOutline under Id to Page: Text the title, Numbers[0] the position
  eOutlineStyle,    // SetOutlineStyle of Id: Flags 1 italic, 2 bold
  eOutlineColour,   // SetOutlineColor of Id: Numbers red, green, blue
  eInformation,     // SetInformation of key Id: Text
  eMetadata,        // SetDocumentMetadata: Text
};

struct TEdit {
  uint32_t Op = 0;
  int32_t Page = 0;
  int32_t Id = 0;
  int32_t Flags = 0;
  double Numbers[4] = {};
  std::string Text;
};

struct TPackage {
  bool Loaded = false;      // Base is a loaded document; otherwise a new one is written
  int32_t PdfAMode = 0;     // as SetPDFAMode's
  const char* Base = nullptr;
  size_t BaseBytes = 0;
  std::vector<TEdit> Edits;
};

// The package's bytes: the document as loaded once, then the edits.
std::string Pack(bool Loaded, const std::string& Base, int32_t PdfAMode, const std::vector<TEdit>& Edits);
// The package of Bytes (Base points into them); raises std::runtime_error
// when they are not one.
TPackage Unpack(const char* Bytes, size_t Size);

}  // namespace pdfedits
}  // namespace newvcl32
