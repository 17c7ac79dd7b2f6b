// The quality engine and the front/back reconciliation.
//
//   TQC::TQC                   two cleared measure sets and the default settings
//   TQC::StepStarting          the pass's step hook, which does nothing here
#include "IQACore.h"

namespace iqa {

TQC::TQC() {
  FMeasuresFront.Clear();
  FMeasuresBack.Clear();
}

void TQC::StepStarting(TQCStep) {}

}  // namespace iqa
