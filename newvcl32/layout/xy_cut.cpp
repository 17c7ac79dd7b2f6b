// The XY-cut layout tree and the typical character height it scales by.
//
//   TXYCutNode            AddChild, and the release of a whole subtree
//   CalcAverageCharSize   the most frequent character height, in pixels
//   TNodeCutter           the cut of one node: a white band or a ruling line
//   XYCut                 lines found and weighed, the tree cut, the leaves in
//                         reading order, grown over the characters they cut
//
// Notes
//  1. Character heights are counted in typographic points so that one table
//     of 6..72 serves every resolution; the result goes back to pixels.
//  2. The mode is averaged with the size it last overtook: on a page of two
//     body sizes the result lies between them rather than on the one that
//     happened to win by a few characters.
//  3. Nodes are cut from a work list, not by recursion: a page cut into many
//     thin strips makes a tree as deep as it has strips. Each node's cut
//     depends only on the node, so the order of the work does not change the
//     tree. Paths keep every character, however deep the tree, so that no
//     two leaves ever share one.
//  4. The sliding window of the gap search never reads past the profile: a
//     window that would start beyond it leaves no position to test anyway.
//  5. A window without ink passes the gap search's ink limit whatever the
//     node's mean ink; the column and rule tests still apply to it.
#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "DIBUnit.h"
#include "container/PixelRow.h"

namespace newvcl32 {

using namespace vcl;

// ---- Tree nodes ----------------------------------------------------------------

TXYCutNode::~TXYCutNode() {
  std::vector<std::unique_ptr<TXYCutNode>> pending = std::move(Children);
  while (!pending.empty()) {
    std::unique_ptr<TXYCutNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->Children) pending.push_back(std::move(c));
    n->Children.clear();
  }
}

TXYCutNode& TXYCutNode::AddChild(const TRect& R) {
  auto child = std::make_unique<TXYCutNode>();
  child->Rect = R;
  child->Path = Path + (Children.empty() ? "0" : "1");
  Children.push_back(std::move(child));
  return *Children.back();
}

// ---- Character height ------------------------------------------------------

int32_t TDIB::CalcAverageCharSize(TRect TheRect, const TBlobList* TheBlobs) const {
  std::unique_ptr<TBlobList> own;
  if (!TheBlobs) {
    own = std::make_unique<TBlobList>();
    SegmentBlob(ctFull, 0, 0, 3, own.get(), -1);
    TheBlobs = own.get();
  }
  const double dpp = double(Extended(YResolution()) / 72);  // pixels per point
  std::array<int32_t, 73> count{};
  int32_t mode = -1, previous = -1, best = 0;
  for (int32_t i = 0; i < TheBlobs->Count(); ++i) {
    const TRect& r = TheBlobs->GetItem(i)->Rect;
    if (!RectInRect(r, TheRect)) continue;
    const int64_t w = int64_t(r.Right) - r.Left + 1, h = int64_t(r.Bottom) - r.Top + 1;
    if (w >= 4 * h) continue;
    const int64_t pt = Round(FDiv<Extended>(Extended(h), Extended(dpp)));
    if (pt < 6 || pt > 72) continue;
    if (++count[size_t(pt)] > best) {
      best = count[size_t(pt)];
      previous = mode;
      mode = int32_t(pt);
    }
  }
  if (mode == -1) return CheckedCast<int32_t>(Round(Extended(dpp) * 10));
  const int64_t size = Round(Extended(dpp) * mode);
  if (previous == -1) return CheckedCast<int32_t>(size);
  return CheckedCast<int32_t>((size + Round(Extended(dpp) * previous)) / 2);
}

// ---- Node cut --------------------------------------------------------------------

namespace {

constexpr int32_t kMaxInt = 2147483647;

int32_t RectWidth(const TRect& r) { return CheckedAdd(CheckedSub(r.Right, r.Left), 1); }
int32_t RectHeight(const TRect& r) { return CheckedAdd(CheckedSub(r.Bottom, r.Top), 1); }

// A cut from row (column) First to row (column) Last, both kept in the pieces.
struct TCut {
  bool Found = false;
  int32_t First = 0, Last = 0;
};

// Cuts nodes of the 1-bit work page P. Rows and columns are handled by two
// sets of members: their tests differ in more than the axis.
class TNodeCutter {
public:
  TNodeCutter(const TDIB& P, TLineDetector& Detector, int32_t c, double RowGapFactor, double ColumnGapFactor)
      : FP(P), FDet(Detector), c(c), FRowFactor(RowGapFactor), FColumnFactor(ColumnGapFactor),
        FTolX(int32_t(Round(Extended(P.XResolution()) / 50))), FTolY(int32_t(Round(Extended(P.YResolution()) / 50))),
        FBlack(uint32_t(P.GetBlackValue())) {}

  // Shrinks N to its ink and gives it its pieces as children, which the
  // caller cuts in turn.
  void Cut(TXYCutNode& N) const;

private:
  bool Black(const uint8_t* row, int32_t x) const { return PixelRow<1>::Get(row, uint32_t(x)) == FBlack; }
  int32_t ClearColumns(const TRect& Band) const;
  int32_t ClearRows(const TRect& Band) const;
  bool LinesHit(TLineList& Lines, const TRect& R) const;
  TCut RowGap(const TRect& N) const;
  TCut RowLine(const TRect& N) const;
  TCut ColumnGap(const TRect& N) const;
  TCut ColumnLine(const TRect& N) const;

  const TDIB& FP;
  TLineDetector& FDet;
  const int32_t c;
  const double FRowFactor, FColumnFactor;
  const int32_t FTolX, FTolY;
  const uint32_t FBlack;
};

// Columns of the band crossed by fewer than two lower edges of ink (a black
// pixel with a white one below) in its rows Top .. Bottom - 2.
int32_t TNodeCutter::ClearColumns(const TRect& Band) const {
  const int32_t w = RectWidth(Band);
  std::vector<uint8_t> edges(size_t(w), 0);
  for (int32_t y = Band.Top; y <= Band.Bottom - 2; ++y) {
    const uint8_t* row = FP.ScanLine(y);
    const uint8_t* below = FP.ScanLine(y + 1);
    for (int32_t x = Band.Left; x <= Band.Right; ++x)
      if (Black(row, x) && !Black(below, x) && edges[size_t(x - Band.Left)] < 2) ++edges[size_t(x - Band.Left)];
  }
  return int32_t(std::count_if(edges.begin(), edges.end(), [](uint8_t e) { return e < 2; }));
}

// Rows of the band crossed by fewer than two right edges of ink (a black
// pixel with a white one to its right) in its columns Left .. Right - 2.
int32_t TNodeCutter::ClearRows(const TRect& Band) const {
  int32_t clear = 0;
  for (int32_t y = Band.Top; y <= Band.Bottom; ++y) {
    const uint8_t* row = FP.ScanLine(y);
    int32_t edges = 0;
    for (int32_t x = Band.Left; x <= Band.Right - 2 && edges < 2; ++x)
      if (Black(row, x) && !Black(row, x + 1)) ++edges;
    if (edges < 2) ++clear;
  }
  return clear;
}

bool TNodeCutter::LinesHit(TLineList& Lines, const TRect& R) const {
  for (int32_t i = 0; i < Lines.Count(); ++i)
    if (RectsIntersect(Lines.GetItem(i)->BoundBox(), R)) return true;
  return false;
}

// A white band at least g rows high, g from the paragraph gap: the rows of
// a window of g rows holding less than an eighth of the mean ink per row,
// or no ink at all, then a band crossed by almost no lower edges of
// characters and not crossed by a vertical rule. (On a sparse node, under 8
// ink pixels a row on average, the eighth truncates to 0, which no window
// falls below: an all-white window must still count.)
TCut TNodeCutter::RowGap(const TRect& N) const {
  const int64_t g = Round(Extended(c) * FRowFactor);
  if (g <= 0) return {};  // no window holds less than nothing
  const int32_t W = RectWidth(N), H = RectHeight(N);
  PIntArray prof = FP.CreateXHistBlack(N, true);
  const int64_t limit = int64_t(TDIB::FindHistMedValue(prof.get(), H) >> 3) * g;
  const int64_t first = c + std::min<int64_t>(g, H);
  int64_t sum = 0;
  for (int64_t i = c; i < first && i < H; ++i) sum += prof[size_t(i)];
  for (int64_t pos = first; pos < H - c; ++pos) {
    if (sum < limit || sum == 0) {
      const TRect band{N.Left, int32_t(N.Top + pos - g), N.Right, int32_t(N.Top + pos)};
      bool blocked = false;
      for (int32_t i = 0; i < FDet.FVertLines.Count() && !blocked; ++i) {
        const TRect& B = FDet.FVertLines.GetItem(i)->BoundBox();
        blocked = RectsIntersect(B, band) && B.Left > band.Left + c && B.Right < band.Right - c;
      }
      if (!blocked && ClearColumns(band) >= 0.99 * W) return {true, band.Top, band.Bottom};
    }
    sum += prof[size_t(pos)] - prof[size_t(pos - g)];
  }
  return {};
}

// The first horizontal rule, in the detector's order, that crosses the
// node's middle, is thin and long enough, and has no denser ink nor a
// vertical rule beside it.
TCut TNodeCutter::RowLine(const TRect& N) const {
  const int32_t W = RectWidth(N);
  for (int32_t i = 0; i < FDet.FHorzLines.Count(); ++i) {
    const TLine& line = *FDet.FHorzLines.GetItem(i);
    const TRect& B = line.BoundBox();
    const int32_t mid = int32_t((uint32_t(B.Top) + uint32_t(B.Bottom)) >> 1);
    if (!(N.Top < mid && mid < N.Bottom) || line.thickness > c || RectWidth(B) < (W >> 2)) continue;
    const int32_t nodeMiddle = (N.Left + N.Right) / 2;
    if (!(B.Left < nodeMiddle && nodeMiddle < B.Right)) continue;
    const double density = std::max(FP.CountBlackPixelsPercentage(B), 3.0);
    auto refused = [&](const TRect& side) {
      return FP.CountBlackPixelsPercentage(side) > density ||
             (RectWidth(side) > 3 * int64_t(c) && LinesHit(FDet.FVertLines, side));
    };
    if (B.Left > N.Left && B.Left - N.Left >= (W >> 3) && refused(TRect{N.Left, B.Top, B.Left, B.Bottom})) continue;
    if (B.Right < N.Right && N.Right - B.Right >= (W >> 3) && refused(TRect{B.Right, B.Top, N.Right, B.Bottom}))
      continue;
    return {true, B.Top, B.Bottom};
  }
  return {};
}

// As RowGap across: a window of g columns, an all-white one included.
TCut TNodeCutter::ColumnGap(const TRect& N) const {
  const int64_t g = Round(Extended(c) * FColumnFactor);
  if (g <= 0) return {};
  const int32_t W = RectWidth(N), H = RectHeight(N);
  PIntArray prof = FP.CreateYHistBlack(N, true);
  const int64_t limit = int64_t(TDIB::FindHistMedValue(prof.get(), W) >> 3) * g;
  const int64_t first = c + std::min<int64_t>(g, W);
  int64_t sum = 0;
  for (int64_t i = c; i < first && i < W; ++i) sum += prof[size_t(i)];
  for (int64_t pos = first; pos < W - c; ++pos) {
    if (sum < limit || sum == 0) {
      const TRect band{int32_t(N.Left + pos - g), N.Top, int32_t(N.Left + pos), N.Bottom};
      bool blocked = false;
      for (int32_t i = 0; i < FDet.FHorzLines.Count() && !blocked; ++i) {
        const TRect& B = FDet.FHorzLines.GetItem(i)->BoundBox();
        blocked = RectsIntersect(B, band) && B.Top > band.Top + c && B.Bottom < band.Bottom - c;
      }
      if (!blocked && ClearRows(band) >= 0.99 * H) return {true, band.Left, band.Right};
    }
    sum += prof[size_t(pos)] - prof[size_t(pos - g)];
  }
  return {};
}

// As RowLine across; a vertical rule need not cross the node's middle, but
// it must share rows with the node: a stroke below a paragraph (in a
// signature, say) would otherwise cut the paragraph's words in two.
TCut TNodeCutter::ColumnLine(const TRect& N) const {
  const int32_t H = RectHeight(N);
  for (int32_t i = 0; i < FDet.FVertLines.Count(); ++i) {
    const TLine& line = *FDet.FVertLines.GetItem(i);
    const TRect& B = line.BoundBox();
    const int32_t mid = (B.Left + B.Right) / 2;
    if (!(N.Left < mid && mid < N.Right) || line.thickness > c || RectHeight(B) < (H >> 2)) continue;
    if (!RectsOverlapVert(B, N)) continue;
    const double density = std::max(FP.CountBlackPixelsPercentage(B), 3.0);
    auto refused = [&](const TRect& side) {
      return FP.CountBlackPixelsPercentage(side) > density ||
             (RectHeight(side) > 3 * int64_t(c) && LinesHit(FDet.FHorzLines, side));
    };
    if (B.Top > N.Top && B.Top - N.Top >= (H >> 3) && refused(TRect{B.Left, N.Top, B.Right, B.Top})) continue;
    if (B.Bottom < N.Bottom && N.Bottom - B.Bottom >= (H >> 3) && refused(TRect{B.Left, B.Bottom, B.Right, N.Bottom}))
      continue;
    return {true, B.Left, B.Right};
  }
  return {};
}

// A gap and a rule both found: the one that starts first wins, the gap on a tie.
TCut Choose(const TCut& Gap, const TCut& Line) {
  if (!Line.Found) return Gap;
  if (!Gap.Found || Line.First < Gap.First) return Line;
  return Gap;
}

void TNodeCutter::Cut(TXYCutNode& N) const {
  N.Rect = FP.FindBoundBox(N.Rect, FTolX, FTolY);
  const TRect R = N.Rect;
  const int32_t W = RectWidth(R), H = RectHeight(R);
  if (5 * int64_t(c) < H) {
    const TCut cut = Choose(RowGap(R), RowLine(R));
    if (cut.Found) {
      const TRect upper{R.Left, R.Top, R.Right, cut.First}, lower{R.Left, cut.Last, R.Right, R.Bottom};
      if (int64_t(upper.Bottom) - upper.Top + 1 > FTolX) N.AddChild(upper);
      if (int64_t(lower.Bottom) - lower.Top + 1 > FTolX) N.AddChild(lower);
    }
  }
  if (N.ChildCount() == 0 && W > int32_t(FP.Width() >> 2) && 6 * int64_t(c) < H) {
    const TCut cut = Choose(ColumnGap(R), ColumnLine(R));
    if (cut.Found) {
      const TRect left{R.Left, R.Top, cut.First, R.Bottom}, right{cut.Last, R.Top, R.Right, R.Bottom};
      if (int64_t(left.Right) - left.Left + 1 > FTolY) N.AddChild(left);
      if (int64_t(right.Right) - right.Left + 1 > FTolY) N.AddChild(right);
    }
  }
}

void DrawLineRuns(TDIB& D, TLineList& Lines, bool Horizontal, int32_t Color, TBlobList* Report) {
  for (int32_t i = 0; i < Lines.Count(); ++i) {
    TLine& line = *Lines.GetItem(i);
    for (int32_t s = 0; s < line.Segments().Count(); ++s) {
      const TSegment& seg = *line.Segments().GetItem(s);
      if (Horizontal) D.DrawLine(seg.inizio, seg.riga, seg.fine, seg.riga, Color);
      else D.DrawLine(seg.riga, seg.inizio, seg.riga, seg.fine, Color);
    }
    if (Report) Report->Add(line.X1, line.Y1, line.X2, line.Y2);
  }
}

// Drops the rules whose bounding box B holds characters, and the lines that
// run inside ink: ink on both sides beyond the length of the line.
void WeighLines(const TDIB& P, TLineList& Lines, bool Horizontal, TBlobList& Blobs) {
  const int32_t pw = int32_t(P.Width()) - 1, ph = int32_t(P.Height()) - 1;
  for (int32_t i = Lines.Count() - 1; i >= 0; --i) {
    const TRect B = Lines.GetItem(i)->BoundBox();
    for (int32_t b = Blobs.Count() - 1; b >= 0; --b)
      if (RectInRect(Blobs.GetItem(b)->Rect, B)) Blobs.Delete(b);
    const TRect ring = Horizontal ? TRect{B.Left, std::max(B.Top - 1, 0), B.Right, std::min(B.Bottom + 1, ph)}
                                  : TRect{std::max(B.Left - 1, 0), B.Top, std::min(B.Right + 1, pw), B.Bottom};
    const int64_t length = Horizontal ? int64_t(B.Right) - B.Left : int64_t(B.Bottom) - B.Top;
    if (P.CountBlackPixels(ring) > length + P.CountBlackPixels(B)) Lines.Delete(i);
  }
}

}  // namespace

// ---- XY-cut --------------------------------------------------------------------

void TDIB::XYCut(TBlobList& ParagraphsAndColumns, TBlobList* HLines, TBlobList* VLines, bool DeskewAlreadyExecuted,
                 bool DeleteLines, double MinInterColumnsCharactersGap, double MinInterParagraphCharactersGap) {
  ParagraphsAndColumns.Clear();
  ImageRect();  // an image without pixels has no page to cut
  std::unique_ptr<TDIB> P = Duplicate();
  P->SetPixelFormat(pf1bit);
  if (!DeskewAlreadyExecuted) P->AutoDeskew(5.0, 0.0, 0, 0, -1, true);
  const TRect page = P->ImageRect();

  TBlobList Blobs;
  P->SegmentBlob(ctFull, 0, 0, 3, &Blobs, -1);
  const int32_t c = CalcAverageCharSize(page, &Blobs);

  TLineDetector det;
  det.FMinThickness = 0;
  det.FMaxThickness = c;
  det.FMinRatio = 10.0;
  det.FMinLen = CheckedCast<int32_t>(Round(Extended(XResolution()) / 2.54L));
  det.FMaxLen = kMaxInt;
  det.FMaxDisconnectivity = c;
  det.FMaxSkew = 2.0;
  det.execute(*P);

  // The lines leave the work page; every line found is reported, before the
  // ones that are no rules are dropped.
  const int32_t pWhite = P->GetWhiteValue();
  DrawLineRuns(*P, det.FHorzLines, true, pWhite, HLines);
  DrawLineRuns(*P, det.FVertLines, false, pWhite, VLines);
  WeighLines(*P, det.FVertLines, false, Blobs);
  WeighLines(*P, det.FHorzLines, true, Blobs);
  if (DeleteLines) {
    DrawLineRuns(*this, det.FHorzLines, true, GetWhiteValue(), nullptr);
    DrawLineRuns(*this, det.FVertLines, false, GetWhiteValue(), nullptr);
  }
  P->RemoveBlackWires(true, true);

  TXYCutNode root;
  root.Rect = page;
  root.Path = "0";
  const TNodeCutter cutter(*P, det, c, MinInterParagraphCharactersGap, MinInterColumnsCharactersGap);
  std::vector<TXYCutNode*> work{&root};
  std::vector<std::pair<std::string, TXYCutNode*>> leaves;
  while (!work.empty()) {
    TXYCutNode* n = work.back();
    work.pop_back();
    cutter.Cut(*n);
    if (n->ChildCount() == 0) leaves.emplace_back(n->Path, n);
    for (auto& child : n->Children) work.push_back(child.get());
  }
  std::sort(leaves.begin(), leaves.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // A leaf takes in the characters it cuts, when most of the character lies
  // inside and taking it in reaches no later leaf.
  for (size_t i = 0; i < leaves.size(); ++i) {
    TRect R = leaves[i].second->Rect;
    for (int32_t b = 0; b < Blobs.Count(); ++b) {
      const TRect& blob = Blobs.GetItem(b)->Rect;
      TRect I, U;
      IntersectRect(I, R, blob);
      if (IsZeroRect(I) || I == blob || !(RectsOverlapPercent(R, blob) > 50.0)) continue;
      UnionRect(U, R, blob);
      bool reaches = false;
      for (size_t j = i + 1; j < leaves.size() && !reaches; ++j) {
        const TRect& later = leaves[j].second->Rect;
        reaches = RectsIntersect(blob, later) || RectsIntersect(U, later);
      }
      if (!reaches) R = RectsUnion(R, blob);
    }
    ParagraphsAndColumns.AddRect(R, 0, 0, 0, 0, 0);
  }
}

}  // namespace newvcl32
