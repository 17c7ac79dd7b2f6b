// The "IQA Parameters" dialog: two columns of labelled spin edits, the bold
// note on units, the binarisation combo, two check boxes, OK and Cancel.
// It holds values only; the main window's Settings flow fills and reads it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <map>
#include <string>

#include "core/MainFlows.h"
#include "core/ParameterFields.h"

namespace chequeiqa {

// A spin edit whose emptied (or otherwise unreadable) text stands for 0 when
// the user leaves it (Tab, Enter, a click on OK): a plain QSpinBox would put
// the previous value back, and OK would then write that instead of 0.
class TSpinEdit : public QSpinBox {
public:
  using QSpinBox::QSpinBox;
  void fixup(QString& Input) const override;
};

class TDialogIQAParameters : public QDialog {
public:
  explicit TDialogIQAParameters(QWidget* Parent = nullptr);

  void SetValues(const TParameterDialogValues& Values);
  // Spin edits read by their text, so that a cleared edit gives 0.
  TParameterDialogValues Values() const;

  QSpinBox* SpinEdit(const std::string& Name) const;
  QComboBox* ComboBoxThreshold = nullptr;
  QCheckBox* CheckBoxAlsoBack = nullptr;
  QCheckBox* CheckBoxReportAllZones = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;

private:
  std::map<std::string, QSpinBox*> FSpinEdits;
};

// The Settings flow's dialog: a fresh TDialogIQAParameters per run, modal.
class TQtParametersDialog : public IParametersDialog {
public:
  explicit TQtParametersDialog(QWidget* Owner) : FOwner(Owner) {}
  bool Run(TParameterDialogValues& Values) override;

private:
  QWidget* FOwner;
};

}  // namespace chequeiqa
