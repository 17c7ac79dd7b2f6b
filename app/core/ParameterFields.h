// What the "IQA Parameters" dialog shows and edits, without the widgets: one
// table row per spin edit (name, label, column, field), the values the
// dialog holds, and the two transfers between them and TParameters.
//
//   ParameterSpinEdits     the 48 spin edits, left column then right column
//   ParameterTabOrder      the names of the dialog's controls in tab order
//   TParameterDialogValues what the dialog holds: spin texts, combo, checks
//   FillDialogValues       TParameters -> dialog
//   ApplyDialogValues      dialog -> TParameters (after OK only)
//   SpinEditValue          the integer a spin edit's text stands for
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EngineLink.h"

namespace chequeiqa {

extern const char* const kParametersCaption;    // "IQA Parameters"
extern const char* const kParametersUnitsNote;  // the bold note under the columns
extern const char* const kThresholdItems[3];    // the binarisation combo's items
extern const char* const kAlsoBackCaption;
extern const char* const kReportAllZonesCaption;

struct TSpinEditField {
  const char* Name;   // SpinEditMinW ...
  const char* Label;  // the row's label; empty for the Y edit of a point row
  int32_t Column;     // 0 left, 1 right
  int32_t Row;        // from 0 within its column
  bool SecondOfPair;  // the Y edit of a point row
  int32_t& (*Field)(iqa::TParameters&);
};

const std::vector<TSpinEditField>& ParameterSpinEdits();
const std::vector<std::string>& ParameterTabOrder();

struct TParameterDialogValues {
  std::map<std::string, std::string> SpinText;  // by spin edit name
  int32_t ThresholdIndex = -1;                  // -1: nothing selected
  bool AlsoBack = false;
  bool ReportAllZones = false;
};

TParameterDialogValues FillDialogValues(const iqa::TParameters& Parameters);
void ApplyDialogValues(const TParameterDialogValues& Values, iqa::TParameters& Parameters);

// A decimal integer, spaces around it allowed; anything else (empty, letters,
// out of the 32-bit range) is 0, as for a spin edit without a range.
int32_t SpinEditValue(const std::string& Text);

}  // namespace chequeiqa
