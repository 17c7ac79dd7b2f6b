/*
 * Builds a Windows-style version resource from a sample description and reads it back through
 * TVerInfo, VerQueryValue and ReadVerInfoHeader. SetProgramVersionResource installs the bytes for
 * the whole program, and TVerInfo reads from there, so a test must install its resource before
 * querying. The later tests cover a missing resource, foreign file names and damaged or shortened
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/VersionInfo.h"

using namespace newvcl32;

namespace {

// The numeric version packs two 16-bit parts into each word, so 0x00020003 and 0x00040005 match
// the text 2.3.4.5. Signature, flags, subtype and dates are not set here, and the fixed-field test
// checks what they come out as.
TProgramVersion SampleVersion() {
  TProgramVersion v;
  v.Fixed.dwFileVersionMS = 0x00020003;
  v.Fixed.dwFileVersionLS = 0x00040005;
  v.Fixed.dwProductVersionMS = 0x00020000;
  v.Fixed.dwProductVersionLS = 0x00000007;
  v.Fixed.dwFileFlagsMask = 0x3F;
  v.Fixed.dwFileOS = 0x40004;
  v.Fixed.dwFileType = 1;
  v.Language = 0x0409;
  v.CodePage = 0x04E4;
  // The last entry holds two-byte UTF-8 characters and a four-byte one, which takes a surrogate
  // pair in UTF-16, so the round trip covers both conversions. Its literal is split because the
  // hex escape would otherwise take in the following e as another digit.
  v.Strings = {{"CompanyName", "Cheque Imaging Ltd"},
               {"FileDescription", "Image quality assessment"},
               {"FileVersion", "2.3.4.5"},
               {"InternalName", "iqa"},
               {"LegalCopyright", "(c) 2026"},
               {"LegalTradeMarks", "none"},
               {"OriginalFileName", "iqa.exe"},
               {"ProductName", "Image Quality"},
               {"ProductVersion", "2.0"},
               {"Comments", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"}};
  return v;
}

// Each test states the program's resource; none is left behind.
class VersionInfo : public testing::Test {
protected:
  // GoogleTest calls this even when an ASSERT ends the test early, so the next test starts with an
  // empty resource.
  void TearDown() override { SetProgramVersionResource({}); }
};

TEST_F(VersionInfo, StringPropertiesReadTheirKeys) {
  SetProgramVersionResource(BuildVersionResource(SampleVersion()));
  TVerInfo info;
  EXPECT_EQ(info.CompanyName(), "Cheque Imaging Ltd");
  EXPECT_EQ(info.FileDescriptions(), "Image quality assessment");
  EXPECT_EQ(info.FileVersion(), "2.3.4.5");
  EXPECT_EQ(info.InternalName(), "iqa");
  EXPECT_EQ(info.LegalCopyright(), "(c) 2026");
  EXPECT_EQ(info.LegalTradeMarks(), "none");
  EXPECT_EQ(info.OriginalFileName(), "iqa.exe");
  EXPECT_EQ(info.ProductName(), "Image Quality");
  EXPECT_EQ(info.ProductVersion(), "2.0");
  EXPECT_EQ(info.Comments(), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(info.GetValue("productname"), "Image Quality");  // keys ignore case
  // A key that is absent and an empty key both give an empty string, not an error.
  EXPECT_EQ(info.GetValue("PrivateBuild"), "");
  EXPECT_EQ(info.GetValue(""), "");
}

TEST_F(VersionInfo, StringTableOfTheTranslation) {
  SetProgramVersionResource(BuildVersionResource(SampleVersion()));
  const std::vector<uint8_t>& block = ProgramVersionResource();
  const void* value;
  uint32_t length;
  // ASSERT rather than EXPECT, because value and length are used just below and mean nothing after
  // a failed query.
  ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", value, length));
  ASSERT_EQ(length, 4u);
  // Language first, then code page. Copying avoids assuming that the pointer into the byte block
  // is aligned.
  uint16_t pair[2];
  std::memcpy(pair, value, 4);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 0x04E4);
  // The table name is the language and code page in hex, 0409 followed by 04E4. Lengths of strings
  // count characters, whereas the translation's 4 above counts bytes.
  EXPECT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\ProductName", value, length));
  EXPECT_EQ(length, 14u);  // "Image Quality" and its terminator
  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040704E4\\ProductName", value, length));

  // The table read is the one the translation names.
  TProgramVersion other = SampleVersion();
  // A reader with a fixed table name would find nothing here, since the strings now sit under
  // 040704E4.
  other.Language = 0x0407;
  std::vector<uint8_t> german = BuildVersionResource(other);
  EXPECT_TRUE(VerQueryValue(german.data(), "\\StringFileInfo\\040704E4\\ProductName", value, length));
  SetProgramVersionResource(german);
  EXPECT_EQ(TVerInfo().ProductName(), "Image Quality");
}

TEST_F(VersionInfo, FixedFileInfoHoldsTheThirteenFields) {
  SetProgramVersionResource(BuildVersionResource(SampleVersion()));
  const tagVS_FIXEDFILEINFO f = TVerInfo().FixedFileInfo();
  EXPECT_EQ(f.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(f.dwStrucVersion, 0x00010000u);
  EXPECT_EQ(f.dwFileVersionMS, 0x00020003u);
  EXPECT_EQ(f.dwFileVersionLS, 0x00040005u);
  EXPECT_EQ(f.dwProductVersionMS, 0x00020000u);
  EXPECT_EQ(f.dwProductVersionLS, 7u);
  EXPECT_EQ(f.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(f.dwFileFlags, 0u);
  EXPECT_EQ(f.dwFileOS, 0x40004u);
  EXPECT_EQ(f.dwFileType, 1u);
  EXPECT_EQ(f.dwFileSubtype, 0u);
  EXPECT_EQ(f.dwFileDateMS, 0u);
  EXPECT_EQ(f.dwFileDateLS, 0u);
}

TEST_F(VersionInfo, ResourceLayout) {
  const std::vector<uint8_t> r = BuildVersionResource(SampleVersion());
  TVerInfoHeader h;
  // 6 header bytes, 16 UTF-16 characters of key and terminator, padded to 40.
  EXPECT_EQ(ReadVerInfoHeader(r.data(), uint32_t(r.size()), 0, h), 40u);
  EXPECT_EQ(h.Key, "VS_VERSION_INFO");
  EXPECT_EQ(h.Len, r.size());
  // Thirteen fields of four bytes each. Together with the 40 bytes before them they put the first
  // child at offset 92.
  EXPECT_EQ(h.ValueLen, 52);
  EXPECT_EQ(h.DataType, 0);
  // The first child starts right after the fixed information.
  EXPECT_NE(ReadVerInfoHeader(r.data(), uint32_t(r.size()), 92, h), 0u);
  EXPECT_EQ(h.Key, "StringFileInfo");
  EXPECT_EQ(h.DataType, 1);
  // A header past the end, or whose key has no terminator, is not read.
  EXPECT_EQ(ReadVerInfoHeader(r.data(), 8, 0, h), 0u);
  EXPECT_EQ(ReadVerInfoHeader(r.data(), uint32_t(r.size()), uint32_t(r.size()) - 4, h), 0u);
}

TEST_F(VersionInfo, WithoutAResourceEverythingIsEmpty) {
  TVerInfo info;
  EXPECT_EQ(GetFileVersionInfoSize(ProgramFileName()), 0u);
  EXPECT_EQ(info.ProductName(), "");
  EXPECT_EQ(info.FileDescriptions(), "");
  const tagVS_FIXEDFILEINFO f = info.FixedFileInfo();
  const tagVS_FIXEDFILEINFO zero{};
  // A bytewise comparison works because the structure is made up of equal four-byte fields, with
  // no padding between them.
  EXPECT_EQ(std::memcmp(&f, &zero, sizeof(f)), 0);
}

TEST_F(VersionInfo, OnlyTheProgramsOwnFileHasTheResource) {
  SetProgramVersionResource(BuildVersionResource(SampleVersion()));
  EXPECT_GT(GetFileVersionInfoSize(ProgramFileName()), 0u);
  // Another program's path and an empty name both report size 0 although a resource is installed.
  EXPECT_EQ(GetFileVersionInfoSize("/bin/sh"), 0u);
  EXPECT_EQ(GetFileVersionInfoSize(""), 0u);
}

TEST_F(VersionInfo, DamagedResources) {
  std::vector<uint8_t> r = BuildVersionResource(SampleVersion());

  // A first block under another key: no fixed information, strings still found.
  std::vector<uint8_t> renamed = r;
  // Byte 6 is the low byte of the first key character, right after the three 16-bit header words.
  renamed[6] = 'X';
  SetProgramVersionResource(renamed);
  const tagVS_FIXEDFILEINFO f = TVerInfo().FixedFileInfo();
  EXPECT_EQ(f.dwSignature, 0u);
  EXPECT_EQ(TVerInfo().ProductName(), "Image Quality");

  // No translation table: no strings.
  std::vector<uint8_t> noTranslation = r;
  const std::u16string key = u"Translation";
  // The 11 letters take 22 bytes in UTF-16, and the bound keeps the comparison inside the data.
  // Changing one letter hides the table but keeps all lengths and offsets, so the fixed
  // information is still found.
  for (size_t i = 0; i + 22 <= noTranslation.size(); ++i)
    if (std::memcmp(noTranslation.data() + i, key.data(), 22) == 0) noTranslation[i] = 'X';
  SetProgramVersionResource(noTranslation);
  EXPECT_EQ(TVerInfo().ProductName(), "");
  EXPECT_EQ(TVerInfo().FixedFileInfo().dwSignature, 0xFEEF04BDu);

  // Cut short anywhere: never a read past the resource.
  for (size_t cut = 0; cut < r.size(); cut += 7) {
    // Cuts fall at 0, 7, 14 and so on, landing inside headers, keys and values, with 0 giving an
    // empty resource. The results are dropped because only getting through the reads matters.
    std::vector<uint8_t> shortened(r.begin(), r.begin() + long(cut));
    SetProgramVersionResource(shortened);
    TVerInfo info;
    (void)info.ProductName();
    (void)info.FixedFileInfo();
  }
  // A root length larger than the data: the data bounds the walk.
  std::vector<uint8_t> tooLong = r;
  // The root header still states the full size while half the bytes are gone. Comments is the last
  // entry in the sample's list, so it is expected to be lost.
  tooLong.resize(tooLong.size() / 2);
  SetProgramVersionResource(tooLong);
  EXPECT_EQ(TVerInfo().Comments(), "");
}

}  // namespace
