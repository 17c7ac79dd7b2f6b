// The program registers its version data once, before main runs, so that
// every PDF it writes names it as the Creator.
#include "core/ProgramVersion.h"

namespace {

const newvcl32::TProgramVersionRegistration kProgramVersion(chequeiqa::ProgramVersion());

}  // namespace
