// The main window's flows.
//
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

TMainFlows::TMainFlows(const TMainViews& Views) : FViews(Views), FQC(std::make_unique<iqa::TQC>()) {}

TMainFlows::~TMainFlows() = default;

bool TMainFlows::ChooseFile(std::string& FileName) { return FViews.OpenDialog->Execute(FileName); }

// A file becomes a view's name, and the file whose size is judged, only once
// its page is shown: after a failed load the views keep the old image, and a
// report must not pair that image with the size of the file that failed.
void TMainFlows::OpenImage() {
  std::string name;
  if (!ChooseFile(name)) return;
  FViews.Front->LoadFromFile(name, 1);
  FFileNameFront = name;
  FOpenDialogFileName = name;
  if (FViews.Front->ImageCountFromFile(name) != 1) {
    FViews.Back->LoadFromFile(name, 2);
    FFileNameBack = name;
    return;
  }
  if (FViews.Question->AskYesNo(kAskForBackSide)) {
    std::string back;
    if (!ChooseFile(back)) return;
    FViews.Back->LoadFromFile(back, 1);
    FFileNameBack = back;
    FOpenDialogFileName = back;
  } else {
    FViews.Back->Clear();
    FFileNameBack.clear();
  }
}

void TMainFlows::Settings() {
  TParameterDialogValues values = FillDialogValues(FQC->FParameters);
  if (FViews.ParametersDialog->Run(values)) ApplyDialogValues(values, FQC->FParameters);
}

void TMainFlows::RunEngine(const TDIB& Front, const TDIB* Back, const std::string& SavedFileName) {
  FQC->Execute(Front, Back, SavedFileName);
}

void TMainFlows::Process() {
  if (FViews.Front->IsEmpty()) throw vcl::Exception(kNoImageToProcess);
  // Each TDIB owns the block it adopts, so both go on every path.
  auto front = std::make_unique<TDIB>();
  std::unique_ptr<TDIB> back;
  front->SetHandle(FViews.Front->AsDibHandle());
  if (!FViews.Back->IsEmpty()) {
    back = std::make_unique<TDIB>();
    back->SetHandle(FViews.Back->AsDibHandle());
  }
  RunEngine(*front, back.get(), FOpenDialogFileName);

  const std::vector<TReportLine> lines = BuildReport(*FQC, back != nullptr, front->PixelFormat() == vcl::pf1bit);
  FViews.Report->Clear();
  for (const TReportLine& line : lines) FViews.Report->AddLine(line);
  FViews.Report->ShowStart();
}

}  // namespace chequeiqa
