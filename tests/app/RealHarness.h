// The program's flows over the library's page views and the real engine,
// with fakes for the dialogs and the report.
#pragma once

#include <string>

#include "core/LibraryPageView.h"
#include "core/MainFlows.h"
#include "fakes.h"

namespace apptest {

struct RealHarness {
  chequeiqa::TLibraryPageView front, back;
  appfakes::FakeOpen open;
  appfakes::FakeQuestion question;
  appfakes::FakeDialog dialog;
  appfakes::FakeReport report;
  chequeiqa::TMainFlows flows{chequeiqa::TMainViews{&front, &back, &open, &question, &dialog, &report}};
};

// The report line that starts with prefix, or a marker naming what is missing.
inline std::string Line(const appfakes::FakeReport& r, const std::string& prefix) {
  for (const auto& l : r.Lines)
    if (l.Text.rfind(prefix, 0) == 0) return l.Text;
  return "<missing " + prefix + ">";
}

}  // namespace apptest
