// Fakes of the program's views and dialogs for the flows' tests.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/MainFlows.h"

namespace appfakes {

using namespace chequeiqa;
using newvcl32::TDIB;

// The busy indication as a depth: above 0 between Begin and End.
class FakeBusy : public IBusyIndicator {
public:
  int32_t Depth = 0;
  int32_t Begins = 0;
  void Begin() override {
    ++Depth;
    ++Begins;
  }
  void End() override { --Depth; }
};

// A page view over fixed page counts per file name; the shown image is a
// small one made on load, with the page number as its width.
class FakeView : public IPageView {
public:
  std::map<std::string, int32_t> Pages;
  std::set<std::string> Broken;  // "name#page" that the view cannot read
  std::string Loaded;  // "name#page", empty when cleared
  vcl::TPixelFormat Format = vcl::pf8bit;
  mutable int32_t HandedOver = 0;
  const FakeBusy* Busy = nullptr;
  std::vector<int32_t> BusyAtLoad;  // Busy's depth at each load
  void LoadFromFile(const std::string& FileName, int32_t ImageNo) override {
    if (Busy) BusyAtLoad.push_back(Busy->Depth);
    const std::string page = FileName + "#" + std::to_string(ImageNo);
    if (!Pages.count(FileName) || Broken.count(page)) throw vcl::Exception("Invalid file format !");
    Loaded = page;
  }
  int32_t ImageCountFromFile(const std::string& FileName) override { return Pages.at(FileName); }
  void Clear() override { Loaded.clear(); }
  bool IsEmpty() const override { return Loaded.empty(); }
  vcl::HGLOBAL AsDibHandle() const override {
    TDIB image;
    image.New(8, 4, Format, 200, 200);
    ++HandedOver;
    const size_t bytes = image.MemorySize();
    vcl::HGLOBAL block = vcl::GlobalAlloc(vcl::GHND, bytes);
    std::memcpy(vcl::GlobalLock(block), image.DibInfoPointer(), bytes);
    vcl::GlobalUnlock(block);
    return block;
  }
};

class FakeOpen : public IOpenFileDialog {
public:
  std::deque<std::string> Answers;  // "" = cancelled
  int32_t Calls = 0;
  const FakeBusy* Busy = nullptr;
  std::vector<int32_t> BusyAtCall;
  bool Execute(std::string& FileName) override {
    ++Calls;
    if (Busy) BusyAtCall.push_back(Busy->Depth);
    std::string a = Answers.empty() ? "" : Answers.front();
    if (!Answers.empty()) Answers.pop_front();
    if (a.empty()) return false;
    FileName = a;
    return true;
  }
};

class FakeQuestion : public IQuestionBox {
public:
  bool Answer = false;
  std::vector<std::string> Asked;
  const FakeBusy* Busy = nullptr;
  std::vector<int32_t> BusyAtCall;
  bool AskYesNo(const std::string& Question) override {
    Asked.push_back(Question);
    if (Busy) BusyAtCall.push_back(Busy->Depth);
    return Answer;
  }
};

class FakeDialog : public IParametersDialog {
public:
  bool Ok = true;
  std::map<std::string, std::string> Edits;
  TParameterDialogValues Shown;
  bool Run(TParameterDialogValues& Values) override {
    Shown = Values;
    for (auto& [name, text] : Edits) Values.SpinText[name] = text;
    return Ok;
  }
};

class FakeReport : public IReportView {
public:
  std::vector<TReportLine> Lines{{"previous report", TReportLineKind::Plain, 0}};
  int32_t Starts = 0;
  void Clear() override { Lines.clear(); }
  void AddLine(const TReportLine& Line) override { Lines.push_back(Line); }
  void ShowStart() override { ++Starts; }
};

}  // namespace appfakes
