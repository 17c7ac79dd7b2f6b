// PDF input and output of TDIB through the PDF component.
//
//   CheckPdfResult      a component result that is not 1 raises the component's
//                       error code, its text and the last failure text
//   FillPdfInfo         the seven lines of the document information list
//   CountPdfPages, CountPdfImages
//   LoadPdfPage, RenderPdfPage   a page rendered at a resolution
//   LoadPdfImage        an embedded image in its own format and resolution
//
// Each routine that takes a stream creates its own component and frees it
// on every path. Pages and images count from 0 here; a number outside the
// document leaves the image as it was and is no error.
#pragma once

#include <cstdint>

#include "formats/pdf/PdfComponent.h"
#include "platform/StringList.h"
#include "platform/Streams.h"

namespace newvcl32 {

class TDIB;

void CheckPdfResult(int32_t Result, TPdfComponent& PDF);
// Clears the list and adds Author, Title, Subject, Keywords, Creator,
// Producer and the XMP packet (one item, line breaks and all).
void FillPdfInfo(TPdfComponent& PDF, TStringList& PDFInfo);

int32_t CountPdfPages(TStream& Stream);
int32_t CountPdfImages(TStream& Stream);
// Return the document's page count.
int32_t LoadPdfPage(TStream& Stream, TDIB& Image, int32_t Page, TStringList* PDFInfo, int32_t DPI,
                    bool AutoColorReduction);
int32_t RenderPdfPage(TPdfComponent& PDF, TDIB& Image, int32_t Page, TStringList* PDFInfo, int32_t DPI,
                      bool AutoColorReduction);
// Returns the number of images found.
int32_t LoadPdfImage(TStream& Stream, TDIB& Image, int32_t Page, TStringList* PDFInfo);

}  // namespace newvcl32
