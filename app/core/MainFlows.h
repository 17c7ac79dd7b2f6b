// The main window's work without the widgets: Open, Settings and Process over
// small interfaces for the two page views, the open dialog, the question box,
// the parameters dialog and the report view. The Qt window implements the
// interfaces and forwards its menu to TMainFlows; tests drive it with fakes.
//
//   IPageView, IOpenFileDialog, IQuestionBox, IParametersDialog, IReportView,
//   IBusyIndicator
//   TMainFlows       OpenImage, Settings, Process; owns the engine
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineLink.h"
#include "ParameterFields.h"
#include "ReportLines.h"

namespace chequeiqa {

extern const char* const kOpenDialogTitle;   // "Open Check Image"
extern const char* const kOpenDialogFilter;  // "Image Files|*.tif;*.tiff;*.bmp;*.jpg;*.jpeg"
extern const char* const kAskForBackSide;
extern const char* const kNoImageToProcess;  // "Please load the image to process!"
extern const char* const kStartLines[3];     // the report view's text at start

// A view showing one page of an image file.
class IPageView {
public:
  virtual ~IPageView() = default;
  // Page from 1; raises when the file cannot be read or yields no image for
  // that page, and then keeps the image it showed.
  virtual void LoadFromFile(const std::string& FileName, int32_t ImageNo) = 0;
  // Pages of a TIFF file, 1 for every other format (a PDF file too).
  virtual int32_t ImageCountFromFile(const std::string& FileName) = 0;
  virtual void Clear() = 0;
  virtual bool IsEmpty() const = 0;
  // A new movable block with the shown image as a packed bitmap; the caller
  // owns it. Only called when the view is not empty.
  virtual vcl::HGLOBAL AsDibHandle() const = 0;
};

class IOpenFileDialog {
public:
  virtual ~IOpenFileDialog() = default;
  // Shows the dialog with kOpenDialogTitle and kOpenDialogFilter; false when
  // cancelled, else FileName holds the chosen file.
  virtual bool Execute(std::string& FileName) = 0;
};

class IQuestionBox {
public:
  virtual ~IQuestionBox() = default;
  virtual bool AskYesNo(const std::string& Question) = 0;  // true: Yes
};

class IParametersDialog {
public:
  virtual ~IParametersDialog() = default;
  // Shows a fresh dialog filled with Values, modally; true when closed with OK,
  // and then Values holds what the dialog shows.
  virtual bool Run(TParameterDialogValues& Values) = 0;
};

class IReportView {
public:
  virtual ~IReportView() = default;
  virtual void Clear() = 0;
  virtual void AddLine(const TReportLine& Line) = 0;
  // Selection at the start, and repaint.
  virtual void ShowStart() = 0;
};

// Shown while a page loads or the engine runs, and only then: never while a
// dialog waits for the user.
class IBusyIndicator {
public:
  virtual ~IBusyIndicator() = default;
  virtual void Begin() = 0;
  virtual void End() = 0;
};

struct TMainViews {
  IPageView* Front = nullptr;
  IPageView* Back = nullptr;
  IOpenFileDialog* OpenDialog = nullptr;
  IQuestionBox* Question = nullptr;
  IParametersDialog* ParametersDialog = nullptr;
  IReportView* Report = nullptr;
  IBusyIndicator* Busy = nullptr;  // none: no indication
};

class TMainFlows {
public:
  explicit TMainFlows(const TMainViews& Views);
  virtual ~TMainFlows();
  TMainFlows(const TMainFlows&) = delete;
  TMainFlows& operator=(const TMainFlows&) = delete;

  // "&Open...": front from the chosen file, back from its page 2 or from a
  // second file (or cleared), as the user answers. A back that fails to load
  // is cleared, so that no other cheque's back stays beside the new front.
  void OpenImage();
  // "Settings...": the parameters dialog; its values are written back on OK.
  void Settings();
  // "Process !": raises kNoImageToProcess without a front image; an exception
  // of the engine leaves the report as it was.
  void Process();

  iqa::TQC& QC() { return *FQC; }
  // The files whose pages the views show, each side's size judged by its
  // own; empty when the view shows no page of a file.
  const std::string& FileNameFront() const { return FFileNameFront; }
  const std::string& FileNameBack() const { return FFileNameBack; }

protected:
  // The engine's call; a test may measure differently.
  virtual void RunEngine(const iqa::TDIB& Front, const iqa::TDIB* Back, const std::string& FrontFileName,
                         const std::string& BackFileName);

private:
  bool ChooseFile(std::string& FileName);
  void LoadBack(const std::string& FileName, int32_t ImageNo);
  void ClearBack();

  TMainViews FViews;
  std::unique_ptr<iqa::TQC> FQC;
  std::string FFileNameFront;
  std::string FFileNameBack;
};

}  // namespace chequeiqa
