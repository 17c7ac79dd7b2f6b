// A program that links only the image library's formats (newvcl32_formats)
// and uses every kind of PDF call the program makes: it writes a one-page
// PDF/A document with a bookmark and information, appends a page to it,
// reads it back (pages, information, images, a page drawn) and says what
// it found. The link test (check-pdf-link-line) reads its dynamic section
// and symbols: it must need no PDF library, all of it running in the worker.
//
//   main   the calls, "pages 2 images 2 drawn 1" on success
#include <cstdio>
#include <exception>

#include "DIBUnit.h"
#include "formats/pdf/PdfComponent.h"
#include "platform/StringList.h"

using namespace newvcl32;

int main() {
  try {
    TDIB page;
    page.New(64, 48, vcl::pf8bit, 72, 72);
    vcl::TStringList info;
    for (const char* line : {"Probe", "A probe", "", "", "", "", ""}) info.Add(line);
    vcl::TMemoryStream pdf;
    page.SavePDFToStream(pdf, false, 80, &info, "Probe|Page{1,0,0,0,1}", true);
    pdf.SetPosition(0);
    page.SavePDFToStream(pdf, true, 80, nullptr, "Probe|Second", false);
    pdf.SetPosition(0);
    TPdfComponent reader;
    if (reader.LoadFromStream(pdf, "") != 1) return 2;
    const int32_t pages = reader.PageCount();
    const int32_t images = reader.FindImages();
    vcl::TMemoryStream drawn;
    const int32_t rendered = reader.RenderPageToStream(18, 1, 0, drawn);
    if (reader.GetInformation(1) != "Probe") return 3;
    std::printf("pages %d images %d drawn %d\n", pages, images, rendered);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
