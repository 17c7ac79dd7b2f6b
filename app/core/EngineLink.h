// The program's one way to the quality engine: TQC with its TParameters and
// its two TMeasuresSet.
#pragma once

#include "iqa/IQACore.h"
