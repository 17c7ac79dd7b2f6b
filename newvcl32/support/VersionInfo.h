// The program's version information.
//
//   tagVS_FIXEDFILEINFO        the fixed part of a version resource (13 words)
//   TVerInfoHeader             the header of one block of a version resource
//   TVerInfo                   the program's version strings and fixed file information
//   TProgramVersion            version data that a program compiles in
//   BuildVersionResource       a version resource laid out as the resource compiler lays it
//   SetProgramVersionResource  makes a resource the program's own (empty: none)
//   GetFileVersionInfoSize, GetFileVersionInfo, VerQueryValue
//                              the system's version calls, answered from the program's
//                              own resource for the program's own file name
//
// A program gives itself a version by building its resource once at start,
// for instance from a static object:
//   const TProgramVersionRegistration kVersion(TProgramVersion{...});
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace newvcl32 {

struct tagVS_FIXEDFILEINFO {
  uint32_t dwSignature;  // 0xFEEF04BD
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;
  uint32_t dwFileVersionLS;
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
static_assert(sizeof(tagVS_FIXEDFILEINFO) == 52);

struct TVerInfoHeader {
  uint16_t Len = 0;
  uint16_t ValueLen = 0;
  uint16_t DataType = 0;
  std::string Key;
};

class TVerInfo {
public:
  TVerInfo() = default;
  virtual ~TVerInfo() = default;

  // The string Key of the program's version resource, or "".
  virtual std::string GetValue(const std::string& Key) const;

  std::string CompanyName() const { return GetValue("CompanyName"); }
  std::string FileDescriptions() const { return GetValue("FileDescription"); }
  std::string FileVersion() const { return GetValue("FileVersion"); }
  std::string InternalName() const { return GetValue("InternalName"); }
  std::string LegalCopyright() const { return GetValue("LegalCopyright"); }
  std::string LegalTradeMarks() const { return GetValue("LegalTradeMarks"); }
  std::string OriginalFileName() const { return GetValue("OriginalFileName"); }
  std::string ProductName() const { return GetValue("ProductName"); }
  std::string ProductVersion() const { return GetValue("ProductVersion"); }
  std::string Comments() const { return GetValue("Comments"); }
  // All zero when the program has no version resource.
  tagVS_FIXEDFILEINFO FixedFileInfo() const;
};

// ---- The program's own version resource -------------------------------------

struct TProgramVersion {
  tagVS_FIXEDFILEINFO Fixed{};  // a zero signature is filled in
  uint16_t Language = 0x0409;
  uint16_t CodePage = 0x04E4;
  std::vector<std::pair<std::string, std::string>> Strings;  // key, value (UTF-8)
};

// The VS_VERSION_INFO block: fixed information, one string table for the
// language and code page, and the translation table.
std::vector<uint8_t> BuildVersionResource(const TProgramVersion& Version);

void SetProgramVersionResource(std::vector<uint8_t> Resource);
const std::vector<uint8_t>& ProgramVersionResource();
// The running program's file name, as the version calls know it.
std::string ProgramFileName();

struct TProgramVersionRegistration {
  explicit TProgramVersionRegistration(const TProgramVersion& Version) {
    SetProgramVersionResource(BuildVersionResource(Version));
  }
};

// 0 when FileName is not the program's or the program has no resource.
uint32_t GetFileVersionInfoSize(const std::string& FileName);
bool GetFileVersionInfo(const std::string& FileName, uint32_t Size, void* Data);
// SubBlock "\" gives the fixed information, "\VarFileInfo\Translation" the
// translation table, "\StringFileInfo\<lang><cp>\<key>" a string (Value then
// points at zero-terminated UTF-16; Length counts its characters). Keys
// compare without regard to case.
bool VerQueryValue(const void* Block, const std::string& SubBlock, const void*& Value, uint32_t& Length);
// Reads the block header at Offset of the resource (key and padding included);
// returns the offset of its value, or 0 when the header does not fit.
uint32_t ReadVerInfoHeader(const uint8_t* Block, uint32_t BlockSize, uint32_t Offset, TVerInfoHeader& Header);

}  // namespace newvcl32
