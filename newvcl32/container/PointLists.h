// Point, rectangle and element lists.
//
//   TPointItem, PPointItem        a point with its examined mark
//   TRectBoxItem, PRectBoxItem    the four sides of a form box and their bounds
//   TPointList                    owning list of separately held points
//   TRectBoxList                  owning list of form boxes
//   TElementsList                 growable array of fixed-size elements
//   TPointElementsList            TElementsList of TPointItem
//
// Index errors: TPointList raises EListError "List index out of bounds (%d)",
// TElementsList and TPointElementsList raise "Index out of bounds!",
// TRectBoxList raises "Indice non valido per RectBox".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "container/ImageTypes.h"

namespace newvcl32 {

struct TPointItem {
  int32_t X = 0;
  int32_t Y = 0;
  bool E = false;  // examined: set by growth algorithms on expanded points
};
using PPointItem = TPointItem*;

struct TRectBoxItem {
  TRect Top;
  TRect Left;
  TRect Right;
  TRect Bottom;
  TRect Area;  // bounding rectangle of the four sides
};
using PRectBoxItem = TRectBoxItem*;

// ---- TPointList ------------------------------------------------------------

// Each point is held on its own, so a PPointItem from GetPoint stays valid
// until that point is deleted; Find(Item) looks for that very record.
class TPointList {
public:
  TPointList() = default;
  TPointList(const TPointList&) = delete;
  TPointList& operator=(const TPointList&) = delete;
  virtual ~TPointList() = default;

  int32_t Count() const { return int32_t(FItems.size()); }
  PPointItem Point(int32_t AIndex) const { return GetPoint(AIndex); }
  PPointItem GetPoint(int32_t AIndex) const;
  TPoint getAsTPoint(int32_t i) const;

  void Clear();
  void Add(int32_t X, int32_t Y, bool Examined);
  // Appends a copy; the caller keeps PointItem.
  void Add(const TPointItem& PointItem);
  // Position 0 .. Count.
  void Insert(int32_t Position, int32_t X, int32_t Y, bool Examined);
  int32_t Find(int32_t X, int32_t Y) const;
  int32_t Find(const TPoint& P) const { return Find(P.X, P.Y); }
  // By identity: -1 for a record that is not this list's, whatever its X, Y.
  int32_t Find(const TPointItem* Item) const;
  void Delete(int32_t AIndex);
  // Appends copies of SourceList's points (of its points at the call, when
  // SourceList is this list).
  void CopyFrom(const TPointList& SourceList);
  // Every point of OtherList is in this list (True for an empty OtherList).
  bool Contains(const TPointList& OtherList) const;
  void Reverse();

private:
  void CheckIndex(int32_t AIndex) const;
  std::vector<std::unique_ptr<TPointItem>> FItems;
};

// ---- TRectBoxList ----------------------------------------------------------

class TRectBoxList {
public:
  TRectBoxList() = default;
  TRectBoxList(const TRectBoxList&) = delete;
  TRectBoxList& operator=(const TRectBoxList&) = delete;
  virtual ~TRectBoxList() = default;

  int32_t Count() const { return int32_t(FItems.size()); }
  PRectBoxItem Point(int32_t AIndex) const { return GetRectBox(AIndex); }
  PRectBoxItem GetRectBox(int32_t AIndex) const;
  // Area becomes the bounding rectangle of the four sides.
  void Add(const TRect& Left, const TRect& Top, const TRect& Right, const TRect& Bottom);

private:
  std::vector<std::unique_ptr<TRectBoxItem>> FItems;
};

// ---- TElementsList ---------------------------------------------------------

// Elements are stored contiguously in index order. The capacity grows by
// max(8, count div 10) elements when an insertion finds the buffer full, and
// shrinks only by Pack and Clear. Byte sizes beyond 32 bits raise
// EIntOverflow.
class TElementsList {
public:
  TElementsList() = default;
  TElementsList(const TElementsList&) = delete;
  TElementsList& operator=(const TElementsList&) = delete;
  virtual ~TElementsList() = default;

  int32_t Count() const { return FElementsCount; }
  int32_t Capacity() const { return FElementsCapacity; }
  int32_t ElementSize() const { return FElementSize; }

  void Clear();
  // Takes Source's element size and elements; assigning a list to itself
  // leaves it as it is.
  void Assign(const TElementsList& Source);
  void Pack();
  // Copies ElementSize() bytes from Item to the end; returns the new count.
  int32_t Add(const void* Item);
  // Position 0 .. Count.
  void Insert(int32_t Position, const void* Item);
  void Delete(int32_t Index);

protected:
  uint8_t* ElementAt(int32_t Index) { return FElementsBuffer.data() + size_t(Index) * size_t(FElementSize); }
  const uint8_t* ElementAt(int32_t Index) const {
    return FElementsBuffer.data() + size_t(Index) * size_t(FElementSize);
  }
  void CheckIndex(int32_t Index) const;
  // Room for N more elements, the capacity growing in the steps of Add.
  void Reserve(int32_t N);

  std::vector<uint8_t> FElementsBuffer;  // FElementsCapacity elements
  int32_t FElementSize = 0;
  int32_t FElementsCapacity = 0;
  int32_t FElementsCount = 0;

private:
  void SetCapacity(int32_t NewCapacity);
  void GrowIfFull();
};

// ---- TPointElementsList ----------------------------------------------------

class TPointElementsList : public TElementsList {
public:
  TPointElementsList() { FElementSize = int32_t(sizeof(TPointItem)); }

  TPointItem Point(int32_t Index) const { return GetPoint(Index); }
  TPointItem GetPoint(int32_t Index) const;
  void SetPoint(int32_t Index, const TPointItem& Item);

  using TElementsList::Add;
  using TElementsList::Insert;
  int32_t Add(int32_t X, int32_t Y, bool Examined);
  // Appends N points, not examined, in one step; the capacity ends as N
  // calls of Add would leave it.
  void AddPoints(const TPoint* Points, int32_t N);
  void Insert(int32_t Position, int32_t X, int32_t Y, bool Examined);
  int32_t Find(int32_t X, int32_t Y) const;
  // The two lists share at least one point (False when either is empty).
  bool Contains(const TPointElementsList& OtherList) const;
};

}  // namespace newvcl32
