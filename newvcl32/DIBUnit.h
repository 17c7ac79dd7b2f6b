// The image library: TDIB, the one image class, and its helper types.
//
// This header is the library's table of contents. TDIB's operations are
// declared here grouped by topic; each group names the file that defines it.
// The helper classes (lists, blobs, histograms) have headers of their own,
// included below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/BitmapTypes.h"
#include "platform/DeviceContext.h"
#include "platform/Events.h"
#include "platform/Exceptions.h"
#include "platform/Geometry.h"
#include "platform/GlobalMemory.h"
#include "platform/Runtime.h"
#include "platform/Streams.h"

#include "container/ImageTypes.h"
#include "container/PixelRow.h"
#include "container/RectUtils.h"
#include "container/PointLists.h"
#include "container/BlobList.h"
#include "analysis/AnalysisTypes.h"
#include "analysis/BlobClusters.h"
#include "support/RansacLine.h"
#include "geometry/SkewTypes.h"
#include "geometry/BorderTypes.h"
#include "formats/TiffTypes.h"
#include "formats/FormatTypes.h"
#include "formats/Jpeg2000.h"
#include "layout/EdgeLine.h"
#include "layout/LineDetector.h"
#include "layout/CharCells.h"
#include "layout/LineEnds.h"
#include "layout/TextRegions.h"
#include "layout/XYCut.h"
#include "layout/WarpTypes.h"

namespace newvcl32 {

using namespace vcl;

class TDIB {
public:
  // ==== Object and memory block (container/dib_block.cpp) =================
  TDIB();
  virtual ~TDIB();
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  void Deallocate();
  void FullUnlock();
  void New(int32_t AWidth, int32_t AHeight, TPixelFormat APixelFormat, int32_t XRes, int32_t YRes);
  void New(const std::string& PaperName, TPixelFormat APixelFormat, int32_t Resolution);
  void New(TBlockHandle CopyFromHandle);
  void SetHandle(HGLOBAL AHandle);
  HGLOBAL GetHandle() const;
  HGLOBAL Handle() const { return GetHandle(); }
  void InitFromFilePointer(void* FilePointer);
  void InitFromDIBPointer(void* FilePointer);
  HDC GetDC();
  void ReleaseDC();

  // Block protocol for operations that rebuild the layout: FullUnlock,
  // GlobalReAlloc, Lock, write the header, ParseHeader(0), BuildLineTable.
  uint8_t* Lock();
  void Unlock();
  void ParseHeader(int32_t BitsOffset);
  void BuildLineTable();
  void NormalizeHeader();
  // For readers that fill a block before parsing it: releases the image and
  // takes AHandle as its (unlocked, unparsed) block; Lock, ParseHeader and
  // BuildLineTable follow. FreeMemory decides who frees it, as for SetHandle.
  void AttachBlock(HGLOBAL AHandle);
  int32_t LockCount() const { return FLockCount; }

  // ==== Properties (container/dib_block.cpp) ==============================
  uint32_t Width() const { return FInfoHeader ? uint32_t(FInfoHeader->biWidth) : 0; }
  uint32_t Height() const { return FInfoHeader ? uint32_t(FInfoHeader->biHeight) : 0; }
  int32_t XResolution() const;
  void SetXResolution(int32_t Value);
  int32_t YResolution() const;
  void SetYResolution(int32_t Value);
  int32_t BitCount() const { return FInfoHeader ? FInfoHeader->biBitCount : 0; }
  int32_t Planes() const { return FInfoHeader ? FInfoHeader->biPlanes : 0; }
  uint32_t BytesPerLine() const { return FBytesPerLine; }
  uint32_t UsedBytesPerLine() const { return FUsedBytesPerLine; }
  uint8_t* Bits() const { return FBits; }
  RGBQUAD* Palette() const { return FPalette; }
  // Row table: entry y is picture row y, 0 = top. nullptr when no rows.
  uint8_t* const* LineBits() const { return FLinesBits.empty() ? nullptr : FLinesBits.data(); }
  uint8_t* ScanLine(int32_t y) const { return FLinesBits[size_t(y)]; }
  int32_t ColorsUsed() const { return FColorsUsed; }
  int32_t Colors() const { return FColors; }
  bool FreeMemory() const { return FFreeMemory; }
  void SetFreeMemory(bool v) { FFreeMemory = v; }
  BITMAPINFOHEADER* Header() const { return FInfoHeader; }
  uint8_t* DibInfoPointer() const { return FPointer; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  uint32_t MemorySize() const { return FMemorySize; }
  bool Empty() const { return FInfoHeader == nullptr; }

  // ==== Pixel values, white and black (container/pixel_values.cpp) ========
  int32_t GetPixelValue(int32_t X, int32_t Y) const { return int32_t((this->*FGetPixelValue)(X, Y)); }
  void SetPixelValue(int32_t X, int32_t Y, int32_t Value) { (this->*FSetPixelValue)(X, Y, uint32_t(Value)); }
  bool SetPixelValueSafe(int32_t X, int32_t Y, int32_t Value);
  int32_t GetPixelThresholded(int32_t X, int32_t Y, uint8_t Threshold, uint8_t LoVal, uint8_t HiVal) const;
  void InvertPixelValue(int32_t X, int32_t Y);
  int32_t GetWhiteValue() const;
  int32_t GetBlackValue() const;

  // The bound per-depth readers and writers; loops over one known depth may
  // call them directly (or use the row kernels of container/PixelRow.h).
  uint32_t GetPixelValue1Bit(int32_t X, int32_t Y) const;
  uint32_t GetPixelValue4Bit(int32_t X, int32_t Y) const;
  uint32_t GetPixelValue8Bit(int32_t X, int32_t Y) const;
  uint32_t GetPixelValue15Bit(int32_t X, int32_t Y) const;
  uint32_t GetPixelValue16Bit(int32_t X, int32_t Y) const;
  uint32_t GetPixelValue24Bit(int32_t X, int32_t Y) const;
  uint32_t GetPixelValue32Bit(int32_t X, int32_t Y) const;
  void SetPixelValue1Bit(int32_t X, int32_t Y, uint32_t Value);
  void SetPixelValue4Bit(int32_t X, int32_t Y, uint32_t Value);
  void SetPixelValue8Bit(int32_t X, int32_t Y, uint32_t Value);
  void SetPixelValue15Bit(int32_t X, int32_t Y, uint32_t Value);
  void SetPixelValue16Bit(int32_t X, int32_t Y, uint32_t Value);
  void SetPixelValue24Bit(int32_t X, int32_t Y, uint32_t Value);
  void SetPixelValue32Bit(int32_t X, int32_t Y, uint32_t Value);

  // ==== Gray, colour and HSL access (container/gray_colour.cpp) ===========
  // Palette images answer with their palette, 24/32-bit images with their
  // bytes, 15/16-bit images with their 5-5-5 word. No coordinate checks.
  uint8_t GetPixelGray(int32_t X, int32_t Y, TGrayConversionMode ModeIfColor) const;
  void SetPixelGray(int32_t X, int32_t Y, uint8_t Value);
  RGBQUAD GetPixelRGB(int32_t X, int32_t Y) const;
  void SetPixelRGB(int32_t X, int32_t Y, RGBQUAD Value);
  THSL GetPixelHSL(int32_t X, int32_t Y) const;
  THSLByte GetPixelHSLByte(int32_t X, int32_t Y) const;
  void SetPixelHSL(int32_t X, int32_t Y, const THSL& Value);

  // ==== Size, resolution, fills and palette (container/fills_palette.cpp) =
  void FillAll(uint8_t Pattern);
  void BlankAll();
  void BlackAll();
  int32_t BlankUnusedPixel(bool AsZero);  // padding bits per row
  RGBQUAD GetPaletteEntry(int32_t AIndex) const;  // no index check
  void SetPaletteEntry(int32_t AIndex, RGBQUAD AColor);
  RGBQUAD PaletteEntry(int32_t AIndex) const { return GetPaletteEntry(AIndex); }
  void SetPaletteFromLogPalette(const LOGPALETTE* Pal);  // at most Colors entries
  bool IsPaletteGray() const;
  bool IsPaletteNormalized() const;  // 1-bit white first; ramps 17 x i and i
  void GrayToPseudoColors();

  // ==== Copy, duplicate and invert (container/copy.cpp) ===================
  std::unique_ptr<TDIB> Duplicate() const;
  std::unique_ptr<TDIB> DuplicateEmpty(int32_t FillColor) const;
  void Copy(const TDIB& Source);
  void Invert();
  void InvertPaletteAnPixels();

  // ==== Page type (container/page_type.cpp) ===============================
  TPageType GetPageType(double MinColorNotGraySaturation, double MinColorsCoveragePercent) const;

  // ==== Pixel-format conversion and look-up tables (container/convert.cpp)
  // The converting setter chains the one-step converters below, in place;
  // every address taken from the image before a conversion is stale after it.
  void SetPixelFormat(TPixelFormat Value);
  void TrueColor32ToTrueColor();
  void TrueColorToGray256(TGrayConversionMode Mode, bool RedChannel, bool GreenChannel, bool BlueChannel);
  void TrueColorToTwoByte();
  void TwoByteToGray256();
  void Gray256ToTwoByte();
  void Gray256ToTrueColor();
  void Gray16ToTrueColor();
  void Gray256ToMono();
  void Gray16ToMono();
  void Gray256ToGray16();
  void MonoToGray256();
  void MonoToGray16();
  void Gray16ToGray256();
  // Block rebuild of the converters: NewRows holds Height rows of the
  // target's stride in storage order (bottom row first).
  void ReplacePixels(TPixelFormat Target, const std::vector<RGBQUAD>& NewPalette, const std::vector<uint8_t>& NewRows);
  // (container/convert_lut.cpp)
  void ApplyLUT(const TGrayLut& LUT);
  void ApplyLUTOnPalette(const TGrayLut& LUT);
  void FixGrayPalette();
  void FixMonoPalette();

  // ==== Gray, sepia and colour channels (container/channels.cpp) ==========
  void ConvertToGrayScale();
  void ConvertToSepia(uint8_t Depth);
  // Channel images: 8-bit values as they are, 4-bit values x 17, others'
  // low byte. Channels may be larger than this image, never smaller.
  void SetRGBChannels(const TDIB& Red, const TDIB& Green, const TDIB& Blue);
  void NewColorImageFromChannels(const TDIB& Red, const TDIB& Green, const TDIB& Blue);
  void NewColorImageFromPR2Channels(const TDIB& Red, const TDIB& Green, const TDIB& RedGreen);
  // (container/channel_images.cpp) 24-bit images only; new 8-bit channels.
  std::unique_ptr<TDIB> GetRedChannel() const;
  std::unique_ptr<TDIB> GetGreenChannel() const;
  std::unique_ptr<TDIB> GetBlueChannel() const;
  void GetRGBChannels(TDIB& Red, TDIB& Green, TDIB& Blue) const;  // into 8-bit images at least as large
  std::unique_ptr<TDIB> GetLuminosity() const;
  std::unique_ptr<TDIB> GetHue() const;
  std::unique_ptr<TDIB> GetHueByte() const;
  void GetHSLChannels(TDIB& Hue, TDIB& Saturation, TDIB& Luminosity) const;  // re-made with New
  std::unique_ptr<TDIB> GetSaturation(int32_t XStep, int32_t YStep) const;
  void SetLuminosity(const TDIB& Luminosity);
  void Saturate();
  void Desaturate();

  // ==== Rectangle helpers and kernels (container/rect_kernels.cpp) ========
  // (0, 0, Width - 1, Height - 1); EIntOverflow without rows or columns.
  TRect ImageRect() const;
  // CopyWithMask, the rectangle routines and TKernel: container/RectUtils.h.

  // ==== Drawing and line primitives (container/drawing.cpp) ===============
  // Segment walks, runs and row shifts live in container/line_walk.cpp.
  // Pixels that fall outside the image are skipped, never written.
  using TLineProc = void (*)(int32_t X, int32_t Y, void* CustomData);
  void DrawHorzLine1Bit(int32_t X1, int32_t Y1, int32_t X2, int32_t Value);
  void DrawVertLine1Bit(int32_t X1, int32_t Y1, int32_t Y2, int32_t Value);
  void DrawHorzLine8Bit(int32_t X1, int32_t Y1, int32_t X2, int32_t Value);
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Color);
  void ExecProcForPixelInLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TLineProc LineProc, void* CustomData) const;
  void FindPixelInLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPointList& PointList) const;
  void InvertLine(uint32_t X1, uint32_t Y1, uint32_t X2, uint32_t Y2);
  int32_t CountBlackPixelsLine(int32_t XStart, int32_t YStart, int32_t XInc, int32_t YInc) const;
  int32_t FindBlackLeftPixel(int32_t Y) const;
  int32_t FindBlackRightPixel(int32_t Y) const;
  int32_t FindBlackTopLine() const;
  int32_t FindBlackBottomLine() const;
  void ShiftLine(int32_t Y, int32_t Delta, int32_t ColorNewBackground);
  void DrawRect(const TRect& ARect, uint32_t Color);
  void DrawRectList(const TBlobList& AList, uint32_t Color);
  void FillRect(const TRect& ARect, uint32_t Color);
  void FillRectList(const TBlobList& AList, uint32_t Color);
  void InvertRect(const TRect& ARect);
  void DrawBlob(const TBlobItem& ABlob, uint32_t Color);
  void DrawEllipse(TPoint Center, int32_t XRay, int32_t YRay, double Step, uint32_t Color);  // Step in degrees
  void FillEllipse(TPoint Center, int32_t XRay, int32_t YRay, double Step, uint32_t Color);  // Step in radians
  void FindPixelInEllipse(TPoint Center, int32_t XRay, int32_t YRay, TPointList& PointList, double Step) const;
  void FloodFill(TPoint Point, uint32_t Color);
  void DrawHisto(HGLOBAL H, HGLOBAL V);  // blocks of int32_t, one per row and one per column

  // ==== Sub-images and merging (container/subimage.cpp) ===================
  std::unique_ptr<TDIB> GetSubImage(const TRect& Rect, bool BlankIfOutside) const;
  std::unique_ptr<TDIB> GetSubImage(const TBlobItem& Blob) const;
  void Merge(const TDIB& Source, int32_t X, int32_t Y);
  void MergeTransparent(const TDIB& Source, int32_t X, int32_t Y, int32_t Transparent);

  // ==== Resize, scale, resample (container/resize.cpp) ====================
  void Resize(int32_t NewWidth, int32_t NewHeight, uint8_t FillByte);
  void Scale(int32_t NewWidth, int32_t NewHeight, bool Interpolate);
  void Resample(int32_t NewXResolution, int32_t NewYResolution, bool Interpolate);

  // ==== Shift, crop, border frame, trapezoids (container/crop.cpp) ========
  void ShiftHorizontal(int32_t Delta, int32_t ColorNewBackground);
  void ShiftVertical(int32_t Delta, int32_t ColorNewBackground);
  void Crop(const TRect& Area);
  void AddBorder(int32_t Size, int32_t Color);
  void CropTrapezoid(TPoint TL, TPoint TR, TPoint BR, TPoint BL, int32_t BgColor);
  void CleanTrapezoid(TPoint TL, TPoint TR, TPoint BR, TPoint BL, int32_t BgColor);

  // ==== Flips and rotations (container/rotate.cpp) ========================
  void SwapRedAndBlue();
  void FlipVertical();
  void FlipHorizontal();
  void Rotate90();
  void Rotate180();
  void Rotate270();
  void Rotate(double DegAngle, bool CanResize, int32_t BackgroundColor);

  // ==== Gray histograms (analysis/histograms.cpp) =========================
  // Left = Right and Top = Bottom: the whole image; other areas are clipped.
  THistoValues CalcHisto(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TGrayConversionMode Mode) const;
  THistoValues CalcHistoOnPalette(const TRect& Area) const;
  THistoValues CalcHistoOnPixels(const TRect& Area, TGrayConversionMode Mode) const;
  void CalcHSLHisto(THistoValues& H, THistoValues& S, THistoValues& L) const;
protected:
  // Threshold of the 8-bit bytes of Area from its 2 x 2 blocks (analysis/thresholds.cpp).
  int32_t UniformErrorThreshold(const TRect& Area) const;
public:

  // ==== Global binarisation (analysis/threshold_global.cpp) ===============
  // A byte above the threshold becomes HiVal, any other LoVal; pf1bit images are left as they are.
  void Threshold(uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  uint8_t CalcAutoThreshold(TThresholdMethod Method, uint8_t MinT, uint8_t MaxT);
  int32_t AutoThreshold(TThresholdMethod Method, uint8_t MinT, uint8_t MaxT, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  void ThresholdRGB(uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  void ThresholdPalette(uint8_t Value, uint8_t LoVal, uint8_t HiVal);  // entries above Value take LoVal
protected:
  int32_t ThresholdOfArea(TThresholdMethod Method, const TRect& Area) const;
  static uint8_t ClampThreshold(int32_t T, uint8_t MinT, uint8_t MaxT);
public:

  // ==== Tiled binarisation (analysis/threshold_tiled.cpp) =================
  void MultiThreshold(TThresholdMethod Method, int32_t Columns, int32_t Rows, double OverlapPercentage, uint8_t MinT,
                      uint8_t MaxT, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);

  // ==== Error-spreading binarisation (analysis/threshold_spread.cpp) ======
  int64_t SpreadThresholdError(uint8_t T, int32_t SpreadWindowSizeW, int32_t SpreadWindowSizeH,
                               bool UseMeanValueNotMeanError, bool CorrectMeanWithVariance);
  void ThresholdSpreadingError(uint8_t Value, int32_t SpreadWindowSize, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);

  // ==== Local binarisation by window mean and range (analysis/threshold_local.cpp)
  // In place; other formats become 8-bit gray first (DynamicThresholdAverage
  // leaves pf1bit as it is). Contrast sets the local limit, Brightness the
  // global level for pixels the window leaves open; negative: automatic.
  void FixOutOfFocus(int32_t HSize, int32_t VSize);  // pf8bit
  void DynamicThresholdAverage(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                               uint8_t LoVal, uint8_t HiVal, bool NewOption);
  void DynamicThresholdAverageNew(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                  bool Convert1Bit, uint8_t LoVal, uint8_t HiVal, bool NewOption);
  void AdaptiveThreshold(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                         uint8_t LoVal, uint8_t HiVal);
  void AdaptiveThresholdAuto(int32_t AreaW, int32_t AreaH, uint8_t Threshold, uint8_t LoVal, uint8_t HiVal);  // ends pf1bit
  // 0 < AreaW <= Width and 0 < AreaH <= Height, else "Bad AreaW or AreaH value".
  void DynamicThresholdMinMax(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                              uint8_t LoVal, uint8_t HiVal);
  void DynamicThresholdMinMaxNew(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                 bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);

  // ==== Local deviation thresholds (analysis/threshold_deviation.cpp) =====
  // In place, other formats become 8-bit gray first; AreaW >= 0, AreaH >= 1.
  void AdvancedThresholdStdDev(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                               uint8_t LoVal, uint8_t HiVal);
  void AdvancedThresholdVariance(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                 bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);

  // ==== Dithering and gray-level reduction (analysis/dithering.cpp) =======
  void DitherBayer(bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);  // pf8bit only
  void DitherErrorDiffusion(bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  void DitherErrorDiffusion2(bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  void ReduceGrayLevels(int32_t GrayLevels);

  // ==== Tone look-up tables and contrast correction (analysis/tone_luts.cpp)
  // The Calc... builders read the gcWeighed histogram only; the others apply a table in place.
  TGrayLut CalcStretchContrastLUT(int32_t MaxPixelToDelete) const;
  void StretchContrast(int32_t MaxPixelsToDelete);
  TGrayLut CalcContrastLUT1(double Percentage) const;
  TGrayLut CalcContrastLUT2(double Percentage) const;
  void ChangeContrast(double Percentage, bool PreserveGrays);
  TGrayLut CalcBrightnessLUT(double Percentage) const;
  void ChangeBrigthness(double Percentage);
  TGrayLut CalcBrightnessLUTOnLUT(const TGrayLut& LUT, double Percentage) const;
  TGrayLut CalcGammaLUT(double Gamma) const;
  void ChangeGamma(double Gamma);
  TGrayLut CalcEqualizeContrastLUT() const;
  void EqualizeContrast();
  void AutoContrast(double ExtreamaGrayPercentile);             // pf8bit, pf24bit (luminosity)
  void AutoContrastMultiChannel(double ExtreamaGrayPercentile);  // pf24bit, per channel
  void AutoWhiteBalance();                                       // pf8bit, pf24bit

  // ==== Tracked, activity-gated and iterative thresholds (analysis/threshold_tracked.cpp)
  // In place; other formats become 8-bit gray first. LoVal marks a dark
  // decision, HiVal a light one. A negative Brightness (and a -1 threshold)
  // asks for the image's Otsu level. The ATP forms return their global level,
  // ThresholdFBC the histogram's starting level.
  void BackTrackThresholdAverage(int32_t AreaW, int32_t AreaH, int32_t MinThreshold, int32_t MaxThreshold,
                                 double Contribute, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  void BackTrackThresholdMinMax(int32_t AreaW, int32_t AreaH, int32_t MinThreshold, int32_t MaxThreshold,
                                double Contribute, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);
  void BackAndForeTrackThreshold(int32_t AreaW, int32_t AreaH, int32_t Brightness, bool Convert1Bit, uint8_t LoVal,
                                 uint8_t HiVal);  // AreaW, AreaH: half sizes of the bands
  int32_t ATPMinMax(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                    uint8_t LoVal, uint8_t HiVal);
  int32_t ATPAverage(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                     uint8_t LoVal, uint8_t HiVal);
  int32_t ATPTracked(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                     uint8_t LoVal, uint8_t HiVal);
  int32_t ThresholdFBC(int32_t AreaW, int32_t AreaH, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal);

  // ==== Automatic colour equalisation (analysis/colour_equalisation.cpp) ==
  // Method 0: every pixel, 1: a square window, other: the eight lines through the pixel.
  void AutoColorEqualization(int32_t Method, double Slope);

  // ==== Pixel counters (analysis/counters.cpp) ============================
  // Runs are X..X+W-1 of row Y (H names) or Y..Y+H-1 of column X (V names);
  // a run of length <= 0 counts nothing. Runs must lie inside the image.
  int32_t CountHOnePixel1Bit(int32_t Y) const;
  int32_t CountVOnePixel1Bit(int32_t X) const;
  int32_t CountHOnePixel8Bit(int32_t Y, uint8_t T) const;
  int32_t CountHPixelSegment1Bit(int32_t X, int32_t Y, int32_t W, uint8_t Color) const;
  int32_t CountVPixelSegment1Bit(int32_t X, int32_t Y, int32_t H, uint8_t Color) const;
  int32_t CountHPixelSegmentInRange8Bit(int32_t X, int32_t Y, int32_t W, uint8_t ColorStart, uint8_t ColorEnd) const;
  int32_t CountVPixelSegmentInRange8Bit(int32_t X, int32_t Y, int32_t H, uint8_t ColorStart, uint8_t ColorEnd) const;
  int32_t CountHPixelSegmentUnderThreshold8Bit(int32_t X, int32_t Y, int32_t W, uint8_t Threshold) const;
  int32_t CountVPixelSegmentUnderThreshold8Bit(int32_t X, int32_t Y, int32_t H, uint8_t Threshold) const;
  int32_t CountHPixelSegmentInRange24Bit(int32_t X, int32_t Y, int32_t W, uint8_t ColorStart, uint8_t ColorEnd,
                                         TGrayConversionMode Mode) const;
  int32_t CountVPixelSegmentInRange24Bit(int32_t X, int32_t Y, int32_t H, uint8_t ColorStart, uint8_t ColorEnd,
                                         TGrayConversionMode Mode) const;
  int32_t CountHPixelSegmentUnderThreshold24Bit(int32_t X, int32_t Y, int32_t W, uint8_t Threshold,
                                                TGrayConversionMode Mode) const;
  int32_t CountVPixelSegmentUnderThreshold24Bit(int32_t X, int32_t Y, int32_t H, uint8_t Threshold,
                                                TGrayConversionMode Mode) const;
  int32_t CountHBlackPixelSegment(int32_t X, int32_t Y, int32_t W) const;
  int32_t CountVBlackPixelSegment(int32_t X, int32_t Y, int32_t H) const;
  void SetHOnePixelSegment(int32_t X, int32_t Y, int32_t W);
  void TestPatternBytes();

  // ==== Row and column projections (analysis/projections.cpp) =============
  // Buffers hold Round(Height / Step) (horizontal) or Round(Width / Step)
  // entries; the handle variants return an unlocked block the caller frees.
  void CalcHorzProjectionsIntoBuffer(double Step, bool Cumulative, PInt64Array ProiezioniOrizzontali);
  void CalcVertProjectionsIntoBuffer(double Step, bool Cumulative, PInt64Array ProiezioniVerticali);
  HGLOBAL CalcHorzProjections(double Step, bool Cumulative);
  HGLOBAL CalcVertProjections(double Step, bool Cumulative);
  void CalcProjections(HGLOBAL& HandleProiezioneHorz, HGLOBAL& HandleProiezioneVert, double HorzStep, double VertStep,
                       bool Cumulative);
  TPoint FindOffsetProjections(TDIB& Target, int32_t XRange, int32_t YRange, double HorzStep, double VertStep);
  TPoint FindCorrelationOffset(const TDIB& Target, int32_t XRange, int32_t YRange, int32_t& CorrelationCoefficient) const;

  // ==== Profile histograms (analysis/profiles.cpp) ========================
  // A new profile per call: Right - Left + 1 entries for Y (entry k = column
  // Left + k), Bottom - Top + 1 for X (entry k = row Top + k). Entries of rows
  // or columns outside the image stay 0. Runs: profiles_runs.cpp; the
  // slanted one: profiles_rotated.cpp.
  PIntArray CreateYHist1Bit(int32_t Color, TRect TheRect) const;
  PIntArray CreateXHist1Bit(bool OnePixels, TRect TheRect) const;
  PIntArray CreateYHist1BitRotated(int32_t Color, TRect TheRect, int32_t Angle) const;
  PIntArray CreateYHist8bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const;
  PIntArray CreateXHist8bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const;
  PIntArray CreateYHist24bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const;
  PIntArray CreateXHist24bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const;
  PIntArray CreateYHist8bitProportional(TRect TheRect) const;
  PIntArray CreateXHist8bitProportional(TRect TheRect, bool Inverted) const;
  PIntArray CreateYHist8BitBrightness(TRect TheRect) const;
  PIntArray CreateXHist8BitBrightness(TRect TheRect) const;
  PIntArray CreateYHist24BitBrightness(TRect TheRect) const;
  PIntArray CreateXHist24BitBrightness(TRect TheRect) const;
  PIntArray CreateYHistBrightness(TRect TheRect) const;  // nullptr for formats it does not serve
  PIntArray CreateXHistBrightness(TRect TheRect) const;  // nullptr likewise
  PIntArray CreateYHistBlack(TRect TheRect, bool Thresholded) const;  // nullptr likewise
  PIntArray CreateXHistBlack(TRect TheRect, bool Thresholded) const;  // nullptr likewise
  PIntArray CreateHorzSizesHist1Bit(bool OnePixels, TRect TheRect) const;  // index = run length
  PIntArray CreateVertSizesHist1Bit(bool OnePixels, TRect TheRect) const;
  PIntArray CreateYRLHist8bit(int32_t StartLine, int32_t EndLine) const;
  PIntArray CreateXRLHist8bit(int32_t StartColumn, int32_t EndColumn) const;

  // ==== Profile tools (analysis/profile_tools.cpp) ========================
  // They touch no pixel. Arrays handed out belong to the caller.
  static void FreeHist(PIntArray& Hist);
  static void SaveHist(const int32_t* Hist, int32_t HistSize, const std::string& FileName);
  static void DerivateHist(int32_t* Hist, int32_t HistSize);
  static void SmoothHist(int32_t* Hist, int32_t HistSize, int32_t SmoothSize);
  static void SmoothHist(int64_t* Hist, int32_t HistSize, int32_t SmoothSize);
  static void SmoothHistGaussian(int32_t* Hist, int32_t HistSize);
  static void SmoothHistGaussian(int64_t* Hist, int32_t HistSize);
  static void SmoothHistoGaussian(THistoValues& Histo);
  static int32_t FindHistMedValue(const int32_t* Hist, int32_t HistSize);
  static int32_t FindHistMaxValue(const int32_t* Hist, int32_t HistSize);
  static int32_t FindHistMinValue(const int32_t* Hist, int32_t HistSize);
  static void RasterizeHist(int32_t* Hist, int32_t HistSize, int32_t Threshold, int32_t LoVal, int32_t HiVal);
  static void FindHistPicksAndValley(const int32_t* Hist, int32_t HistSize, PIntArray& PicksAndValley, bool GlobalOnly);
  static void HistoFrequencies(const int32_t* Hist, int32_t HistSize, PIntArray& FrequenciesHist,
                               int32_t& FrequenciesCount);
  static void QuantizeBiLevelHist(const int32_t* Hist, int32_t HistSize, PIntArray& OBuf, int32_t& OLen);

  // ==== Sobel and Hough transforms (analysis/edges_hough.cpp) =============
  void Sobel(TDIB* Magnitude, TDIB* Angle, TDIB* Pseudo) const;
  bool IsEdge(int32_t X, int32_t Y) const;
  std::unique_ptr<TDIB> HoughtTransform(int32_t StartAngle, int32_t EndAngle) const;
  std::unique_ptr<TDIB> HoughtTransformCircle(int32_t MinRadius, int32_t MaxRadius, int32_t CenterLimitLeft,
                                              int32_t CenterLimitTop, int32_t CenterLimitRight,
                                              int32_t CenterLimitBottom) const;

  // ==== Brightness, contrast and focus (analysis/measures.cpp) ============
  double CalcBrightness() const;
  void CalcContrastAndBrightnessOnChecks(double& Brightness, double& Contrast) const;
  double CalcFocus() const;
  double CalcVariance() const;
  double CalcRowVariance(int32_t Y, int32_t XStart, int32_t XEnd) const;
  double CalcColVariance(int32_t X, int32_t YStart, int32_t YEnd) const;
  // (analysis/contrast.cpp)
  THistoValues CalcDeltaHisto(TConnectionType ConnectionType) const;
  void CalcDeltaHistoFull(THistoValues& Histo) const;    // pf8bit
  void CalcDeltaHistoStrong(THistoValues& Histo) const;  // pf8bit, pf24bit
  double CalcContrast(TConnectionType ConnectionType, int32_t Delta, int32_t MinPixels) const;
  double CalcContrastCMSLOnArea(const TRect& r) const;
  double CalcContrastCMSLOnImage(double AreaPercent, TRect* MinContrastedArea, TRect* MaxContrastedArea) const;
  double CalcContrastByEdges() const;
  double CalcContrastByThreshold(const TDIB* ThresholdedImage) const;

  // ==== Connected components (analysis/components.cpp) ====================
  // Seeds are taken column by column (SegmentBlobRect: row by row); a nil list
  // traces without listing, except where "Unassigned blob list!" is raised.
  void SegmentBlob(TConnectionType ConnectionType, int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob,
                   int32_t Color) const;
  void SegmentBlobFullConnected(int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob, int32_t Color) const;
  void SegmentBlobStrongConnected(int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob, int32_t Color) const;
  void SegmentBlob2(int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax, int32_t HMax, int32_t PMax,
                    TBlobList* ListaBlob, TRect ROI) const;
  void SegmentBlobRect(TRect ARect, int32_t WMin, int32_t HMin, int32_t PMin, int32_t PercentMin, TBlobList* ListaBlob,
                       int32_t Color) const;
  void SegmentColorBlobs(TBlobList* ListaBlob, TRect Area) const;
  std::unique_ptr<TBlobItem> GetBlobFromPoint(int32_t X, int32_t Y, TRect Area) const;
  void SegmentBlobRecursive(TBlobList* ListaBlob, bool FullConnection) const;
  void SegmentBlobFullConnectedGray(int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob);
  void SegmentBlobGray(int32_t Threshold, TBlobList* ListBlob) const;  // no effect

  // ==== Blob clustering and covered-box removal (analysis/blob_clusters.cpp)
  // 1-bit images. TBlobList::RemoveBigRectsBuiltBySmallRects lives there too.
  PClusterArray ClusterizeBlob(const TBlobList& BlobList, float DeltaPerc, int32_t& ClusterCount) const;

  // ==== Edge-driven binarisation (analysis/edge_threshold.cpp) ============
  // ExpandEdge and Activity read the low byte of the pixel values and return
  // new pf8bit images (resolution 0).
  std::unique_ptr<TDIB> ExpandEdge(int32_t zero_expand, int32_t even_expand, int32_t expand_depth) const;
  std::unique_ptr<TDIB> Activity() const;
  // In place; other formats become 8-bit gray first.
  void EdgeThreshold(int32_t AreaW, int32_t AreaH, int32_t MinActivity, int32_t SpotSizeLimit, bool Convert1Bit,
                     uint8_t LoVal, uint8_t HiVal);

  // ==== Black share and page tests (analysis/black_share.cpp) =============
  int32_t CountBlackPixels(TRect TheRect) const;
  double CountBlackPixelsPercentage(TRect TheRect) const;
  bool IsBlank(float PercentualeMinimaBianco, int32_t MaxSizeBlackElement, int32_t SkipEdgePixel) const;
  bool IsBlack(float PercentualeMinimaNero, int32_t MaxSizeWhiteElement, int32_t SkipEdgePixel) const;

  // ==== Gray similarity and centroid (analysis/similarity.cpp) ============
  double GraySimilarity(const TDIB& Template) const;
  TPoint CalcCentroid() const;

  // ==== Gray noise and bleed-through removal (analysis/gray_noise.cpp) ====
  // In place. A negative DeltaThreshold takes the Otsu level of the
  // neighbour differences; the result counts one write per pixel (pf8bit only).
  int32_t RemoveGrayNoise(int32_t DeltaThreshold);
  void RemoveBleedThrough(int32_t Threshold);  // 1, 4, 8, 24, 32 bits; Threshold clamped to 0..255

  // ==== Background and foreground colour, path smoothing (analysis/background_colour.cpp)
  // Pixel values: the white or black value (1 bit), a gray level (8 bits),
  // the nearest palette index (4 bits), R + G x 256 + B x 65536 (24, 32 bits).
  int32_t GetBackGroundColor() const;
  int32_t GetForegroundColor() const;
  // Points outside the image are skipped; a negative Radius raises EInvalidOp.
  void SmoothPath(const TPointList& PointList, int32_t Radius, int32_t Iterations);
  void DrawHistoNormalized(THistoValues H);  // EZeroDivide (EInvalidOp without columns) for an all-zero H

  // ==== Element, wire and background removal (analysis/removal.cpp) =======
  // Box means over (2 x max((W + 1) div 2, 1) + 1)-wide windows, clipped at the edges.
  void CalcMeanArea8Bit(TDIB& Dest, int32_t W, int32_t H) const;
  void CalcMeanArea24Bit(TDIB& Dest, int32_t W, int32_t H) const;
  void RemoveBackground();
  int32_t RemoveBlackWires(bool Horz, bool Vert);
  int32_t RemoveWhiteWires(bool Horz, bool Vert);
  int32_t RemoveWires(bool Horz, bool Vert);
  int32_t RemoveIntrusions(double MaxPenetrationPercentFromBorder);
  void RemoveSmallElements(int32_t WidthLimit, int32_t HeightLimit, int32_t Color, bool BoundBoxes, TBlobList* BlobList);
  void RemoveLargeElements(int32_t WidthLimit, int32_t HeightLimit, int32_t Color, bool BoundBoxes, TBlobList* BlobList);
  void RemoveLightElements(int32_t WeightLimit, bool BoundBoxes, TBlobList* BlobList);
  void RemoveDarkElements(int32_t WeightLimit, bool BoundBoxes, TBlobList* BlobList);

  // ==== Thinning, thickening and outline (analysis/thinning.cpp) ==========
  // In place, through the image's white and black values.
  void ThinCHR(TDIB* Labels);  // Labels: re-made pf16bit, the layer of each skeleton pixel
  void Thin(bool Retain8Connection);
  void Thick(int32_t Radius);  // Radius >= 0; black beyond the edges is lost
  void Outline(bool NoStrong);

  // ==== Neighbours and two-level morphology (analysis/morphology.cpp) =====
  // The outside of the image reads as white; the other coordinate must lie inside.
  int32_t GetWest(int32_t X, int32_t Y) const;
  int32_t GetEast(int32_t X, int32_t Y) const;
  int32_t GetNorth(int32_t X, int32_t Y) const;
  int32_t GetSouth(int32_t X, int32_t Y) const;
  // New pf1bit images (New's palette) holding the source's values.
  std::unique_ptr<TDIB> Erode() const;
  std::unique_ptr<TDIB> Dilate() const;
  void ErodeAscent();   // pf1bit only, inner pixels
  void DilateAscent();  // pf1bit only, inner pixels
  int32_t Smooth(int32_t MinStrongConnections, bool OnlyBlack);  // pf1bit; pixels changed
  std::unique_ptr<TDIB> ReduceDark(int32_t BlockWidth, int32_t BlockHeight) const;

  // ==== Area images (analysis/area_images.cpp) ============================
  std::unique_ptr<TDIB> GetRunningSum() const;   // 8-bit only; pf24bit, modulo 2^24
  std::unique_ptr<TDIB> GetRunningSum2() const;  // the same of the squares
  std::unique_ptr<TDIB> GetMinArea(int32_t W, int32_t H) const;  // clipped W div 2 windows; 8 and 24 bits
  std::unique_ptr<TDIB> GetMaxArea(int32_t W, int32_t H) const;
  std::unique_ptr<TDIB> GetMinMaxArea(int32_t W, int32_t H) const;
  std::unique_ptr<TDIB> GetMedArea(int32_t W, int32_t H) const;  // window mean (box means above)
  std::unique_ptr<TDIB> GetIntegralImage() const;           // pf32bit counts of black pixels
  int32_t CountPixelsAsIntegralImage(TRect Area) const;     // on an integral image
  void CalcMinArea(TDIB& Dest, int32_t W, int32_t H) const;
  void CalcMaxArea(TDIB& Dest, int32_t W, int32_t H) const;
  void CalcMinMaxArea(TDIB& Dest, int32_t W, int32_t H) const;
  // Whole windows kept inside the image (shifted inward at the edges); 8-bit only.
  void CalcMinAreaFast8Bit(TDIB& Dest, int32_t W, int32_t H) const;
  void CalcMaxAreaFast8Bit(TDIB& Dest, int32_t W, int32_t H) const;

  // ==== Hough skew detection (geometry/skew_hough.cpp) ====================
  // Degrees in -MaxAngle .. +MaxAngle, positive when the lines rise to the
  // right. pf1bit, pf8bit and pf24bit vote; a page where nothing votes (any
  // other format, or no ink) gives 0.
  double DetectSkewNew(int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) const;
  // The twenty most voted cells behind DetectSkewNew, most votes first.
  TLineArray DetectSkewLines(int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) const;

  // ==== Skew detection by projections (geometry/skew_projections.cpp) =====
  // Degrees, positive when the text lines rise to the right; 0 for formats
  // other than pf1bit, pf8bit and pf24bit. The per-depth ones do not check.
  double DetectSkew(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const;
  double DetectSkew1Bit(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const;
  double DetectSkew8Bit(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const;
  double DetectSkew24Bit(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const;
  double AutoDeskew(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel, int32_t FillColor,
                    bool Interpolate);

  // ==== Skew correction (geometry/skew_correction.cpp) ====================
  // Two shears in place; a positive angle turns the page clockwise. FillColor
  // -1 repeats each line's edge pixel, other negatives fill white.
  void CorrectSkew(double HAngle, double VAngle, int32_t FillColor, bool Interpolate, bool IncreaseSize);
  void CorrectSkewGenericNoInterpolation(double Angle, int32_t FillColor, bool IncreaseSize);  // any format
  void CorrectSkew1Bit(double HAngle, double VAngle, int32_t FillColor, bool IncreaseSize);
  void CorrectSkew8Bit(double HAngle, double VAngle, int32_t FillColor, bool IncreaseSize);
  void CorrectSkew24Bit(double HAngle, double VAngle, int32_t FillColor, bool IncreaseSize);

  // ==== Line borders and border changes (geometry/line_borders.cpp) =======
  // pf1bit, pf8bit and pf24bit (black profiles); other formats and empty
  // images give the no-border value: 0 left and top, Width - 1 right,
  // Height - 1 bottom. MaxBorderSize in inches.
  int32_t FindLineBorderLeft(double MaxBorderSize, int32_t MinLinePercentage) const;
  int32_t FindLineBorderRight(double MaxBorderSize, int32_t MinLinePercentage) const;
  int32_t FindLineBorderTop(double MaxBorderSize, int32_t MinLinePercentage) const;
  int32_t FindLineBorderBottom(double MaxBorderSize, int32_t MinLinePercentage) const;
  int32_t FindBorderChangeLeft(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const;
  int32_t FindBorderChangeTop(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const;
  int32_t FindBorderChangeRight(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const;
  int32_t FindBorderChangeBottom(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const;
  TRect FindBorderChange(double MinAllowedDelta, double MaxBorderSize, bool DarkToLight) const;

  // ==== Skew from black borders (geometry/skew_black_border.cpp) ==========
  // Degrees, positive when the page is turned counter-clockwise; the image
  // is only read. FoundSlope and FoundIntercept may be nullptr.
  double FindSkewBlackBorderLeft(double MaxAngle, bool HasWhiteNoise) const;
  double FindSkewBlackBorderRight(double MaxAngle, bool HasWhiteNoise) const;
  double FindSkewBlackBorderTop(double MaxAngle, bool HasWhiteNoise, double* FoundSlope, double* FoundIntercept,
                                double MinPointsPercentage) const;
  double FindSkewBlackBorderBottom(double MaxAngle, bool HasWhiteNoise, double* FoundSlope, double* FoundIntercept,
                                   double MinPointsPercentage) const;

  // ==== Black and white border finders (geometry/border_finders.cpp) =====
  // Left and top give the first column or row inside the border (0 without
  // one), right and bottom the last (Width - 1, Height - 1 without one).
  // 1-, 8- and 24-bit images; other formats give the whole image unscanned.
  int32_t FindBlackBorderLeft(double MaxWhitePercent, int32_t MaxHoles) const;
  int32_t FindBlackBorderTop(double MaxWhitePercent, int32_t MaxHoles) const;
  int32_t FindBlackBorderRight(double MaxWhitePercent, int32_t MaxHoles) const;
  int32_t FindBlackBorderBottom(double MaxWhitePercent, int32_t MaxHoles) const;
  TRect FindBlackBorder(double MaxWhitePercent, int32_t MaxHoles) const;
  TRect FindWhiteBorder(double MaxBlackPercent, int32_t MaxHoles) const;
  TRect FindBlackBorderSoft() const;
  // Raw bytes (8 bits) or gray levels by Mode (24 bits) of a whole column or row in Min..Max.
  int32_t CountVGrayPixelInRange(int32_t X, int32_t Min, int32_t Max) const;
  int32_t CountHGrayPixelInRange(int32_t Y, int32_t Min, int32_t Max) const;
  int32_t CountVColorPixelInRange(int32_t X, int32_t Min, int32_t Max, TGrayConversionMode Mode) const;
  int32_t CountHColorPixelInRange(int32_t Y, int32_t Min, int32_t Max, TGrayConversionMode Mode) const;
protected:
  // Side walks from the edge inwards, counting per line the pixels that do
  // not belong to the border; MaxHoles < 0 takes Round(dpi / 25).
  int32_t ScanBorderLeft1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderRight1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderTop1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderBottom1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderLeft8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderRight8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderTop8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderBottom8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderLeft24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderRight24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderTop24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles, double Percent) const;
  int32_t ScanBorderBottom24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles,
                                double Percent) const;
  // Left, top, right and bottom walks of one depth, in that order, into R.
  void ScanBorders1Bit(int32_t LightValue, int32_t MaxHoles, TRect& R, double Percent) const;
  void ScanBorders8Bit(int32_t Min, int32_t Max, TRect& R, int32_t MaxHoles, double Percent) const;
  void ScanBorders24Bit(int32_t Min, int32_t Max, TRect& R, TGrayConversionMode Mode, int32_t MaxHoles,
                        double Percent) const;
  // The projection skew search's area inside a black border (geometry/skew_projections.cpp).
  TRect PageInsideBlackBorder() const;
public:

  // ==== Black border corners and segment sweeps (geometry/border_corners.cpp)
  // Angles here are positive for a page turned clockwise as shown, the
  // opposite of the other skew finders. InternalRect is grown by one pixel
  // per side where the image allows; every segment stays inside the image.
  void FindBlackBorderPoints(double WhitePercent, double MaxAngle, TRect InternalRect, TPoint& P1, TPoint& P2,
                             TPoint& P3, TPoint& P4) const;
  double DetectSkewUsingBlackBorders(double MaxWhitePercent, double MaxAngle, double& HSkewAngle,
                                     double& VSkewAngle) const;
  TRect FindSkewedBlackBorder(double WhitePercent, TAggressivity Aggressivity) const;
  // 8-bit images; InternalRect.Right = 0 (Bottom = 0) reads as the last column (row).
  double FindSkewBlackBorderLeft8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const;
  double FindSkewBlackBorderTop8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const;
  double FindSkewBlackBorderRight8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const;
  double FindSkewBlackBorderBottom8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const;

  // ==== Border cleaning, auto-crop, paper auto-size (geometry/border_cleaning.cpp)
  TRect AutoCrop(float MaxWhitePercent, int32_t MaxHoles);
  // Paint with GetBackGroundColor: the outside of Area (the outermost line
  // of each side always), or the dark border within MaxBorderSize inches.
  void CleanBorders(const TRect& Area);
  void AutoCleanBorders(double MaxBorderSize, int32_t MaxHoles);
  bool BorderIsBlack() const;
  void AutoSize(float BlackPercent, float MinBorderSize, const std::string& AllowedFormats, float TolerancePercent);

  // ==== Format detection, loading and saving by name (formats/load_save.cpp)
  // The loaders pick the reader from the first bytes at the stream's position
  // and return the load result code (FormatTypes.h); Page, RenderingResolution,
  // PDFInfo, AutoColorReduction, RowsPerStrip and Author serve the formats
  // that use them. SaveToFile picks the writer from DefaultExt, else from the
  // extension of FileName. Every save by file name, in every format, holds
  // the file's lock (platform/LockedFile.h) and writes a whole file beside
  // it that takes the name once complete (a TIFF or PDF append changes the
  // file in place, all or nothing): a save that fails leaves the old file,
  // or no file. An image without pixels is refused before the file is
  // touched (formats/WholeFile.h).
  int32_t LoadFromStream(TStream& InputStream, int32_t Page = 0, int32_t RenderingResolution = 0,
                         TStringList* PDFInfo = nullptr, bool AutoColorReduction = false,
                         int32_t* RowsPerStrip = nullptr, std::string* Author = nullptr);
  int32_t LoadFromFile(const std::string& FileName, int32_t Page = 0, int32_t RenderingResolution = 0,
                       TStringList* PDFInfo = nullptr, bool AutoColorReduction = false,
                       int32_t* RowsPerStrip = nullptr, std::string* Author = nullptr);
  static int32_t CountPagesFromStream(TStream& InputStream, bool OnlyImagesInPDF);
  static int32_t CountPagesFromFile(const std::string& FileName, bool OnlyImagesInPDF);
  void SaveToFile(const std::string& FileName, const std::string& DefaultExt = "",
                  TTiffCompression DefaultCompression = tcDefault);

  // ==== BMP streams and device output (formats/bmp.cpp) ===================
  // The reader takes 1, 4, 8, 15, 16, 24 and 32 bits; short palettes, RLE4
  // and RLE8, top-down rows, bit fields equal to the plain layout and OS/2
  // headers are turned into the plain packed bitmap. The writers need an image.
  void LoadBMPFromStream(TStream& InputStream);
  void SaveBMPToStream(TStream& OutputStream) const;
  void SaveBMPToFile(const std::string& FileName) const;
  int32_t SaveBMPToBuffer(void* OutputBuffer) const;  // bytes of the file image; nullptr: size only
  void Show(HDC ADC, int32_t X, int32_t Y) const;
  void Stretch(HDC ADC, int32_t X, int32_t Y, int32_t W, int32_t H, TStretchMode Mode) const;
  void ExportToDDB(HBITMAP& HandleBitmap, HPALETTE& HandlePalette) const;
  void ImportFromDDB(HBITMAP HandleBitmap, HPALETTE HandlePalette);

  // ==== TIFF reading and writing (formats/tiff.cpp) =======================
  // TIFF offsets count from the stream's start: data is read and written
  // correctly only from position 0. Page counts from 0. RowsPerStrip and
  // Author may be nullptr; Author receives the whole Software text (empty
  // without the tag). 15-, 16- and 32-bit images are written as 24-bit RGB;
  // palettes other than black and white and the gray ramp are kept (see
  // formats/tiff.cpp).
  TTiffCompression LoadTIFFFromStream(TStream& InputStream, int32_t Page, int32_t* RowsPerStrip, std::string* Author);
  void SaveTIFFToStream(TStream& Stream, bool Append, TTiffCompression Compression, int32_t RowsPerStrip,
                        const std::string& Author) const;
  void SaveTIFFToFile(const std::string& FileName, bool Append, TTiffCompression Compression, int32_t RowsPerStrip,
                      const std::string& Author) const;
  // Directories of the TIFF at the stream's position, at least 1; raises
  // "TIFFOpen" when the data does not open as a TIFF.
  static int32_t CountTIFFPagesFromStream(TStream& InputStream);

  // ==== JPEG reading and writing (formats/jpeg.cpp) =======================
  // pf8bit (gray) and pf24bit only; libjpeg's errors raise Exception with its
  // message. ReadJPEG and WriteJPEG: formats/JPEGCodec.h.
  void LoadJPEGFromStream(TStream& InputStream);
  void SaveJPEGToStream(TStream& OutputStream, bool Progressive, uint8_t Quality) const;
  void SaveJPEGToFile(const std::string& FileName, bool Progressive, uint8_t Quality) const;

  // ==== JPEG 2000 reading and writing (formats/jpeg2000.cpp) ==============
  // Types and the JP2 box routines are in formats/Jpeg2000.h. Unknown data
  // and codec failures raise EJpeg2000Error; a failed read leaves the image
  // as it was.
  void LoadJPEG2000FromStream(TStream& InputStream);
  void SaveJPEG2000ToStream(TStream& OutputStream, bool Lossless, uint8_t Quality);
  void SaveJPEG2000ToFile(const std::string& FileName, bool Lossless, uint8_t Quality);

  // ==== PNG and GIF reading and writing (formats/png_gif.cpp) =============
  // (formats/png.cpp and formats/gif.cpp.) A failed read leaves the image as it was.
  // PNG: 1, 4, 8 and 24 bits as they are; 2-bit files load as pf4bit and
  // 16-bit ones are scaled to 8 bits; alpha is composited over white.
  // Saving 15-, 16- and 32-bit images writes 24-bit RGB.
  void LoadPNGFromStream(TStream& InputStream);
  void SavePNGToStream(TStream& OutputStream) const;
  void SavePNGToFile(const std::string& FileName) const;
  // GIF: the first frame on its logical screen, 72 dpi; pf1bit, pf4bit or
  // pf8bit after the colour table's size. Other formats than 1, 4 and 8 bits
  // are written through a colour table of at most 256 colours.
  void LoadGIFFromStream(TStream& InputStream);
  void SaveGIFToStream(TStream& OutputStream) const;
  void SaveGIFToFile(const std::string& FileName) const;

  // ==== PDF input (formats/pdf/pdf_read.cpp) ==================================
  // Reached through LoadFromStream, LoadFromFile and the page counters: the
  // routines CheckPdfResult, CountPdfPages, CountPdfImages, LoadPdfPage,
  // RenderPdfPage and LoadPdfImage are in formats/pdf/PdfInOut.h, the PDF
  // component TPdfComponent in formats/pdf/PdfComponent.h.

  // ==== PDF output (formats/pdf/pdf_write.cpp) =================================
  // One page holding the image, page size from the resolution (96 dpi when
  // there is none): 1 bit as CCITT G4, 4 bits indexed, the rest as baseline
  // JPEG at JPEGQFactor (15-, 16- and 32-bit images are refused by the JPEG
  // writer before anything is written). PDFInfo: Author, Title, Subject,
  // Keywords, Creator, Producer and an XMP packet for a new document; Creator
  // and Producer are always ours. PDFBookmark: "A|B{bold,italic,r,g,b}".
  // PDFA writes PDF/A-2b. The rest: formats/pdf/PdfWrite.h.
  void SavePDFToStream(TStream& Stream, bool Append, int32_t JPEGQFactor, const TStrings* PDFInfo,
                       const std::string& PDFBookmark, bool PDFA) const;
  void SavePDFToFile(const std::string& FileName, bool Append, int32_t JPEGQFactor, const TStrings* PDFInfo,
                     const std::string& PDFBookmark, bool PDFA) const;

  // ==== Row-strip scrambling (formats/scramble.cpp) =======================
  // The image unit's generator: the library's linear congruential one.
  using TDIBPseudoRandomGenerator = TPseudoRandomGenerator;
  // Exchanges strips of StripSize rows (from the top) in pairs drawn from a
  // generator seeded with Key; calling it again with the same arguments
  // restores the image. StripSize 0 raises EDivByZero.
  void Encrypt(int32_t Key, int32_t StripSize);

  // ==== Image arithmetic (filters/arithmetic.cpp) =========================
  // Byte by byte over the used bytes of each row (24-bit channels apart, 1-
  // and 4-bit packed bytes as they are), in place; the operands are only read
  // and may be the image itself. Two-image members check the operand first:
  // same pixel format, used bytes per row and height (AddMax and AddMin: same
  // width and height). Without rows or row bytes they raise EIntOverflow.
  void AddOr(const TDIB& ADIB);
  void AddXor(const TDIB& ADIB);
  void AddAnd(const TDIB& ADIB);
  void AddDiv(const TDIB& ADIB, int32_t Normalizer);   // Round(s / a x Normalizer), a = 0: 255
  void AddMul(const TDIB& ADIB, int32_t Normalizer);   // Round(s x a / Normalizer)
  void AddDiv2(const TDIB& ADIB, const TDIB& ADIB2);   // Round(s / a x 255) - b
  void AddSub(const TDIB& ADIB, int32_t Normalizer);   // s - a + Normalizer
  void AddSum(const TDIB& ADIB, int32_t Normalizer);   // s + a - Normalizer
  void AddAvg(const TDIB& ADIB, int32_t Normalizer);   // s + (a + Normalizer) div 2
  void AddMix(const TDIB& ADIB, int32_t DestPercentage, int32_t SourcePercentage);
  void UnsharpMasking(const TDIB& ADIB, int32_t A, int32_t B);  // A x s - B x a
  // Byte-wise on the same layout, else pixel by pixel through the pixel
  // values (the operand's value stored unconverted).
  void AddMax(const TDIB& ADIB);
  void AddMin(const TDIB& ADIB);
  void AddConst(int32_t C);
  void MulConst(double C);

  // ==== Mean, high-pass and Gaussian filters (filters/smoothing.cpp) ======
  // In place on the bytes of pf8bit (palette indices as levels) and pf24bit
  // images; formats a filter does not handle are left unchanged (the forms
  // named for a depth refuse them). Box windows reach max((Size + 1) div 2, 1)
  // pixels each way, clipped at the edges.
  void MeanFilter(int32_t HSize, int32_t VSize);
  void MeanFilter8Bit(int32_t HSize, int32_t VSize);
  void MeanFilter24Bit(int32_t HSize, int32_t VSize);
  void HighPass(int32_t HSize, int32_t VSize, int32_t Normalizer);  // pf8bit
  void HighPass8Bit(int32_t HSize, int32_t VSize, int32_t Normalizer);
  // Standard deviation Radius; Radius 0 raises EZeroDivide before any change.
  void GaussianBlur(int32_t Radius);
  void GaussianHighPass(int32_t Radius, int32_t Normalizer);
  void GaussianSharpen(int32_t Radius);
  void Sharpen(int32_t HSize, int32_t VSize);  // pf8bit
  void Demean(int32_t HSize, int32_t VSize);   // pf8bit; the sizes do not matter

  // ==== Median, majority and convolution filters (filters/rank_convolution.cpp)
  // Window filters in place; pixels beyond the edges repeat the edge pixels.
  // Without rows or columns they raise EIntOverflow.
  // Correlation with Values[column][row], not mirrored; pf8bit only.
  void Convolve(const TKernel& Matrix, double Divisor, double Bias, bool UseAbs);
  // Even sizes are made odd (the 24-bit median keeps an even VSize); Bias
  // moves the chosen rank up or down. The dispatchers leave other formats
  // unchanged; the forms named for a depth refuse them.
  void MedianFilter(int32_t HSize, int32_t VSize, int32_t Bias);
  void MedianFilterSelective(int32_t HSize, int32_t VSize, int32_t Bias);
  void MedianFilter8bit(int32_t HSize, int32_t VSize, int32_t Bias);
  void MedianFilterSelective8bit(int32_t HSize, int32_t VSize, int32_t Bias);  // within one Otsu class
  void MedianFilter24bit(int32_t HSize, int32_t VSize, int32_t Bias);          // vector median
  // Any format: pixels whose window is mostly white take the white value.
  void MajorityFilter(int32_t HSize, int32_t VSize);

  // ==== Crimmins speckle removal (filters/crimmins.cpp) ====================
  // pf8bit only, in place on the bytes; Iterations <= 0 changes nothing.
  void DespeckleCrimmins(int32_t Iterations);

  // ==== Despeckling by connected components (filters/despeckle.cpp) =======
  // Black components erased with the white value; each returns how many were
  // erased. Sizes below 1 take defaults from the resolution. Despeckle takes
  // any format (others analysed on an Otsu-binarised duplicate); the rest pf1bit.
  int32_t Despeckle(int32_t WMax, int32_t HMax);
  int32_t AutoDespeckle();
  int32_t DespeckleUsingZones(int32_t WMax, int32_t HMax, int32_t MinPoints, int32_t ZoneSize);
  int32_t DespeckleSmart(int32_t MaxNoiseWidth, int32_t MaxNoiseHeight, bool RemoveInLinePoints);
  // Random black specks away from the outermost lines (the shared generator).
  void AddSpeckle(int32_t Points, int32_t Connections, bool NoStrong);
protected:
  int32_t PaintBlobRects(const TBlobList& List, int32_t First, int32_t Last, int32_t Color);
public:

  // ==== Salt-and-pepper removal (filters/salt_pepper.cpp) ==================
  // pf1bit, in place on the inner pixels; the outermost lines never change.
  void RemoveSalt();    // white pixels with four black neighbours become black
  void RemovePepper();  // black pixels with four white neighbours become white
  int32_t RemoveSaltAndPepper(int32_t MinLowConnections);  // pixels flipped

  // ==== Octree colour quantisation (filters/octree.cpp) ====================
  // The quantiser and look-up classes: filters/OctreeQuantizer.h.
  void TrueColorToPalette256(int32_t Colors);  // pf24bit -> pf8bit, Colors 1 .. 256
  int32_t CountUniqueColors() const;           // pf32bit refused; gray bins below 24 bits

  // ==== Colour spaces and the quantised HSV histogram (filters/colour_spaces.cpp)
  // No members of TDIB: the conversions and THSVqHisto are the unit
  // support/ColorSpaces.h (support/colour_spaces.cpp).

  // ==== Colour dropout (filters/colour_dropout.cpp) =========================
  // In place. RemoveForm: 1-bit receiver and master, whitening a square of
  // half a millimetre (at the master's resolution) around each master ink
  // pixel placed at (DeltaX, DeltaY). The colour members act on pf24bit
  // pixels, AddColor and DropColoredInk also on pf8bit palettes; other
  // formats stay as they are. Hue, saturation and lightness run 0 .. 1.
  void RemoveForm(const TDIB& Master, int32_t DeltaX, int32_t DeltaY);
  void AddColor(RGBQUAD C);  // each component capped at 255
  void DropColors(double HueStart, double HueEnd, double SatStart, double SatEnd, double LumStart, double LumEnd,
                  double NewHue, double NewSat, double NewLum);
  void DropColoredInkChannel(bool r, bool G, bool B, uint8_t T);  // ink -> local background gray
  RGBQUAD DropColoredInk();  // gray max(red, blue); returns zeros

  // ==== Polynomial smoothing filter (filters/poly_filter.cpp) ==============
  // In place, any depth: each pixel becomes the least-squares polynomial of
  // degree Exponent through the pixel values of a window of W samples along
  // its row, evaluated at the window's centre sample (W div 2 + 1), rounded
  // and clamped to 0..255; then the same down the columns with H samples.
  // Edge pixels are repeated. A degree at least the window's length leaves
  // that pass's pixels as they are. W or H below 1 or a negative degree
  // raise ERangeError; an image without pixels raises EIntOverflow.
  void PolyFilter(int32_t W, int32_t H, int32_t Exponent);

  // ==== Flat fielding and non-linear unsharp masking (filters/flat_field.cpp)
  // In place. WhiteBack null: a white reference estimated from the image (so
  // only 8-bit images pass the layout check); BlackBack null: no dark frame.
  // A negative Normalizer asks for one from the references. The references
  // must match the image's format, row bytes and height.
  void FlatFielding(const TDIB* WhiteBack, const TDIB* BlackBack, int32_t Normalizer);
  // pf8bit; A and B are the levels the stretch maps to 0 and 255 (A = B
  // raises the floating-point division error before any change).
  void UnsharpMaskingNonLinear(int32_t A, int32_t B);

  // ==== Resolution multiplication and scaled copies (filters/scaled_copies.cpp)
  // Raw pixel values averaged (palette indices and packed 24-bit words too).
  // Doubles width and height in place; pixel (2i, 2j) keeps pixel (i, j).
  // The factor is always 2; the stored resolution is kept.
  void MultiplyResolution(int32_t Multiplier);
  // SourceRect (inclusive, inside the image, else "Invalid rect !") drawn
  // into Target, scaled to fit by one factor and centred on white; values
  // are written unconverted.
  void ScaleAndCenterTo(const TRect& SourceRect, TDIB& Target) const;

  // ==== JPEG artefact removal (filters/jpeg_artefacts.cpp) =================
  // In place along the 8 x 8 block grid, pf8bit and pf24bit; other formats
  // unchanged. Fewer than 8 columns (rows) raise EIntOverflow.
  void RemoveJPEGArtifacts();

  // ==== Watermarking (filters/watermark.cpp) ===============================
  void Watermark(const TDIB& Mark, const TDIB* Mask, int32_t X, int32_t Y, double Opacity);

  // ==== Haar wavelet transform and the experimental filter (filters/haar.cpp)
  void HaarWavelet(int32_t FinalLevel);
  void HaarWaveletInverse(int32_t Level);
  void MyFilter();

  // ==== Watershed segmentation (filters/watershed.cpp) =====================
  void Watershed();

  // ==== Punch-hole removal (filters/punch_holes.cpp) =======================
  // Sides: 1 left, 2 top, 4 right, 8 bottom. Any format (strips analysed
  // binarised by Otsu); holes painted with GetBackGroundColor. Both return
  // the style bits whose hole pattern was found and painted.
  int32_t RemovePunchHoles(int32_t Sides, int32_t Style, double MaxBorderDistance, double MinDiameter,
                           double MaxDiameter, double MaxNoisePercent);
  int32_t RemovePunchHolesOld(int32_t Sides, int32_t Style, double MaxBorderDistance, double Diameter);
protected:
  // Percent of the square's outer disc that is black inside and white in the ring (pf1bit).
  double HoleMatchPercentage(const TRect& R) const;
public:

  // ==== Ghost removal (filters/ghosts.cpp) =================================
  // This pf1bit image is cleaned with the help of Original, the pf8bit gray
  // image of the same size it was thresholded from.
  // Repaints 4-connected regions whose outline has a weak mean Sobel
  // magnitude in Original; Threshold < 0 takes Otsu's level of the magnitudes.
  void RemoveGhost(const TDIB& Original, int32_t Threshold, bool BlackGhost, bool WhiteGhost, bool Whighted);
  // Pixels take the value of their most similar gray neighbour; pixels changed.
  int32_t RemoveGhostPixels(const TDIB& Original, int32_t Threshold);
  // Regions of similar gray (2500 pixels at most) that stand out from their
  // surroundings are painted in one colour.
  void RemoveGhost2(const TDIB& Original, int32_t Threshold);

  // ==== Codeline location (layout/codeline.cpp) ============================
  // Bands are (ROI.Left, top, ROI.Right, top + height); ROI itself when no
  // window holds ink. FindCodeline2 writes its row profile only when given
  // a file name (one value per line).
  TRect FindCodeline(TRect ROI, int32_t CharHeight, bool Thresholded) const;
  TRect FindCodeline2(TRect ROI, int32_t CharHeight, bool Thresholded, const std::string& HistFileName = "") const;
  void FindCodelines(TRect ROI, int32_t CharHeight, int32_t MinInterline, int32_t Rows, bool Thresholded,
                     TBlobList& Lines) const;  // appends
  TRect FindCodelineEx(TRect ROI, int32_t CodelineHeight, int32_t CodelineWidth, bool Thresholded) const;

  // ==== Template matching and dominant colour (layout/template_matching.cpp)
  std::string GetDominantPrimaryColor(int32_t T) const;  // "RED" ... "YELLOW" or "NONE"
  int32_t GetDominantRGBColor() const;                   // mean colour, red in the low byte
  // Top-left window position; Roi is the range of positions tried.
  TPoint FindTargetByPixelMatch(const TDIB& Target, TRect Roi, int32_t MinSimilarityPercent,
                                double& SimilarityPercentage) const;
  TPoint FindTargetByCorrelation(const TDIB& Target, TRect Roi, int32_t MinSimilarityPercent,
                                 double& SimilarityPercentage) const;
  // 1-bit: the placement of a smaller target, or the shift of a same-size
  // one; clears the padding bits of Target's rows.
  TPoint FindOffsetXor(TDIB& Target, int32_t XRange, int32_t YRange) const;
  Extended CalcGeometricMoment(int32_t P, int32_t q) const;

  // ==== Image comparison and correlation (layout/comparison.cpp) ===========
  int32_t Distance(const TDIB& ATargetDIB) const;
  double Correlation(const TDIB& ATargetDIB) const;
  double CorrelationAt(const TDIB& ATargetDIB, int32_t XT, int32_t YT) const;  // window inside ATargetDIB
  double CorrelationWithMask(const TDIB& ATargetDIB, const TDIB& AMask) const;
  std::unique_ptr<TDIB> Darkize() const;

  // ==== Reduced and derived images (layout/derived_images.cpp) =============
  // 1-bit blocks holding any ink become one black pixel.
  std::unique_ptr<TDIB> GetScaledBlackDIB(int32_t ScaleFactor) const;
  std::unique_ptr<TDIB> GetQuarterResolutionBlackDIB() const;
  std::unique_ptr<TDIB> GetSmallBlackDIB() const;  // keeps the resolution
  std::unique_ptr<TDIB> Voronoi(int32_t MaxDist, int32_t Colore) const;  // Colore -1: black value
  std::unique_ptr<TDIB> GetScaleToGrayDIB(double Zoom, int32_t GrayLevels) const;  // nullptr when it fails

  // ==== Orientation and inversion detection (layout/orientation.cpp) =======
  // Orientations are 0, 90, 180 or 270: the clockwise turn of the content
  // from upright. The detectors read the image (or a binarised, deskewed
  // copy) and change nothing; the Auto forms correct what they find.
  bool DetectInversion() const;  // more than half of the pixels black
  bool AutoInvert();
  int32_t DetectOrientation(bool AlreadyDeskewd) const;
  int32_t AutoOrient();
  int32_t DetectOrientationHandwritten(bool AlreadyDeskewd) const;
  int32_t DetectOrientationOld(int32_t TPL, int32_t TUD) const;
  // The run of raw pixel values equal to pixel (X, Y), walking by the
  // increment along the row (column) to the image's edge; X and Y inside
  // the image and a non-zero increment, else ERangeError.
  int32_t CountHSimilarPixels(int32_t X, int32_t Y, int32_t XIncrement) const;
  int32_t CountVSimilarPixels(int32_t X, int32_t Y, int32_t YIncrement) const;

  // ==== Slant estimation and correction (layout/slant.cpp) =================
  // Shear and CorrectLocalSlant work on 1-bit images; EvaluateSlant and the
  // edge counters convert a sub-image to 1 bit. Angles in degrees.
  void Shear();
  void CorrectLocalSlant(int32_t MaxIterations);
  double EvaluateSlant(TRect Area, int32_t MaxIterations) const;
  void ChainCodesCount(int32_t& Rot0, int32_t& Rot45, int32_t& Rot90, int32_t& Rot135) const;
  int32_t CountEdgePixels(TRect Area) const;
  double CountEdgePixelsPercentage(TRect Area) const;

  // ==== Form-box grid hypothesis (layout/form_grid.cpp) ====================
  // A new image (the caller's) holding the cleaned contents of the Righe x
  // Colonne boxes found, on white; an unchanged copy when none is found.
  // Found boxes are appended to CaselleTrovate row by row when it is given.
  std::unique_ptr<TDIB> IpotizzaCaselle(int32_t LarghezzaMin, int32_t LarghezzaMax, int32_t AltezzaMin,
                                        int32_t AltezzaMax, int32_t DeltaXMin, int32_t DeltaXMax, int32_t DeltaYMin,
                                        int32_t DeltaYMax, int32_t Colonne, int32_t Righe,
                                        TBlobList* CaselleTrovate, int32_t SubPixelsPerPixel) const;

  // ==== Run-length smearing (layout/smearing.cpp) ==========================
  // The row workers and Smear return a new image the caller owns; Smear
  // returns nullptr for 15-, 16- and 32-bit images. Smear1BitVert smears the
  // image itself. The workers do not check the pixel format.
  std::unique_ptr<TDIB> Smear(int32_t SmearDist);
  std::unique_ptr<TDIB> Smear1BitHorz(int32_t SmearDist);
  void Smear1BitVert(int32_t SmearDist);
  std::unique_ptr<TDIB> Smear4Bit(int32_t SmearDist);
  std::unique_ptr<TDIB> Smear8Bit(int32_t SmearDist);  // bytes <= 128 dark, filled with 0
  std::unique_ptr<TDIB> Smear24Bit(int32_t SmearDist);

  // ==== Text and image regions (layout/text_regions.cpp) ===================
  // Rectangles are inclusive. FindBoundBox shrinks TheRect (clipped to the
  // image by the platform's half-open intersection) to its ink, skipping
  // rows of at most MaxNoiseH black pixels and runs of at most MaxNoiseV
  // inked rows (columns: the two limits swap); (0, 0, 0, 0) without ink.
  TRect FindBoundBox(TRect TheRect, int32_t MaxNoiseH, int32_t MaxNoiseV) const;
  // Exactly two peaks among the gap lengths between inked columns, and a
  // black share strictly between 15 and 70 percent.
  bool IsTextLine(TRect TheRect) const;
  // 1-bit pages. Both lists are cleared, then filled with merged rectangles
  // sorted by centre; Report (when assigned) receives, as its sender, the
  // index of every blob the first pass examines.
  void FindImageAndTextRects(TBlobList& TextRects, TBlobList& ImageRects, const TNotifyEvent& Report) const;
  // 1-bit pages, else "This operation requires 1 bit per pixel bitmap !".
  // Ruling lines are removed from a copy; the ink blocks of its eighth-size
  // image are appended to TextRects (in the copy's pixels), and a block
  // holding too few characters, or too many taller than MaxCharHeight points,
  // moves to ImageRects. MinCharHeight is not used. Returns the number of
  // text rectangles.
  int32_t FindImageAndTextRectsOld(int32_t MinCharHeight, int32_t MaxCharHeight, TBlobList& ImageRects,
                                   TBlobList& TextRects) const;
  // No dithered areas are looked for: ListaAree stays as it is; returns 0.
  int32_t FindDitheredRects(int32_t MinHSize, int32_t MinVSize, TBlobList& ListaAree) const;
protected:
  // The text-line pitch of a row profile, 0 when no pitch fits.
  static int32_t FindLinePitch(const int32_t* Hist, int32_t HistSize, int32_t MinPitch, int32_t MaxPitch);
  // The class (TRegionClass) of blob Index of level Level from the blobs of
  // the finer levels beneath it.
  static int32_t ClassifyRegion(TRegionPyramid& Pyramid, int32_t Index, int32_t Level);
public:

  // ==== XY-cut layout tree (layout/xy_cut.cpp) =============================
  // The typical character height in pixels of the blobs lying inside
  // TheRect: the most frequent size in points from 6 to 72 (averaged with
  // the size it overtook last), 10 points when no blob qualifies. TheBlobs
  // nullptr: the image's own components of at least 3 pixels.
  int32_t CalcAverageCharSize(TRect TheRect, const TBlobList* TheBlobs) const;
  // Cuts a copy of the page (made 1-bit, deskewed unless
  // DeskewAlreadyExecuted) at white bands and ruling lines into paragraphs
  // and columns: ParagraphsAndColumns is cleared and receives the leaves in
  // reading order. HLines and VLines (optional) receive every line found;
  // DeleteLines erases the lines kept as cut candidates from the image
  // itself. The gaps are given in character heights.
  void XYCut(TBlobList& ParagraphsAndColumns, TBlobList* HLines, TBlobList* VLines, bool DeskewAlreadyExecuted,
             bool DeleteLines, double MinInterColumnsCharactersGap, double MinInterParagraphCharactersGap);

  // ==== Text lines (layout/text_lines.cpp) =================================
  // Both append plain rectangles to Lines; meant for 1-bit pages. Sizes in
  // points are turned into pixels with the vertical resolution.
  // The lines of the paragraph Area from the characters inside it
  // (Characters nullptr: the image's own components of at least 5 pixels);
  // AltezzaMediaCaratteriInPixel below 1 is computed, AltezzaMaxCaratteri is
  // the largest character height in points.
  void SplitParagraphInLines(TRect Area, const TBlobList* Characters, TBlobList& Lines,
                             int32_t AltezzaMediaCaratteriInPixel, int32_t AltezzaMaxCaratteri) const;
  // The page's text lines from overlapping vertical strips MinGap pixels wide
  // (0 or less: a sixth of an inch): pieces of MinCharSize..MaxCharSize
  // points join the first line they match. Every item of Lines, old ones
  // too, is then tightened around its ink.
  void FindTextLines(TBlobList& Lines, int32_t MinGap, int32_t MinCharSize, int32_t MaxCharSize) const;

  // ==== Polynomial warping and affine resampling (layout/warping.cpp) ======
  // Backward mapping: every result pixel (x, y) takes the source value at
  // (sx, sy); positions the interpolation cannot use get NewBackground (a raw
  // pixel value). Warp, Affine and Quadratic return a new image of the
  // receiver's size and format; the receiver is not changed.
  // Warp fits the first ncoeffs (1..6) of the terms 1, x, y, xx, xy, yy to
  // npoints control points (x, y, u, v each) by least squares.
  std::unique_ptr<TDIB> Warp(const double* Points, int32_t npoints, int32_t ncoeffs, TInterpolation Interpolation,
                             int32_t NewBackground) const;
  // sx = x0 + X1 x + X2 y, sy = y0 + Y1 x + Y2 y.
  std::unique_ptr<TDIB> Affine(double x0, double X1, double X2, double y0, double Y1, double Y2,
                               TInterpolation Interpolation, int32_t NewBackground) const;
  // Six coefficients each of 1, X, Y, XX, XY, YY with X = x - 1, Y = y - 1;
  // ipNearest only.
  std::unique_ptr<TDIB> Quadratic(const double* xa, const double* ya, TInterpolation Interpolation,
                                  int32_t NewBackground) const;
  // In place, nearest neighbour, about pixel (XC, YC); a positive angle turns
  // the picture counter-clockwise on the screen.
  void RotateAffine(double Angle, int32_t XC, int32_t YC, int32_t NewBackground);

  // ==== Book-binding detection (layout/book_binding.cpp) ===================
  // TopX and BottomX: the columns where the binding crosses the top and the
  // bottom row of Area (inclusive, inside the image, else "Invalid rect !").
  // Paths are indexed by column and hold at least Area.Right + 1 entries
  // (else ERangeError); the path walks need a 1-bit receiver. The line
  // finders need a 24-bit receiver and leave TopX and BottomX as they are
  // when no line qualifies; the others start from Area's middle column.
  void GetBlackBorderPathTop(TRect Area, int32_t MaxNoise, std::vector<int32_t>& Path) const;
  void GetBlackBorderPathBottom(TRect Area, int32_t MaxNoise, std::vector<int32_t>& Path) const;
  void FindBindingByValleys(TRect Area, int32_t MaxNoiseSize, int32_t& TopX, int32_t& BottomX) const;
  void FindBindingByLineOld(TRect Area, int32_t& TopX, int32_t& BottomX) const;
  void FindBindingByLine(TRect Area, int32_t MaxNoise, int32_t& TopX, int32_t& BottomX) const;  // MaxNoise unused
  void FindBindingByText(TRect Area, int32_t& TopX, int32_t& BottomX) const;

  // ==== Page-edge detection (layout/page_edges.cpp) ========================
  // The best pair of page edges of the receiver (unchanged), written into the
  // caller's lines; the image borders when no pair qualifies. MaxSkew: the
  // accepted tilt in degrees; MinVotes: the starting vote threshold, lowered
  // by a tenth per attempt for a side that found nothing, MaxTries attempts.
  void FindLeftRightEdges(TEdgeLine& LeftEdge, TEdgeLine& RightEdge, int32_t MaxSkew, int32_t MinVotes,
                          int32_t MaxTries) const;
  void FindTopBottomEdges(TEdgeLine& TopEdge, TEdgeLine& BottomEdge, int32_t MaxSkew, int32_t MinVotes,
                          int32_t MaxTries) const;


  // ==== Perspective correction and photo-to-document conversion (layout/perspective.cpp)
  // Corners: P1 top-left, P2 top-right, P3 bottom-right, P4 bottom-left, in
  // the receiver's pixels. The quadrilateral is warped onto its bounding
  // rectangle, which becomes the receiver.
  void CorrectPerspectiveAndCrop(TPoint BestP1, TPoint BestP2, TPoint BestP3, TPoint BestP4);
  // The page (or with Booklet the two pages side by side) found on a 1/8
  // copy, corrected, scaled to ExpectedWidth with the page's aspect ratio
  // (ExpectedHeight is not used) and given the resolutions in dpi. Unchanged
  // when the side edges do not cross the first and last rows.
  void ConvertPhotoToDocument(int32_t ExpectedWidth, int32_t ExpectedHeight, int32_t ExpectedHorzResolution,
                              int32_t ExpectedVertResolution, bool Booklet);
  // The page corners found with all four edges together on a copy reduced by
  // WorkingReductionFactor; the receiver's corners when nothing qualifies.
  void FindPageByEdges(TPoint& BestP1, TPoint& BestP2, TPoint& BestP3, TPoint& BestP4, int32_t MaxSkew,
                       int32_t WorkingReductionFactor) const;
  void CropPageByEdges(int32_t MaxSkew, int32_t WorkingReductionFactor);

  // ==== Line finding and removal (layout/line_finding.cpp, layout/line_removal.cpp,
  //      layout/line_cleaning.cpp)
  // Line pixels: the black value (1-bit); raw values MinColor..MaxColor (the
  // gray finders, 4- and 8-bit, which refuse other depths with the 4-bit
  // message). Results are appended to the caller's list, which is never
  // cleared; every finder returns the list's count.
  // The run finders report each run of a row (column) as a one-pixel-thin
  // rectangle. A run bridges background pixels one at a time: up to
  // MaxBreaks of them, and from 64 pixels of extent on one per 64 pixels when
  // that is more; the black pixel right after the last break stepped over
  // still belongs to the run, and the scan resumes two pixels after its end.
  int32_t FindHLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee) const;
  int32_t FindVLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee) const;
  int32_t FindGrayHLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee, int32_t MinColor,
                         int32_t MaxColor) const;
  // The unique finders merge each run into the first item of the list it
  // touches (items already there included; a grown item is not merged again)
  // or append it, then delete every item of the list whose length over
  // thickness is below MinRatio. The gray one takes levels 0..128, no ratio.
  int32_t FindUniqueHLines(int32_t MinLen, int32_t MaxBreaks, double MinRatio, TBlobList& ListaLinee) const;
  int32_t FindUniqueVLines(int32_t MinLen, int32_t MaxBreaks, double MinRatio, TBlobList& ListaLinee) const;
  int32_t FindUniqueGrayHLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee) const;
  // 1-bit. The Old removers fill each unique line's whole rectangle with
  // white; RemoveLines finds both kinds on the untouched image first. All
  // return the number of lines erased.
  int32_t RemoveHLinesOld(int32_t MinLen, int32_t MaxBreaks, double MinRatio, bool CleanBorder, bool ReconnectChars);
  int32_t RemoveVLinesOld(int32_t MinLen, int32_t MaxBreaks, double MinRatio, bool CleanBorder, bool ReconnectChars);
  int32_t RemoveLines(int32_t MinHLen, int32_t MaxHBreaks, double MinHRatio, int32_t MinVLen, int32_t MaxVBreaks,
                      double MinVRatio, bool CleanBorder, bool ReconnectChars);
  // The line detector's lines erased run by run, so strokes touching a line
  // inside its rectangle keep their pixels. RemoveHLines: 1-bit; MinRatio is
  // not used. RemoveVLines: any depth (detected on a binarised copy, erased
  // with the background colour).
  int32_t RemoveHLines(int32_t MinLen, int32_t MaxBreaks, double MinRatio, bool CleanBorder, bool ReconnectChars);
  int32_t RemoveVLines(int32_t MinLen, int32_t MaxBreaks, double MinRatio, bool CleanBorder, bool ReconnectChars);
protected:
  // Repairs after an erased line (layout/line_cleaning.cpp). Fringe
  // cleaners: a black pixel beside the line whose outer neighbour is not
  // black becomes white, for every position of the range. Reconnectors:
  // where a stroke is black two pixels deep on both sides of the line's
  // rectangle, the line's pixels there become black; nothing when the line
  // lies less than two pixels from the image's edge. Positions outside the
  // image are skipped.
  void CleanBelowHLine(int32_t X1, int32_t Y, int32_t X2);
  void CleanAboveHLine(int32_t X1, int32_t Y, int32_t X2);
  void CleanRightOfVLine(int32_t X, int32_t Y1, int32_t Y2);
  void CleanLeftOfVLine(int32_t X, int32_t Y1, int32_t Y2);
  void ReconnectAcrossHLine(const TRect& R);
  void ReconnectAcrossVLine(const TRect& R);
  // White fill of R, fringe cleaning on both sides (CleanBorder) and the
  // reconnection (ReconnectChars).
  void EraseHLineRect(const TRect& R, bool CleanBorder, bool ReconnectChars);
  void EraseVLineRect(const TRect& R, bool CleanBorder, bool ReconnectChars);
public:

  // ==== Form rectangles and marked areas (layout/form_rects.cpp, layout/marked_areas.cpp)
  // Boxes are TRectBoxList items of four line rectangles; the end squares
  // and RectsTouchHorz are in layout/LineEnds.h. 1-bit images (the line
  // finders' message for others).
  // FindRects: closed boxes whose corners match by end squares, found top
  // side first in the order of the horizontal lines; a line used by one box
  // serves no other.
  int32_t FindRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                    TRectBoxList& RectBoxList) const;
  // Erases the boxes FindRects finds; the fringes are always cleaned.
  void RemoveRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks, bool ReconnectChars);
  // Every rectangle two crossing horizontal and two crossing vertical lines
  // enclose, sides trimmed to it, once per Area (boxes already in the list
  // count); the unique lines are appended to HorzLines and VertLines.
  int32_t FindFormRectsAndLines(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                TRectBoxList& RectBoxList, TBlobList& HorzLines, TBlobList& VertLines) const;
  // 24-bit. Pixels within Tolerance of StartColor in each channel become
  // EndColor; Rect is clipped to the image.
  void ChangeColorInRects(const TRect& Rect, RGBQUAD StartColor, int32_t Tolerance, RGBQUAD EndColor);
  // 24-bit. The 4-connected areas of the highlight colour, merged where
  // their rectangles overlap (items already in the list too).
  void FindHighLightedRects(RGBQUAD HighLightColor, int32_t Tolerance, TBlobList& RectBoxList) const;
  // 1-bit. Areas of light print on black, found on a grid of tenth-inch
  // cells, at least MinW x MinH pixels. Below 10 dpi raises EDivByZero, a
  // page smaller than one cell EIntOverflow.
  void FindInvertedTextRects(int32_t MinW, int32_t MinH, TBlobList& RectBoxList) const;
protected:
  // Sides filled white in the order Top, Bottom, Left, Right, each with its
  // fringes cleaned; then, with ReconnectChars, the strokes reconnected
  // across Top, Bottom, Left and Right.
  void EraseRectBox(const TRectBoxItem& Box, bool ReconnectChars);
public:

  // ==== Segment-based line detector (layout/line_detector.cpp) ============
  // The detector is a class of its own: TLineDetector (layout/LineDetector.h).

  // ==== Comb-box removal (layout/comb_boxes.cpp) ===========================
  // Erases, in place, the character boxes of a one-row field: the two ruling
  // lines and the separators, keeping strokes that cross them. Caselle < 1:
  // the number of boxes is estimated; thicknesses < 1 are estimated from the
  // most frequent black runs. Each box's rectangle is appended to
  // FoundCharBoxes when given. Raises "No boxes found !" before any change
  // when no box is found.
  void RemoveCharBoxesNew(int32_t Caselle, int32_t HorzLinesThickness, int32_t VertLineThickness,
                          TBlobList* FoundCharBoxes);

  // ==== Character cells and separators (layout/char_cells.cpp) =============
  // One-character cells of form fields, 1-bit images (the line finders'
  // message for others). RectCenterX, RectIsWide and the cell boundary test
  // are in layout/CharCells.h. The finders append to the caller's lists; a
  // separator's Tag is the index of its box or line in the list given.
  // FindCharRects: the boxes of FindRects and the vertical lines standing
  // between their top and bottom sides. FindCharSeparators: baselines and
  // the vertical lines whose foot meets one. FindDiscCharSeparators: dashed
  // baselines joined (gaps up to MaxDist, 0: half a dash), and the ticks
  // ending less than MaxDist rows (0: a third of the tick) above one.
  int32_t FindCharRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                        TRectBoxList& RectBoxList, TBlobList& SeparatorsList) const;
  int32_t FindCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                             TBlobList& HorzLines, TBlobList& SeparatorsList) const;
  int32_t FindDiscCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                 TBlobList& HorzLines, TBlobList& SeparatorsList, int32_t MaxDist) const;
  // The removers erase what the finders find. With NumeOfChar > 0 only the
  // separators at a boundary of NumeOfChar even cells go, so a character's
  // own vertical stroke inside a cell stays; with NumeOfChar <= 0 all go.
  // RemoveCharSeparators erases every baseline; RemoveDistCharSeparators
  // only a baseline of which a tick was erased.
  void RemoveCharRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks, int32_t NumeOfChar,
                       bool ReconnectChars);
  void RemoveCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                            int32_t NumeOfChar);
  void RemoveDistCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                int32_t NumeOfChar, int32_t MaxDist);
  // Rows of separate boxes: every connected component higher than MinVLen
  // is divided into cells at least MinHLen wide, and each cell's frame is
  // erased around its character, whose rectangle is appended to
  // SegmentedCharRects when given. LowQuality thickens a copy before the
  // search. 1-bit images only.
  void RemoveDistCharRects(int32_t MinHLen, int32_t MinVLen, bool LowQuality, TBlobList* SegmentedCharRects);
protected:
  // Whether R shows strong vertical strokes at the inner boundaries of Cells
  // even cells. True for one cell; False for none or for cells narrower
  // than a pixel.
  bool HasCellSeparators(const TRect& R, int32_t Cells, double Ratio) const;
protected:
  // ---- Fields of the block ----------------------------------------------
  using TGetPixelValue = uint32_t (TDIB::*)(int32_t, int32_t) const;
  using TSetPixelValue = void (TDIB::*)(int32_t, int32_t, uint32_t);

  std::vector<uint8_t*> FLinesBits;
  HGLOBAL FHandle = 0;
  uint8_t* FPointer = nullptr;
  bool FFreeMemory = true;
  uint32_t FMemorySize = 0;
  TPixelFormat FPixelFormat = pf8bit;
  int32_t FLockCount = 0;
  BITMAPINFOHEADER* FInfoHeader = nullptr;
  RGBQUAD* FPalette = nullptr;
  uint8_t* FBits = nullptr;
  int32_t FColors = 0;
  int32_t FColorsUsed = 0;
  uint32_t FBytesPerLine = 0;
  uint32_t FUsedBytesPerLine = 0;
  TSetPixelValue FSetPixelValue = nullptr;
  TGetPixelValue FGetPixelValue = nullptr;
  HDC FDCHandle = 0;
  void* FDCBits = nullptr;
  HBITMAP FDCBitmap = 0;
  HGDIOBJ FDCOldBitmap = 0;
  size_t FDCBytes = 0;  // pixel bytes of the section, as copied by GetDC

  void BindPixelAccess(int32_t bitCount);
  // Bytes from FPointer to the end of the memory the image lies in: its
  // block, the block holding a viewed bitmap, or unknown (UINT64_MAX).
  uint64_t BytesAvailable() const;
  // Raises unless the parsed header's palette and rows fit in `available`
  // bytes; a refused image keeps no header, like one whose header was refused.
  void CheckLayoutFits(uint64_t available);
};

}  // namespace newvcl32
