// The segment-based line detector.
//
//   TSegmentListNoFree, TSegmentList   run lists (not owning / owning)
//   TLine                              UpdateGeometry, GetStartStopPoints, Angle
//   TLineList                          owning list of lines
//   TLineDetector                      Clear, MinimumRun, execute
//
// Notes
//  1. A run is cut where the scan meets a background pixel or the last column
//     (row); the pixel in the last column (row) never belongs to a run, so a
//     line that reaches the border ends one pixel short of it.
//  2. The horizontal pass draws two numbers from the shared generator per
//     line found before merging. They once chose the colours of a debugging
//     picture; callers that replay the generator's sequence rely on the
//     draws, so they stay while the picture does not.
//  3. A run that already belongs to the line it links to is not listed
//     again: a second entry would count its length twice in the thickness.

#include <cmath>
#include <limits>

#include "DIBUnit.h"
#include "platform/Random.h"

namespace newvcl32 {

using namespace vcl;

namespace {

// The ceiling for run lengths and the seed for minima, so the first real coordinate replaces it.
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

long double Degrees(long double Radians) { return Radians * 180.0L / 3.14159265358979323846264338327950288L; }

}  // namespace

// ---- Segment lists -------------------------------------------------------

void TSegmentListNoFree::CheckIndex(int32_t i) const {
  // Both ends of the range are tested, so the -1 that IndexOf returns for a missing item would be
  // refused too.
  if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", i));
}

// Adding stamps the run with this list's default parent, which is how a run gets to know its line.
// A run put into another list takes that list's parent, so the last Add decides.
int32_t TSegmentListNoFree::Add(TSegment* Item) {
  FList.push_back(Item);
  Item->FParent = FDefaultParent;
  return Count() - 1;
}

// The run itself survives and keeps its FParent, so a caller that takes a run out must add it
// elsewhere to correct the parent, as AddChecked does.
void TSegmentListNoFree::Delete(int32_t i) {
  CheckIndex(i);
  FList.erase(FList.begin() + i);
}

// Add goes first because it re-stamps the parent and GetItem checks the index; only then is the
// entry dropped here.
void TSegmentListNoFree::MoveToList(int32_t i, TSegmentListNoFree& OtherList) {
  OtherList.Add(GetItem(i));
  FList.erase(FList.begin() + i);
}

TSegment* TSegmentListNoFree::GetItem(int32_t i) const {
  CheckIndex(i);
  return FList[size_t(i)];
}

void TSegmentListNoFree::Clear() {
  for (int32_t i = Count() - 1; i >= 0; --i) Delete(i);
}

// This list owns its runs, while the lines hold bare pointers to them, so a run must not be
// deleted while a line still refers to it.
void TSegmentList::Delete(int32_t i) {
  CheckIndex(i);
  delete FList[size_t(i)];
  FList.erase(FList.begin() + i);
}

// ---- Lines ---------------------------------------------------------------

TLine::TLine() { FSegments.FDefaultParent = this; }

// Recomputes the end points, bounding box, length, thickness and ratio from the runs. Adding or
// moving runs does not refresh them, so this must be called before any of them is read. Runs on
// rows 5 and 6, both 10 to 69, give length 60, a run sum of 120, thickness 2 and ratio 30.
void TLine::UpdateGeometry() {
  const int32_t n = FSegments.Count();
  thickness = 0;
  ratio = 0;
  W = 0;
  X2 = 0;
  Y2 = 0;
  // With runs present the minima start high and the maxima at 0. Without runs everything is 0,
  // which still yields length 1 and thickness 1, so the divisions below never meet a zero.
  if (n > 0) {
    FBoundBox = TRect{kMaxInt, kMaxInt, 0, 0};
    X1 = Y1 = kMaxInt;
  } else {
    FBoundBox = TRect{0, 0, 0, 0};
    X1 = Y1 = 0;
  }
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TSegment& s = *FSegments.GetItem(i);
    sum = CheckedAdd(sum, s.W);
    if (orientation == loHorizontal) {
      // The end points come from the outermost runs, not from the box corners, so a sloping line
      // keeps its direction. On a tie the run added later wins.
      if (s.inizio <= X1) X1 = s.inizio, Y1 = s.riga;
      if (s.fine >= X2) X2 = s.fine, Y2 = s.riga;
      FBoundBox.Left = std::min(FBoundBox.Left, s.inizio);
      FBoundBox.Top = std::min(FBoundBox.Top, s.riga);
      FBoundBox.Right = std::max(FBoundBox.Right, s.fine);
      FBoundBox.Bottom = std::max(FBoundBox.Bottom, s.riga);
    } else {
      // For a vertical line the roles swap: riga is a column, inizio and fine are rows.
      if (s.inizio <= Y1) Y1 = s.inizio, X1 = s.riga;
      if (s.fine >= Y2) Y2 = s.fine, X2 = s.riga;
      FBoundBox.Left = std::min(FBoundBox.Left, s.riga);
      FBoundBox.Top = std::min(FBoundBox.Top, s.inizio);
      FBoundBox.Right = std::max(FBoundBox.Right, s.riga);
      FBoundBox.Bottom = std::max(FBoundBox.Bottom, s.fine);
    }
  }
  const int32_t dx = CheckedAdd(CheckedSub(X2, X1), 1);
  const int32_t dy = CheckedAdd(CheckedSub(Y2, Y1), 1);
  const int32_t sq = CheckedAdd(CheckedMul(dx, dx), CheckedMul(dy, dy));
  W = int32_t(Round(std::sqrt(Extended(sq))));
  // The average number of pixels across the line: total run length over line length, at least 1.
  // Bridged gaps count, as they are part of a run's W.
  thickness = std::max<int32_t>(1, int32_t(Round(Extended(sum) / W)));
  ratio = double(W) / thickness;
}

// Slope in degrees from the two end points. Equal X values return 0 to avoid dividing by zero.
// From (10,5) to (110,15) the result is about 5.7.
long double TLine::Angle() const {
  if (X1 == X2) return 0;
  return Degrees(std::atan((Extended(Y1) - Y2) / (Extended(X1) - X2)));
}

// Gives, for each position along the line, the lowest and highest riga that covers it, in X and Y.
// Runs on rows 5 and 6 over column 30 give {5, 6} there; a position no run covers stays {-1, -1}.
// The range comes from FBoundBox, so UpdateGeometry must have run since the last change.
TPL TLine::GetStartStopPoints() const {
  const bool horz = orientation == loHorizontal;
  const int64_t first = horz ? FBoundBox.Left : FBoundBox.Top;
  const int64_t last = horz ? FBoundBox.Right : FBoundBox.Bottom;
  TPL result(size_t(std::max<int64_t>(0, last - first + 1)), TPoint{-1, -1});
  for (int32_t i = 0; i < FSegments.Count(); ++i) {
    const TSegment& s = *FSegments.GetItem(i);
    // Positions outside a stale bounding box are skipped, not written.
    const int64_t from = std::max<int64_t>(s.inizio, first), to = std::min<int64_t>(s.fine, last);
    for (int64_t p = from; p <= to; ++p) {
      TPoint& e = result[size_t(p - first)];
      if (e.X == -1 || s.riga < e.X) e.X = s.riga;
      if (e.Y == -1 || s.riga > e.Y) e.Y = s.riga;
    }
  }
  return result;
}

// ---- Line list -----------------------------------------------------------

int32_t TLineList::Add(TLine* Item) {
  // The list takes ownership: Delete frees the line.
  FList.push_back(Item);
  return Count() - 1;
}

int32_t TLineList::IndexOf(const TLine* Item) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FList[size_t(i)] == Item) return i;
  return -1;
}

TLine* TLineList::GetItem(int32_t i) const {
  if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", i));
  return FList[size_t(i)];
}

// GetItem checks the index before anything changes, and the entry leaves the list before the line
// is freed.
void TLineList::Delete(int32_t i) {
  TLine* line = GetItem(i);
  FList.erase(FList.begin() + i);
  delete line;
}

void TLineList::Clear() {
  for (int32_t i = Count() - 1; i >= 0; --i) Delete(i);
}

// ---- Detector ------------------------------------------------------------

void TLineDetector::Clear() {
  // Lines go first because they point into the runs freed below.
  FVertLines.Clear();
  FHorzLines.Clear();
  FColSegments.clear();
  FRowSegments.clear();
}

// Shortest run worth keeping: a line of the minimum length, tilted by the largest skew, is spread
// over several rows, and each row holds only its share. With FMinLen 100, FMaxDisconnectivity 10
// and FMaxSkew 5, 90 / 8.72 gives 10. A failed calculation gives 1, and the result is never below
// 1 because MergeAndFilter divides by it.
int32_t TLineDetector::MinimumRun() const {
  int64_t m = 1;
  try {
    const int32_t diff = CheckedSub(FMinLen, FMaxDisconnectivity);
    const Extended div = std::sin(Extended(FMaxSkew) * 3.14159265358979323846264338327950288L / 180.0L) * FMinLen;
    const Extended q = CheckFinite(FDiv(Extended(diff), div));
    // Beyond the Integer range no run can be that long anyway.
    m = q >= Extended(kMaxInt) ? kMaxInt : Round(q);
  } catch (const Exception&) {
    m = 1;
  }
  return m < 1 ? 1 : int32_t(m);
}

TLine* TLineDetector::NewLine(TLineList& Lines, TLineOrientation Orientation) {
  auto line = std::make_unique<TLine>();
  line->orientation = Orientation;
  // The pointer is released only after the list has accepted the line, so a failing Add leaks
  // nothing.
  Lines.Add(line.get());
  return line.release();
}

void TLineDetector::CollectRuns(const TDIB& DIB, bool Rows, int32_t MinRun) {
  const uint32_t w = DIB.Width(), h = DIB.Height();
  // An image without pixels has no last index.
  const int32_t lastAlong = CheckedCast<int32_t>(CheckedSub<uint32_t>(Rows ? w : h, 1));
  const int32_t lastAcross = CheckedCast<int32_t>(CheckedSub<uint32_t>(Rows ? h : w, 1));
  const int32_t black = DIB.GetBlackValue();
  auto& lists = Rows ? FRowSegments : FColSegments;
  for (int32_t r = 0; r <= lastAcross; ++r) {
    // A list is added even for a row without runs, so an index in lists equals the row or column
    // number. LinkRows and LinkColumns rely on this to pair neighbours.
    lists.push_back(std::make_unique<TSegmentList>());
    TSegmentList& list = *lists.back();
    TSegment* previous = nullptr;
    auto isBlack = [&](int32_t p) { return (Rows ? DIB.GetPixelValue(p, r) : DIB.GetPixelValue(r, p)) == black; };
    int32_t p = 0;
    while (p <= lastAlong) {
      const int32_t start = p;
      int32_t length = 0;
      while (p < lastAlong && isBlack(p)) ++p, ++length;
      // The limits apply to each piece before bridging: short pieces are dropped, and a bridged
      // run may end up longer than FMaxLen. An FMaxLen of 0 means no upper limit.
      if (length >= MinRun && (FMaxLen == 0 || length <= FMaxLen)) {
        const int32_t end = CheckedSub(CheckedAdd(start, length), 1);
        // The distance is between pixel positions, not a count of white pixels: a run ending at 49
        // and one starting at 53 are 4 apart with 3 pixels between. If that is within the limit,
        // the previous run is stretched over the gap and d adds up the distances.
        if (previous && CheckedSub(start, previous->fine) <= FMaxDisconnectivity) {
          previous->d = CheckedAdd(previous->d, CheckedSub(start, previous->fine));
          previous->fine = end;
          previous->W = CheckedAdd(CheckedSub(end, previous->inizio), 1);
        } else {
          auto s = std::make_unique<TSegment>();
          s->riga = r;
          s->inizio = start;
          s->fine = end;
          s->W = length;
          previous = s.get();
          list.Add(s.release());
        }
      }
      // Steps over the pixel that ended the run; without it the loop would never advance on
      // background.
      ++p;
    }
  }
}

namespace {

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Adds Candidate to L unless the line's direction or thickness changes too
// much; a rejected candidate starts a line of its own.
void AddChecked(TLine& L, TSegment* Candidate, int32_t Threshold, TLineList& Lines) {
  TSegmentListNoFree& segs = L.Segments();
  // With few runs the angle and thickness jump at each addition, so the tests start only at
  // Threshold runs.
  if (segs.Count() < Threshold) {
    segs.Add(Candidate);
    return;
  }
  L.UpdateGeometry();
  const long double angleBefore = L.Angle();
  const int64_t thickBefore = L.thickness;
  // The run is added on trial, since its effect shows only in the recomputed geometry. It stays if
  // the angle moves by less than 10 degrees and the thickness at most triples: from 2, 6 is
  // accepted and 7 is not.
  segs.Add(Candidate);
  L.UpdateGeometry();
  if (std::fabs(L.Angle() - angleBefore) < 10 && 3 * thickBefore >= L.thickness) return;
  // The trial run is the last entry, as Add appends. L keeps the trial figures until its next
  // UpdateGeometry.
  segs.Delete(segs.Count() - 1);
  auto line = std::make_unique<TLine>();
  line->orientation = loHorizontal;
  line->Segments().Add(Candidate);
  Lines.Add(line.release());
}

// Moves every run of From into To, last first.
void MoveAll(TLine& From, TLine& To) {
  // Going backwards keeps the remaining indexes valid. From is left empty but alive; LinkRows and
  // LinkColumns delete it at once, MergeAndFilter when its index comes up.
  for (int32_t i = From.Segments().Count() - 1; i >= 0; --i) From.Segments().MoveToList(i, To.Segments());
}

}  // namespace

void TLineDetector::LinkRows() {
  // The extra pixel lets runs that touch only diagonally link even with a tolerance of 0: 10 to 20
  // above 21 to 30 is a link.
  const int64_t t = int64_t(FMaxDisconnectivity) + 1;
  for (size_t y = 0; y + 1 < FRowSegments.size(); ++y) {
    TSegmentList& upper = *FRowSegments[y];
    TSegmentList& lower = *FRowSegments[y + 1];
    for (int32_t i = 0; i < upper.Count(); ++i) {
      TSegment* A = upper.GetItem(i);
      for (int32_t j = 0; j < lower.Count(); ++j) {
        TSegment* B = lower.GetItem(j);
        const bool linked = Within(B->inizio, A->inizio - t, A->fine + t) || Within(B->fine, A->inizio - t, A->fine + t) ||
                            Within(A->inizio, B->inizio - t, B->fine + t) || Within(A->fine, B->inizio - t, B->fine + t);
        if (!linked) {
          // Runs are stored in ascending order, so once B starts beyond A's reach no later B can
          // link.
          if (B->inizio > A->fine) break;
          continue;
        }
        // Parents are read anew for each pair, because the previous pair may have merged or
        // deleted a line.
        TLine* pa = A->ParentLine();
        TLine* pb = B->ParentLine();
        if (!pa && !pb) {
          TLine* line = NewLine(FHorzLines, loHorizontal);
          line->Segments().Add(A);
          line->Segments().Add(B);
        } else if (pa && pb && pa != pb) {
          pa->UpdateGeometry();
          pb->UpdateGeometry();
          // Two existing lines join only when nearly parallel, within 1 degree; otherwise they
          // stay apart although their runs touch.
          if (std::fabs(pa->Angle() - pb->Angle()) <= 1) {
            MoveAll(*pa, *pb);
            FHorzLines.Delete(FHorzLines.IndexOf(pa));
          }
        } else if (pa == pb) {
          // Both runs are already in the same line.
        } else if (pb) {
          AddChecked(*pb, A, 3, FHorzLines);
        } else {
          AddChecked(*pa, B, 5, FHorzLines);
        }
      }
    }
  }
}

void TLineDetector::LinkColumns() {
  // No extra pixel here, unlike in LinkRows, so with a tolerance of 0 diagonal contact does not
  // link columns.
  const int64_t gap = FMaxDisconnectivity;
  for (size_t x = 0; x + 1 < FColSegments.size(); ++x) {
    TSegmentList& left = *FColSegments[x];
    TSegmentList& right = *FColSegments[x + 1];
    for (int32_t i = 0; i < left.Count(); ++i) {
      TSegment* A = left.GetItem(i);
      for (int32_t j = 0; j < right.Count(); ++j) {
        TSegment* B = right.GetItem(j);
        const bool linked = Within(B->inizio, A->inizio, A->fine) || Within(B->fine, A->inizio, A->fine) ||
                            (A->inizio > B->fine && int64_t(A->inizio) - B->fine <= gap) ||
                            (A->fine < B->inizio && int64_t(B->inizio) - A->fine <= gap);
        if (!linked) {
          if (B->inizio > A->fine) break;
          continue;
        }
        TLine* pa = A->ParentLine();
        TLine* pb = B->ParentLine();
        if (!pa && !pb) {
          TLine* line = NewLine(FVertLines, loVertical);
          line->Segments().Add(A);
          line->Segments().Add(B);
        } else if (pa == pb) {
          // Both runs are already in the same line.
        } else if (pa && pb) {
          // The vertical pass joins lines and adds runs with no check of angle or thickness.
          MoveAll(*pa, *pb);
          FVertLines.Delete(FVertLines.IndexOf(pa));
        } else if (pb) {
          pb->Segments().Add(A);
        } else {
          pa->Segments().Add(B);
        }
      }
    }
  }
}

void TLineDetector::AddLoneRuns(bool Rows) {
  auto& lists = Rows ? FRowSegments : FColSegments;
  TLineList& lines = Rows ? FHorzLines : FVertLines;
  for (auto& list : lists)
    for (int32_t i = 0; i < list->Count(); ++i) {
      TSegment* s = list->GetItem(i);
      // A run without a neighbour, such as a line one pixel thick, becomes a line of its own here.
      // This must follow linking, which would otherwise find parents already set.
      if (!s->ParentLine()) NewLine(lines, Rows ? loHorizontal : loVertical)->Segments().Add(s);
    }
}

bool TLineDetector::Keep(const TLine& L) const {
  // A limit of 0 is switched off, the others are inclusive. The count test discards lines emptied
  // by a merge.
  return L.Segments().Count() > 0 && (FMinRatio == 0 || L.ratio >= FMinRatio) &&
         (FMinThickness == 0 || L.thickness >= FMinThickness) && (FMaxThickness == 0 || L.thickness <= FMaxThickness) &&
         (FMinLen == 0 || L.W >= FMinLen) && (FMaxLen == 0 || L.W <= FMaxLen);
}

void TLineDetector::MergeAndFilter(TLineList& Lines, bool Horizontal, int32_t MinRun) {
  // Gap g ahead along the line, cross step within the slope tolerance.
  auto follows = [&](int64_t g, int64_t step) {
    // The allowed sideways step grows with the gap: with MinRun 10, a gap of 20 permits a step of
    // 2. A clearly negative gap, meaning overlap, fails here and is left to the box test.
    return g <= FMaxDisconnectivity && (step < 0 ? -step : step) <= Round(Extended(g) / MinRun);
  };
  bool merged = true;
  while (merged) {
    merged = false;
    // Lines are only deleted at i, after all lower indexes were compared, so the indexes still to
    // visit stay valid.
    for (int32_t i = Lines.Count() - 1; i >= 0; --i) {
      TLine& L = *Lines.GetItem(i);
      for (int32_t n = i - 1; n >= 0; --n) {
        TLine& K = *Lines.GetItem(n);
        bool join;
        if (Horizontal) {
          const TRect& b = L.BoundBox();
          // Tries K after L, K before L, then whether the boxes meet once L's is widened by one
          // row on each side, which catches lines on adjacent rows.
          join = follows(int64_t(K.X1) - L.X2, int64_t(K.Y1) - L.Y2) || follows(int64_t(L.X1) - K.X2, int64_t(K.Y2) - L.Y1) ||
                 RectsIntersect(TRect{b.Left, b.Top - 1, b.Right, b.Bottom + 1}, K.BoundBox());
        } else {
          const TRect& b = L.BoundBox();
          join = follows(int64_t(K.Y1) - L.Y2, int64_t(K.X1) - L.X2) || follows(int64_t(L.Y1) - K.Y2, int64_t(K.X2) - L.X1) ||
                 RectsIntersect(TRect{b.Left - 1, b.Top, b.Right + 1, b.Bottom}, K.BoundBox());
        }
        if (!join) continue;
        MoveAll(K, L);
        K.UpdateGeometry();
        // L must be refreshed at once, as the next K is compared with its new ends and box.
        L.UpdateGeometry();
        // A grown line may now reach lines it was not compared with after growing, so another pass
        // follows until nothing joins.
        merged = true;
      }
      if (!Keep(L)) Lines.Delete(i);
    }
  }
}

void TLineDetector::execute(const TDIB& DIB) {
  // CollectRuns appends to the lists, so leftovers of an earlier call would shift the row numbers.
  Clear();
  const int32_t m = MinimumRun();

  CollectRuns(DIB, true, m);
  LinkRows();
  AddLoneRuns(true);
  for (int32_t i = 0; i < FHorzLines.Count(); ++i) {
    Random(255);
    Random(255);
  }
  // Linking leaves the geometry stale or unset, and MergeAndFilter reads it before its first
  // refresh.
  for (int32_t i = 0; i < FHorzLines.Count(); ++i) FHorzLines.GetItem(i)->UpdateGeometry();
  MergeAndFilter(FHorzLines, true, m);

  // The vertical pass collects its runs from the image again, so pixels used by a horizontal line
  // can also count here.
  CollectRuns(DIB, false, m);
  LinkColumns();
  AddLoneRuns(false);
  for (int32_t i = 0; i < FVertLines.Count(); ++i) FVertLines.GetItem(i)->UpdateGeometry();
  MergeAndFilter(FVertLines, false, m);
}

}  // namespace newvcl32
