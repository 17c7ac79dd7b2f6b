/*
 * Checks that a version resource, once set, feeds both TVerInfo and the creator text of PDFs.
 */
#include <gtest/gtest.h>

#include "core/ProgramVersion.h"
#include "formats/pdf/PdfWrite.h"

using namespace newvcl32;

TEST(ProgramVersion, NamesTheProgramAsTheCreatorOfItsPdfs) {
  SetProgramVersionResource(BuildVersionResource(chequeiqa::ProgramVersion()));
  TVerInfo info;
  EXPECT_EQ(info.ProductName(), "Cheque Image Quality Assessment");
  EXPECT_EQ(info.ProductVersion(), "3.0");
  EXPECT_EQ(info.FileVersion(), "3.0.0.0");
  EXPECT_EQ(info.FixedFileInfo().dwSignature, 0xFEEF04BDu);
  // The major number sits in the high 16 bits: 0x0003 and 0x0000 give 3.0.
  EXPECT_EQ(info.FixedFileInfo().dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(PdfCreator(), "Cheque Image Quality Assessment 3.0");
  // Resets the shared resource so that later tests do not inherit it.
  SetProgramVersionResource({});
}
