// The program's version data, which it registers as its version resource at
// start (version_registration.cpp): the library's PDF writer builds the
// Creator field of every PDF from its product name and version.
//
//   ProgramVersion   the version strings and fixed file information
#pragma once

#include "support/VersionInfo.h"

namespace chequeiqa {

newvcl32::TProgramVersion ProgramVersion();

}  // namespace chequeiqa
