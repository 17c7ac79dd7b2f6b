// The page views.
//
//   ToQImage      a TDIB as a QImage (1 and 8 bits indexed, 24 bits BGR, others by pixel)
//   TPageWidget   load, count (through the file wait), clear, hand over, paint
#include "PageWidget.h"

#include <QPainter>
#include <cstring>
#include <memory>

namespace chequeiqa {

using newvcl32::TDIB;

QImage ToQImage(const TDIB& Image) {
  const int w = int(Image.Width()), h = int(Image.Height());
  if (Image.Empty() || w <= 0 || h <= 0) return QImage();
  const int bits = Image.BitCount();
  if (bits == 1 || bits == 8) {
    QImage out(w, h, bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < (bits == 1 ? 2 : 256); ++i) {
      const vcl::RGBQUAD c = Image.Palette()[i];
      table.push_back(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
    }
    out.setColorTable(table);
    const size_t bytes = Image.UsedBytesPerLine();
    for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), Image.ScanLine(y), bytes);
    return out;
  }
  if (bits == 24) {
    QImage out(w, h, QImage::Format_BGR888);
    const size_t bytes = size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), Image.ScanLine(y), bytes);
    return out;
  }
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const vcl::RGBQUAD c = Image.GetPixelRGB(x, y);
      row[x] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
  }
  return out;
}

TPageWidget::TPageWidget(QWidget* Parent) : QWidget(Parent) {
  setAutoFillBackground(true);
  setMinimumSize(50, 50);
}

void TPageWidget::ReadFile(const std::string& FileName, const std::function<void()>& Work) {
  if (FWait != nullptr) {
    FWait->Run(FileName, Work);
  } else {
    Work();
  }
}

// The reading fills objects of its own, captured by value, which the view
// takes once the wait is over: a wait given up when the window closes
// (FileWait.h, note 4) leaves the reading to end on its own, with nothing
// of the view left for it to reach. The painting meanwhile shows FShown,
// which the load leaves alone.
void TPageWidget::LoadFromFile(const std::string& FileName, int32_t ImageNo) {
  const auto read = std::make_shared<std::unique_ptr<newvcl32::TDIB>>();
  ReadFile(FileName, [read, FileName, ImageNo] { *read = TLibraryPageView::ReadPage(FileName, ImageNo); });
  QImage shown = ToQImage(**read);
  FView.Adopt(std::move(*read));
  FShown = std::move(shown);
  update();
}

int32_t TPageWidget::ImageCountFromFile(const std::string& FileName) {
  const auto count = std::make_shared<int32_t>(0);
  ReadFile(FileName, [count, FileName] { *count = TLibraryPageView::CountImages(FileName); });
  return *count;
}

void TPageWidget::Clear() {
  FView.Clear();
  FShown = QImage();
  update();
}

bool TPageWidget::IsEmpty() const { return FView.IsEmpty(); }

vcl::HGLOBAL TPageWidget::AsDibHandle() const { return FView.AsDibHandle(); }

void TPageWidget::paintEvent(QPaintEvent*) {
  if (FShown.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize size = FShown.size().scaled(this->size(), Qt::KeepAspectRatio);
  const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  painter.drawImage(target, FShown);
}

}  // namespace chequeiqa
