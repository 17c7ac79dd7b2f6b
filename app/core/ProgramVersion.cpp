// The program's version data.
//
//   ProgramVersion
#include "core/ProgramVersion.h"

namespace chequeiqa {

newvcl32::TProgramVersion ProgramVersion() {
  newvcl32::TProgramVersion v;
  v.Fixed.dwFileVersionMS = 0x00030000;  // 3.0.0.0
  v.Fixed.dwFileVersionLS = 0;
  v.Fixed.dwProductVersionMS = 0x00030000;
  v.Fixed.dwProductVersionLS = 0;
  v.Fixed.dwFileFlagsMask = 0x3F;
  v.Fixed.dwFileOS = 0x40004;  // 32-bit Windows on NT, as the program was built for
  v.Fixed.dwFileType = 1;      // an application
  v.Language = 0x0409;
  v.CodePage = 0x04E4;
  v.Strings = {{"FileDescription", "Cheque image quality assessment"},
               {"FileVersion", "3.0.0.0"},
               {"InternalName", "chequeiqa"},
               {"OriginalFileName", "chequeiqa"},
               {"ProductName", "Cheque Image Quality Assessment"},
               {"ProductVersion", "3.0"}};
  return v;
}

}  // namespace chequeiqa
