// The main window's flows.
//
//   TBusyScope    the busy indication for one piece of work
//   TMainFlows::OpenImage, Settings, Process
#include "MainFlows.h"

namespace chequeiqa {

using newvcl32::TDIB;

const char* const kOpenDialogTitle = "Open Check Image";
const char* const kOpenDialogFilter = "Image Files|*.tif;*.tiff;*.bmp;*.jpg;*.jpeg";
const char* const kAskForBackSide =
    "The selected file has just one image: do you want to select an other file to load the back side image of "
    "the check ?";
const char* const kNoImageToProcess = "Please load the image to process!";
const char* const kStartLines[3] = {
    "1) Use the command File->Open to open a file",
    "2) Use the command File->Parameters to set your processing parameters",
    "3) Use the command File->Process to execute the image analysis",
};

namespace {

class TBusyScope {
public:
  explicit TBusyScope(IBusyIndicator* Busy) : FBusy(Busy) {
    if (FBusy) FBusy->Begin();
  }
  ~TBusyScope() {
    if (FBusy) FBusy->End();
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

private:
  IBusyIndicator* FBusy;
};

}  // namespace

TMainFlows::TMainFlows(const TMainViews& Views) : FViews(Views), FQC(std::make_unique<iqa::TQC>()) {}

TMainFlows::~TMainFlows() = default;

bool TMainFlows::ChooseFile(std::string& FileName) { return FViews.OpenDialog->Execute(FileName); }

// A file becomes a view's name, and so the file whose size that side is
// judged by, only once its page is shown: after a failed load the views keep
// the old image, and a report must not pair that image with the size of the
// file that failed. The back is the exception: a back view that kept its
// image would pair the new front with another cheque's back, so a failed
// back is cleared instead.
// The loads run under the busy indication, the dialogs and the question not.
void TMainFlows::OpenImage() {
  std::string name;
  if (!ChooseFile(name)) return;
  {
    TBusyScope busy(FViews.Busy);
    FViews.Front->LoadFromFile(name, 1);
    FFileNameFront = name;
    if (FViews.Front->ImageCountFromFile(name) != 1) {
      LoadBack(name, 2);
      return;
    }
  }
  if (FViews.Question->AskYesNo(kAskForBackSide)) {
    std::string back;
    if (!ChooseFile(back)) return;
    TBusyScope busy(FViews.Busy);
    LoadBack(back, 1);
  } else {
    ClearBack();
  }
}

void TMainFlows::LoadBack(const std::string& FileName, int32_t ImageNo) {
  try {
    FViews.Back->LoadFromFile(FileName, ImageNo);
  } catch (...) {
    ClearBack();
    throw;
  }
  FFileNameBack = FileName;
}

void TMainFlows::ClearBack() {
  FViews.Back->Clear();
  FFileNameBack.clear();
}

void TMainFlows::Settings() {
  TParameterDialogValues values = FillDialogValues(FQC->FParameters);
  if (FViews.ParametersDialog->Run(values)) ApplyDialogValues(values, FQC->FParameters);
}

void TMainFlows::RunEngine(const TDIB& Front, const TDIB* Back, const std::string& FrontFileName,
                           const std::string& BackFileName) {
  FQC->Execute(Front, Back, FrontFileName, BackFileName);
}

void TMainFlows::Process() {
  if (FViews.Front->IsEmpty()) throw vcl::Exception(kNoImageToProcess);
  TBusyScope busy(FViews.Busy);
  // Each TDIB owns the block it adopts, so both go on every path.
  auto front = std::make_unique<TDIB>();
  std::unique_ptr<TDIB> back;
  front->SetHandle(FViews.Front->AsDibHandle());
  if (!FViews.Back->IsEmpty()) {
    back = std::make_unique<TDIB>();
    back->SetHandle(FViews.Back->AsDibHandle());
  }
  // A side judged by another file's size would take that file's size flags,
  // whichever file the user happened to choose last.
  RunEngine(*front, back.get(), FFileNameFront, FFileNameBack);

  const std::vector<TReportLine> lines = BuildReport(*FQC, back != nullptr, front->PixelFormat() == vcl::pf1bit);
  FViews.Report->Clear();
  for (const TReportLine& line : lines) FViews.Report->AddLine(line);
  FViews.Report->ShowStart();
}

}  // namespace chequeiqa
