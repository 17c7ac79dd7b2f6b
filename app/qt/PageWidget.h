// One of the window's two page views: shows the whole page of its image,
// centred and scaled to fit, keeping the aspect ratio. Its file reads run
// through the window's file wait (FileWait.h) when it has one, so that the
// window paints while they wait.
#pragma once

#include <QImage>
#include <QWidget>

#include "core/LibraryPageView.h"
#include "qt/FileWait.h"

namespace chequeiqa {

// The image as Qt paints it; every depth of the library is shown.
QImage ToQImage(const newvcl32::TDIB& Image);

class TPageWidget : public QWidget, public IPageView {
public:
  explicit TPageWidget(QWidget* Parent = nullptr);

  void LoadFromFile(const std::string& FileName, int32_t ImageNo) override;
  int32_t ImageCountFromFile(const std::string& FileName) override;
  void Clear() override;
  bool IsEmpty() const override;
  vcl::HGLOBAL AsDibHandle() const override;

  const QImage& Shown() const { return FShown; }
  // Where the reads run; nullptr (the default): on the caller's thread.
  void SetFileWait(TFileWait* Wait) { FWait = Wait; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  void ReadFile(const std::string& FileName, const std::function<void()>& Work);

  TLibraryPageView FView;
  QImage FShown;
  TFileWait* FWait = nullptr;
};

}  // namespace chequeiqa
