// Blob items and the blob list.
//
//   TBlobItem    Assign, Offset, Merge, UpdateInfo
//   RectsTouchVert
//   TBlobList    GetItem, Clear, Add, AddRect, AddBlob, AddRectWithTag, Delete
//                SortByX, SortByXDesc, SortByY, SortByXY, SortByYX, SortByTag,
//                SortByCentroid, SortByReadingOrder, SortByReadingOrderRightToLeft
//                Enclosed, Overlapped, FindNearestToPoint, CalcPseudoCentroid, SaveAsTxt
#include <utility>

#include "DIBUnit.h"
#include "platform/TextFile.h"

namespace newvcl32 {

// ---- TBlobItem -------------------------------------------------------------

void TBlobItem::Assign(const TBlobItem* Source) {
  // Assigning an item to itself has to stop here, because the loop below appends to Points and
  // would otherwise double the item's own points.
  if (Source == nullptr || Source == this) return;
  Rect = Source->Rect;
  Tag = Source->Tag;
  Wheight = Source->Wheight;
  XCentroid = Source->XCentroid;
  YCentroid = Source->YCentroid;
  const int32_t n = Source->Points.Count();
  for (int32_t i = 0; i < n; ++i) {
    TPointItem p = Source->Points.GetPoint(i);
    Points.Add(p.X, p.Y, p.E);
  }
}

// The cast yields null both for a null Source and for a list that is not a TPointElementsList, and
// the item then stays as it is. Otherwise the point list is replaced and the rectangle, weight and
// centroid are derived from it again; Tag is kept. An empty source list raises in UpdateInfo.
void TBlobItem::Assign(const TElementsList* Source) {
  const auto* points = dynamic_cast<const TPointElementsList*>(Source);
  if (points == nullptr) return;
  Points.Assign(*points);
  UpdateInfo();
}

void TBlobItem::Offset(int32_t dx, int32_t dy) {
  Rect.Left = WrapAdd32(Rect.Left, dx);
  Rect.Right = WrapAdd32(Rect.Right, dx);
  Rect.Top = WrapAdd32(Rect.Top, dy);
  Rect.Bottom = WrapAdd32(Rect.Bottom, dy);
  const int32_t n = Points.Count();
  for (int32_t i = 0; i < n; ++i) {
    TPointItem p = Points.GetPoint(i);
    p.X = CheckedAdd<int32_t>(p.X, dx);
    p.Y = CheckedAdd<int32_t>(p.Y, dy);
    // GetPoint hands out a copy, so the moved point has to be stored back.
    Points.SetPoint(i, p);
  }
  XCentroid = CheckedAdd<int32_t>(XCentroid, dx);
  YCentroid = CheckedAdd<int32_t>(YCentroid, dy);
}

// Tag stays that of this item, while rectangles, weights and points are combined. The rectangle
// has to be united first, because the centroid falls back on its centre when neither item has
// points: (0,0,9,9) merged with (20,0,29,9) gives (0,0,29,9) and the centroid (14,4).
void TBlobItem::Merge(const TBlobItem& Source) {
  RectsUnion(Rect, Source.Rect, Rect);
  Wheight = CheckedAdd<int32_t>(Wheight, Source.Wheight);
  // Counted first: merging an item into itself appends its points once.
  const int32_t added = Source.Points.Count();
  for (int32_t i = 0; i < added; ++i) {
    TPointItem p = Source.Points.GetPoint(i);
    Points.Add(p.X, p.Y, p.E);
  }
  const int32_t n = Points.Count();
  if (n > 0) {
    int32_t sumX = 0, sumY = 0;
    for (int32_t i = 0; i < n; ++i) {
      TPointItem p = Points.GetPoint(i);
      sumX = CheckedAdd<int32_t>(sumX, p.X);
      sumY = CheckedAdd<int32_t>(sumY, p.Y);
    }
    XCentroid = int32_t(Round(Extended(sumX) / n));
    YCentroid = int32_t(Round(Extended(sumY) / n));
  } else {
    XCentroid = CheckedAdd<int32_t>(Rect.Left, Rect.Right) / 2;
    YCentroid = CheckedAdd<int32_t>(Rect.Top, Rect.Bottom) / 2;
  }
}

// Derives everything but Tag from the points: (2,3), (4,3), (3,6) give the rectangle (2,3,4,6),
// the centroid (3,4) and the weight 3. The fields are written after the loop, so an exception
// raised inside it leaves them unchanged. An empty list is refused before n is used as a divisor.
void TBlobItem::UpdateInfo() {
  const int32_t n = Points.Count();
  if (n == 0) throw Exception("No points in the blob point list!");
  TRect box{2147483647, 2147483647, 0, 0};
  int64_t sumX = 0, sumY = 0;
  for (int32_t i = 0; i < n; ++i) {
    TPointItem p = Points.GetPoint(i);
    if (p.X < box.Left) box.Left = p.X;
    if (p.Y < box.Top) box.Top = p.Y;
    if (p.X > box.Right) box.Right = p.X;
    if (p.Y > box.Bottom) box.Bottom = p.Y;
    sumX = CheckedAdd<int64_t>(sumX, p.X);
    sumY = CheckedAdd<int64_t>(sumY, p.Y);
  }
  XCentroid = int32_t(Round(Extended(sumX) / n));
  YCentroid = int32_t(Round(Extended(sumY) / n));
  Rect = box;
  Wheight = n;
}

bool RectsTouchVert(const TBlobItem& A, const TBlobItem& B) {
  TRect grown = A.Rect;
  grown.Top = CheckedSub<int32_t>(grown.Top, 1);
  grown.Bottom = CheckedAdd<int32_t>(grown.Bottom, 1);
  return RectsIntersect(grown, B.Rect);
}

// ---- TBlobList: items ------------------------------------------------------

TBlobItem* TBlobList::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", AIndex));
  // The list keeps ownership. Sorting moves only the owning pointers, so the address stays valid
  // until the item is deleted, although its index may change.
  return FItems[size_t(AIndex)].get();
}

void TBlobList::Clear() {
  for (auto& item : FItems) item.reset();
  FItems.clear();
}

void TBlobList::Add(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  auto item = std::make_unique<TBlobItem>();
  item->Rect = TRect{X1, Y1, X2, Y2};
  FItems.push_back(std::move(item));
}

int32_t TBlobList::AddRect(const TRect& ARect, int32_t Wheight, int32_t XCentroid, int32_t YCentroid,
                           int32_t XStart, int32_t YStart) {
  auto item = std::make_unique<TBlobItem>();
  item->Rect = ARect;
  item->Wheight = Wheight;
  item->XCentroid = XCentroid;
  item->YCentroid = YCentroid;
  return AddBlob(std::move(item));
}

// Takes ownership and returns the new item's index, which holds until a sort or a deletion moves
// the item. Refusing null matters because the sorts and searches dereference items without a test.
int32_t TBlobList::AddBlob(std::unique_ptr<TBlobItem> Item) {
  if (!Item) throw Exception("Unassigned blob item!");
  FItems.push_back(std::move(Item));
  return Count() - 1;
}

// Without LocalCopy the list becomes the owner of Item, which must therefore come from new and
// must not be deleted by the caller. With LocalCopy the caller keeps Item and the list owns a
// duplicate.
int32_t TBlobList::AddBlob(TBlobItem* Item, bool LocalCopy) {
  if (!LocalCopy) return AddBlob(std::unique_ptr<TBlobItem>(Item));
  auto copy = std::make_unique<TBlobItem>();
  copy->Assign(Item);
  return AddBlob(std::move(copy));
}

void TBlobList::AddRectWithTag(const TRect& ARect, int32_t ATag) {
  auto item = std::make_unique<TBlobItem>();
  item->Rect = ARect;
  item->Tag = ATag;
  FItems.push_back(std::move(item));
}

void TBlobList::Delete(int32_t Index) {
  // Called only for its index check, which raises before erase could be given a bad position.
  GetItem(Index);
  FItems.erase(FItems.begin() + Index);
}

// ---- TBlobList: sorting ----------------------------------------------------

// The list's quicksort (middle pivot, Hoare partition). The scans are kept
// inside [L, R]: with a comparison that is not a strict weak ordering the
// pivot no longer stops them. With a consistent comparison the bounds are
// never reached and the order is the classic one.
void TBlobList::QuickSort(TCompare Compare) {
  struct Sorter {
    std::vector<std::unique_ptr<TBlobItem>>& a;
    TCompare cmp;
    void Run(int32_t L, int32_t R) {
      int32_t I, J;
      do {
        I = L;
        J = R;
        // The pivot is held as the item's address, not its index, so it remains the same item when
        // the swaps below move it to another slot.
        const TBlobItem* P = a[size_t((L + R) >> 1)].get();
        do {
          while (I < R && cmp(*a[size_t(I)], *P) < 0) ++I;
          while (J > L && cmp(*a[size_t(J)], *P) > 0) --J;
          if (I <= J) {
            if (I != J) std::swap(a[size_t(I)], a[size_t(J)]);
            ++I;
            --J;
          }
        } while (I <= J);
        // Recursion takes the left part and the outer loop goes on with the right one. Left edges
        // 30, 10, 20 with pivot 10 become 10, 30, 20; the left part is then a single item, and the
        // next round over the last two gives 10, 20, 30.
        if (L < J) Run(L, J);
        L = I;
      } while (I < R);
    }
  };
  // An empty list would start with R = -1 and read a pivot outside the vector.
  if (Count() > 1) Sorter{FItems, Compare}.Run(0, Count() - 1);
}

namespace {

// Compares instead of subtracting, since the difference of two distant values can overflow and
// change sign.
int Cmp(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareReadingOrder(const TRect& A, const TRect& B) {
  if (B.Bottom < A.Top || A.Bottom < B.Top) return A.Bottom < B.Top ? -1 : 1;
  if (int c = Cmp(A.Left, B.Left)) return c;
  if (int c = Cmp(A.Right, B.Right)) return c;
  if (int c = Cmp(A.Top, B.Top)) return c;
  return Cmp(A.Bottom, B.Bottom);
}

}  // namespace

void TBlobList::SortByX() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) { return Cmp(A.Rect.Left, B.Rect.Left); });
}

void TBlobList::SortByXDesc() {
  // The operands are exchanged to get descending order, and the key is the right edge, not the
  // left.
  QuickSort([](const TBlobItem& A, const TBlobItem& B) { return Cmp(B.Rect.Right, A.Rect.Right); });
}

void TBlobList::SortByY() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) { return Cmp(A.Rect.Top, B.Rect.Top); });
}

void TBlobList::SortByXY() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) {
    if (int c = Cmp(A.Rect.Left, B.Rect.Left)) return c;
    return Cmp(A.Rect.Top, B.Rect.Top);
  });
}

void TBlobList::SortByYX() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) {
    if (int c = Cmp(A.Rect.Top, B.Rect.Top)) return c;
    return Cmp(A.Rect.Left, B.Rect.Left);
  });
}

void TBlobList::SortByTag() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) { return Cmp(A.Tag, B.Tag); });
}

void TBlobList::SortByCentroid() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) {
    if (int c = Cmp(A.YCentroid, B.YCentroid)) return c;
    return Cmp(A.XCentroid, B.XCentroid);
  });
}

// Exchanges neighbours until a whole pass finds none out of order. Only a result above 0 swaps, so
// items with equal rectangles keep their relative order.
void TBlobList::SortByReadingOrder() {
  bool exchanged;
  do {
    exchanged = false;
    for (int32_t i = 0; i + 1 < Count(); ++i) {
      if (CompareReadingOrder(At(i).Rect, At(i + 1).Rect) > 0) {
        std::swap(FItems[size_t(i)], FItems[size_t(i) + 1]);
        exchanged = true;
      }
    }
  } while (exchanged);
}

// Within a row band the first test reads the left edges and the second the
// right edges, so this is no strict weak ordering: QuickSort bounds its scans.
void TBlobList::SortByReadingOrderRightToLeft() {
  QuickSort([](const TBlobItem& A, const TBlobItem& B) {
    const TRect &a = A.Rect, &b = B.Rect;
    const bool sameRow = SameRowBand(a, b);
    // With a in columns 0..50 and b in 10..40 of one row, comparing a to b gives 0, while
    // comparing b to a gives -1.
    if ((!sameRow && a.Bottom < b.Top) || (sameRow && a.Left > b.Left)) return -1;
    if ((!sameRow && a.Top > b.Bottom) || (sameRow && a.Right < b.Right)) return 1;
    return 0;
  });
}

// ---- TBlobList: searching --------------------------------------------------

int32_t TBlobList::Enclosed(const TRect& ARect, int32_t PixelTolerance) const {
  // Shrinking by 2 lets ARect stick out of an item by up to two pixels on each side: (10,10,20,20)
  // is found in (12,12,18,18). A rectangle less than five pixels wide or high is no longer well
  // formed after this and matches no item.
  const TRect shrunk{CheckedAdd<int32_t>(ARect.Left, 2), CheckedAdd<int32_t>(ARect.Top, 2),
                     CheckedSub<int32_t>(ARect.Right, 2), CheckedSub<int32_t>(ARect.Bottom, 2)};
  for (int32_t i = 0; i < Count(); ++i)
    if (RectInRect(shrunk, At(i).Rect)) return i;
  return -1;
}

int32_t TBlobList::Overlapped(const TRect& ARect) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (RectsIntersect(ARect, At(i).Rect)) return i;
  return -1;
}

// Measures to the centre of each rectangle, not to the stored centroid. Squared distances are
// enough for ranking: (0,0,9,9) has the centre (4,4), which is 9 + 16 = 25 from (7,8). The strict
// comparison keeps the lowest index on a tie, and an empty list gives -1.
int32_t TBlobList::FindNearestToPoint(const TPoint& P) const {
  int32_t best = 2147483647;
  int32_t result = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const TRect& r = At(i).Rect;
    const int32_t cx = CheckedAdd<int32_t>(r.Left, r.Right) / 2;
    const int32_t cy = CheckedAdd<int32_t>(r.Top, r.Bottom) / 2;
    const int32_t dx = CheckedSub<int32_t>(cx, P.X);
    const int32_t dy = CheckedSub<int32_t>(cy, P.Y);
    // The squares wrap past 46340; image coordinates stay far below.
    const int32_t d = CheckedAdd<int32_t>(WrapMul32(dx, dx), WrapMul32(dy, dy));
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

// Replaces the centroids with rectangle centres and ignores the points. Items added by Add or
// AddRectWithTag get no centroid there, so this gives SortByCentroid something to order them by.
void TBlobList::CalcPseudoCentroid() {
  for (auto& item : FItems) {
    item->XCentroid = CheckedAdd<int32_t>(item->Rect.Left, item->Rect.Right) / 2;
    item->YCentroid = CheckedAdd<int32_t>(item->Rect.Top, item->Rect.Bottom) / 2;
  }
}

// The file lands whole at Close, as an image's does (platform/TextFile.h): a
// dump that fails or is killed leaves the old file.
void TBlobList::SaveAsTxt(const std::string& FileName) const {
  TTextFileWriter out(FileName);
  for (const auto& item : FItems) {
    const TRect& r = item->Rect;
    // One line per item in list order; a rectangle (10,20,109,39) with Tag 7 is written as
    // "10,20,109,39 - 7".
    out.WriteLn(Format("%d,%d,%d,%d - %d", r.Left, r.Top, r.Right, r.Bottom, item->Tag));
  }
  out.Close();
}

}  // namespace newvcl32
