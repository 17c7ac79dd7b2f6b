// Blob items and the owning blob list.
//
//   TBlobItem          rectangle, tag, pixel count, centroid and pixels of one object
//   RectsTouchVert     two items in the same or adjacent rows
//   TBlobList          owning list: adding, deleting, sorting, searching, text dump
//                      (blob_list.cpp); merging and filtering (blob_merge.cpp);
//                      covered boxes (analysis/blob_clusters.cpp)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/PointLists.h"
#include "container/RectUtils.h"

namespace newvcl32 {

// ---- TBlobItem -------------------------------------------------------------

// The fields are not kept consistent with each other: only UpdateInfo and
// Merge derive Rect, Wheight and the centroid from Points, and items made
// from rectangles alone have no points.
class TBlobItem {
public:
  TBlobItem() = default;
  TBlobItem(const TBlobItem&) = delete;
  TBlobItem& operator=(const TBlobItem&) = delete;
  virtual ~TBlobItem() = default;

  TRect Rect;  // inclusive bounding box
  int32_t Tag = 0;
  int32_t Wheight = 0;  // pixel count
  int32_t XCentroid = 0;
  int32_t YCentroid = 0;
  TPointElementsList Points;

  // From an item: copies Rect, Tag, Wheight and the centroid and appends
  // Source's points after the ones already here. Assigning an item to
  // itself changes nothing.
  virtual void Assign(const TBlobItem* Source);
  // From a TPointElementsList: the points become a copy of Source's, then
  // UpdateInfo (Tag kept). From any other element list, or nullptr, nothing.
  virtual void Assign(const TElementsList* Source);
  void Assign(std::nullptr_t) {}

  // Moves Rect (wrapping silently), the points and the centroid (both
  // overflow-checked); Wheight stays.
  void Offset(int32_t dx, int32_t dy);
  // Unites Source into this item: union rectangle, summed Wheight, Source's
  // points appended, centroid from the points (checked 32-bit sums, halves
  // to even) or, without points, the centre of the rectangle.
  void Merge(const TBlobItem& Source);
  // Rect, Wheight and the centroid from Points (64-bit sums, halves to even).
  // Raises "No points in the blob point list!" on an empty list.
  void UpdateInfo();
};

// A's Rect grown by one row above and below shares a pixel with B's Rect.
bool RectsTouchVert(const TBlobItem& A, const TBlobItem& B);

// ---- TBlobList -------------------------------------------------------------

// The list owns its items: Delete, Clear and the destructor free them.
// GetItem and Delete raise EListError "List index out of bounds (%d)".
class TBlobList {
public:
  TBlobList() = default;
  TBlobList(const TBlobList&) = delete;
  TBlobList& operator=(const TBlobList&) = delete;
  virtual ~TBlobList() = default;

  int32_t Count() const { return int32_t(FItems.size()); }
  TBlobItem* GetItem(int32_t AIndex) const;
  TBlobItem* Item(int32_t AIndex) const { return GetItem(AIndex); }
  TBlobItem* Items(int32_t AIndex) const { return GetItem(AIndex); }

  void Clear();
  void Add(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // XStart and YStart are accepted and not stored. Returns the new index.
  int32_t AddRect(const TRect& ARect, int32_t Wheight, int32_t XCentroid, int32_t YCentroid, int32_t XStart,
                  int32_t YStart);
  // Takes over Item; returns its index.
  int32_t AddBlob(std::unique_ptr<TBlobItem> Item);
  // LocalCopy True: appends a new item filled by Assign(Item), the caller
  // keeps Item. LocalCopy False: the list takes over Item, which must come
  // from new and must not be nullptr. Returns the index.
  int32_t AddBlob(TBlobItem* Item, bool LocalCopy);
  void AddRectWithTag(const TRect& ARect, int32_t ATag);
  void Delete(int32_t Index);

  // Quicksort on the key, not stable: equal keys end in no defined order.
  void SortByX();         // Rect.Left ascending
  void SortByXDesc();     // Rect.Right descending
  void SortByY();         // Rect.Top ascending
  void SortByXY();        // Left, then Top
  void SortByYX();        // Top, then Left
  void SortByTag();       // Tag ascending
  void SortByCentroid();  // YCentroid, then XCentroid
  // Rows from the top (items whose row ranges overlap share a row), within
  // a row by Left, Right, Top, Bottom; by adjacent exchanges.
  void SortByReadingOrder();
  // Rows from the top, within a row from the right.
  void SortByReadingOrderRightToLeft();

  // First item whose Rect holds ARect shrunk by 2 on every side, -1 if none;
  // PixelTolerance is not used.
  int32_t Enclosed(const TRect& ARect, int32_t PixelTolerance) const;
  // First item sharing a pixel with ARect, -1 if none.
  int32_t Overlapped(const TRect& ARect) const;
  // Item whose rectangle centre is nearest to P (lowest index on ties), -1
  // for an empty list.
  int32_t FindNearestToPoint(const TPoint& P) const;
  // Every centroid := centre of the item's rectangle.
  void CalcPseudoCentroid();
  // One CRLF line per item: Left,Top,Right,Bottom - Tag.
  void SaveAsTxt(const std::string& FileName) const;

  // ---- Merging and filtering (blob_merge.cpp) ----
  void MergeOverlapped(double MinPercentage);
  void MergeEnclosed();
  void MergeIdentical();
  void MergeSameVertical(int32_t MaxDist);
  void MergeSameHorizontal(int32_t MaxDist);
  void MergeSameHorizontalMaxH(int32_t MaxDist, int32_t MaxH);
  int32_t Resize3SidesTouching(int32_t HTollerance, int32_t VTollerance);
  void RemoveByRectEnclosed(const TRect& ARect);
  void RemoveByRectExcluded(const TRect& ARect);
  void RemoveByMaxSize(int32_t MaxW, int32_t MaxH);
  void RemoveByWheightPercent(double MinToBeRemoved, double MaxToBeRemoved);

  // ---- Covered boxes (analysis/blob_clusters.cpp) ----
  // Deletes, from the last index down, every item whose box the other
  // remaining items cover (99 percent of its pixels); the list order decides.
  void RemoveBigRectsBuiltBySmallRects();

private:
  // Three-way comparison: < 0 when A comes first, > 0 when B does.
  using TCompare = int (*)(const TBlobItem& A, const TBlobItem& B);
  void QuickSort(TCompare Compare);
  TBlobItem& At(int32_t Index) const { return *FItems[size_t(Index)]; }

  std::vector<std::unique_ptr<TBlobItem>> FItems;
};

}  // namespace newvcl32
