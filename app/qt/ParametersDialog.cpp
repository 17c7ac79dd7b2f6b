// The parameters dialog.
//
//   TSpinEdit              an emptied edit reads 0 when left
//   TDialogIQAParameters   layout, SetValues, Values
//   TQtParametersDialog    Run: a fresh dialog, modal, values back on OK
#include "ParametersDialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <limits>
#include <memory>

namespace chequeiqa {

namespace {

// The parent given here owns the frame and deletes it, so callers keep the returned pointer only
// to fill the panel.
QFrame* Bevel(QWidget* Parent) {
  auto* frame = new QFrame(Parent);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  return frame;
}

}  // namespace

// The base class has its turn first, and its result is kept if it parses as an integer in this
// edit's own locale. Anything else, such as an empty text or a lone "-", is replaced by the text
// of 0. Parsing with locale() keeps this in step with the locale the dialog sets on each edit.
void TSpinEdit::fixup(QString& Input) const {
  QSpinBox::fixup(Input);
  bool ok = false;
  locale().toInt(Input.trimmed(), &ok);
  if (!ok) Input = textFromValue(0);
}

TDialogIQAParameters::TDialogIQAParameters(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DialogIQAParameters");
  setWindowTitle(kParametersCaption);

  auto* top = Bevel(this);
  auto* grid = new QGridLayout(top);
  QLocale plain = QLocale::c();
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  // Each column: label, X edit, "X", Y edit; the right column starts at 5.
  for (const TSpinEditField& f : ParameterSpinEdits()) {
    auto* spin = new TSpinEdit(top);
    // The object name is what the tab order loop at the end of the constructor looks up through
    // findChild.
    spin->setObjectName(f.Name);
    // A spin edit without a range: any integer is accepted.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setSingleStep(1);
    // Plain digits, so that the text reads back as the integer it shows
    // (Qt groups the thousands of the lowest integer otherwise).
    spin->setLocale(plain);
    spin->setMinimumWidth(80);
    // The map is keyed by name and doesn't own the edits. Two fields of the same name would leave
    // only the later one reachable by SetValues, Values and SpinEdit.
    FSpinEdits[f.Name] = spin;
    // Column 0 takes grid columns 0 to 3 and column 1 takes 5 to 8. The second edit of a pair in
    // column 1 thus has its "X" at 7 and its edit at 8, and grid column 4 stays free as the gap.
    const int base = f.Column * 5;
    if (f.SecondOfPair) {
      grid->addWidget(new QLabel("X", top), f.Row, base + 2, Qt::AlignCenter);
      grid->addWidget(spin, f.Row, base + 3);
    } else {
      auto* label = new QLabel(f.Label, top);
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      label->setBuddy(spin);
      grid->addWidget(label, f.Row, base);
      grid->addWidget(spin, f.Row, base + 1);
    }
  }
  grid->setColumnMinimumWidth(4, 16);
  auto* note = new QLabel(kParametersUnitsNote, top);
  QFont bold = note->font();
  bold.setBold(true);
  note->setFont(bold);
  note->setWordWrap(true);
  // The note spans grid columns 0 to 8, the full width of both halves. Field rows have to stay
  // below 16, or they would share its cells.
  grid->addWidget(note, 16, 0, 1, 9);

  auto* options = Bevel(this);
  auto* row = new QHBoxLayout(options);
  ComboBoxThreshold = new QComboBox(options);
  ComboBoxThreshold->setObjectName("ComboBoxThreshold");
  ComboBoxThreshold->setEditable(false);
  // ThresholdIndex is the position in this list, so reordering the items changes what a stored
  // index selects.
  for (const char* item : kThresholdItems) ComboBoxThreshold->addItem(item);
  CheckBoxAlsoBack = new QCheckBox(kAlsoBackCaption, options);
  CheckBoxAlsoBack->setObjectName("CheckBoxAlsoBack");
  CheckBoxReportAllZones = new QCheckBox(kReportAllZonesCaption, options);
  CheckBoxReportAllZones->setObjectName("CheckBoxReportAllZones");
  row->addWidget(ComboBoxThreshold);
  row->addWidget(CheckBoxAlsoBack);
  row->addWidget(CheckBoxReportAllZones);
  row->addStretch();

  auto* buttons = new QHBoxLayout;
  ButtonOk = new QPushButton("OK", this);
  ButtonOk->setObjectName("ButtonOk");
  ButtonOk->setDefault(true);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addStretch();
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(top);
  layout->addWidget(options);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // This runs last because findChild sees only widgets already placed under the dialog. A name
  // without a widget is skipped and the chain goes on from the last one found: for A, missing, C
  // the order becomes A, C.
  QWidget* previous = nullptr;
  for (const std::string& name : ParameterTabOrder()) {
    QWidget* next = findChild<QWidget*>(QString::fromStdString(name));
    if (previous && next) setTabOrder(previous, next);
    if (next) previous = next;
  }
}

QSpinBox* TDialogIQAParameters::SpinEdit(const std::string& Name) const {
  auto it = FSpinEdits.find(Name);
  return it == FSpinEdits.end() ? nullptr : it->second;
}

// The loop goes over the dialog's own edits, so a name the dialog doesn't have is ignored and an
// edit without a text is set to 0 and doesn't keep its old value.
void TDialogIQAParameters::SetValues(const TParameterDialogValues& Values) {
  for (auto& [name, spin] : FSpinEdits) {
    auto it = Values.SpinText.find(name);
    spin->setValue(it == Values.SpinText.end() ? 0 : SpinEditValue(it->second));
  }
  ComboBoxThreshold->setCurrentIndex(Values.ThresholdIndex);
  CheckBoxAlsoBack->setChecked(Values.AlsoBack);
  CheckBoxReportAllZones->setChecked(Values.ReportAllZones);
}

TParameterDialogValues TDialogIQAParameters::Values() const {
  TParameterDialogValues v;
  // The text is taken as it stands, so an edit still being typed in gives its unfinished text;
  // fixup puts in the 0 only once the edit is left.
  for (const auto& [name, spin] : FSpinEdits) v.SpinText[name] = spin->text().toStdString();
  v.ThresholdIndex = ComboBoxThreshold->currentIndex();
  v.AlsoBack = CheckBoxAlsoBack->isChecked();
  v.ReportAllZones = CheckBoxReportAllZones->isChecked();
  return v;
}

// Values is written only after OK; on Cancel it stays as it was. On OK it is replaced whole, so
// spin texts for names without an edit in the dialog are dropped.
bool TQtParametersDialog::Run(TParameterDialogValues& Values) {
  auto dialog = std::make_unique<TDialogIQAParameters>(FOwner);
  dialog->SetValues(Values);
  if (dialog->exec() != QDialog::Accepted) return false;
  Values = dialog->Values();
  return true;
}

}  // namespace chequeiqa
