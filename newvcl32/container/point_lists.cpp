// Point, rectangle and element lists.
//
//   TPointList          Clear, Add, Insert, Find, Delete, CopyFrom, Contains, Reverse
//   TRectBoxList        Add, GetRectBox
//   TElementsList       Clear, Assign, Pack, Add, Insert, Delete, growth
//   TPointElementsList  Add, Insert, Find, Contains, GetPoint, SetPoint
#include <algorithm>
#include <cstring>
#include <new>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The runtime's allocation failure, in the platform's terms.
template <class F>
decltype(auto) Allocating(F&& f) {
  // Only bad_alloc is translated; other exceptions pass through, and the result of f is handed on
  // unchanged.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

const char* const ElementIndexError = "Index out of bounds!";

}  // namespace

// ---- TPointList ------------------------------------------------------------

void TPointList::CheckIndex(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", AIndex));
}

// The list keeps ownership of the record. Each record has its own allocation, so the pointer
// survives growth, Insert and Reverse, but not Delete of that record or Clear.
PPointItem TPointList::GetPoint(int32_t AIndex) const {
  CheckIndex(AIndex);
  return FItems[size_t(AIndex)].get();
}

TPoint TPointList::getAsTPoint(int32_t i) const {
  const TPointItem* p = GetPoint(i);
  return TPoint{p->X, p->Y};
}

void TPointList::Clear() {
  // Freed in index order, as the records were handed out.
  for (auto& item : FItems) item.reset();
  FItems.clear();
}

void TPointList::Add(int32_t X, int32_t Y, bool Examined) {
  Allocating([&] { FItems.push_back(std::make_unique<TPointItem>(TPointItem{X, Y, Examined})); });
}

void TPointList::Add(const TPointItem& PointItem) { Add(PointItem.X, PointItem.Y, PointItem.E); }

void TPointList::Insert(int32_t Position, int32_t X, int32_t Y, bool Examined) {
  // Position equal to Count() is allowed and appends.
  if (Position < 0 || Position > Count())
    throw EListError(Format("List index out of bounds (%d)", Position));
  Allocating([&] {
    FItems.insert(FItems.begin() + Position, std::make_unique<TPointItem>(TPointItem{X, Y, Examined}));
  });
}

// A linear search that ignores the Examined flag; among duplicates the lowest index is returned.
int32_t TPointList::Find(int32_t X, int32_t Y) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->X == X && FItems[i]->Y == Y) return int32_t(i);
  return -1;
}

// Compares addresses, not coordinates, so another record with the same X and Y does not match.
int32_t TPointList::Find(const TPointItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Item) return int32_t(i);
  return -1;
}

void TPointList::Delete(int32_t AIndex) {
  CheckIndex(AIndex);
  FItems.erase(FItems.begin() + AIndex);
}

void TPointList::CopyFrom(const TPointList& SourceList) {
  // The count is taken before anything is appended, so a list of 3 points copied into itself ends
  // with 6 instead of growing forever. Existing points are kept.
  const size_t n = SourceList.FItems.size();
  Allocating([&] { FItems.reserve(FItems.size() + n); });
  for (size_t i = 0; i < n; ++i) Add(*SourceList.FItems[i]);
}

// True when each point of OtherList occurs here, whatever its order or number of repeats; an empty
// OtherList gives true.
bool TPointList::Contains(const TPointList& OtherList) const {
  for (const auto& p : OtherList.FItems)
    if (Find(p->X, p->Y) < 0) return false;
  return true;
}

void TPointList::Reverse() { std::reverse(FItems.begin(), FItems.end()); }

// ---- TRectBoxList ----------------------------------------------------------

PRectBoxItem TRectBoxList::GetRectBox(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw Exception("Indice non valido per RectBox");
  return FItems[size_t(AIndex)].get();
}

void TRectBoxList::Add(const TRect& Left, const TRect& Top, const TRect& Right, const TRect& Bottom) {
  auto item = Allocating([] { return std::make_unique<TRectBoxItem>(); });
  item->Top = Top;
  item->Left = Left;
  item->Right = Right;
  item->Bottom = Bottom;
  // Area is built up from the four sides and encloses them all.
  item->Area = RectsUnion(RectsUnion(RectsUnion(Top, Left), Right), Bottom);
  // The record joins the list only once it is filled in; if the list cannot grow, the item still
  // owns it and frees it.
  Allocating([&] { FItems.push_back(std::move(item)); });
}

// ---- TElementsList ---------------------------------------------------------

void TElementsList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FElementsCount) throw Exception(ElementIndexError);
}

void TElementsList::SetCapacity(int32_t NewCapacity) {
  // Capacity counts elements while the buffer counts bytes, hence the checked product. NewCapacity
  // must not be below FElementsCount, as this method does not adjust the count.
  int32_t bytes = CheckedMul<int32_t>(NewCapacity, FElementSize);
  Allocating([&] {
    FElementsBuffer.resize(size_t(bytes));
    if (bytes == 0) FElementsBuffer.shrink_to_fit();
  });
  // Set after the resize, so a failed allocation leaves the old capacity in force. Pointers from
  // ElementAt must be fetched again after this call.
  FElementsCapacity = NewCapacity;
}

void TElementsList::GrowIfFull() {
  if (FElementsCount < FElementsCapacity) return;
  // Grows by a tenth of the count, but at least 8 elements: 0 goes to 8, 80 to 88 and 200 to 220.
  SetCapacity(CheckedAdd<int32_t>(FElementsCapacity, std::max<int32_t>(8, FElementsCount / 10)));
}

void TElementsList::Reserve(int32_t N) {
  // The steps are worked out first and the buffer is resized once: from capacity 0, N = 20 passes
  // 8 and 16 and stops at 24.
  const int32_t target = CheckedAdd<int32_t>(FElementsCount, N);
  int32_t capacity = FElementsCapacity;
  while (capacity < target) capacity = CheckedAdd<int32_t>(capacity, std::max<int32_t>(8, capacity / 10));
  if (capacity != FElementsCapacity) SetCapacity(capacity);
}

// FElementSize is kept, so the list can be filled again with elements of the same size.
void TElementsList::Clear() {
  FElementsBuffer.clear();
  FElementsBuffer.shrink_to_fit();
  FElementsCapacity = 0;
  FElementsCount = 0;
}

void TElementsList::Assign(const TElementsList& Source) {
  // Clearing first would empty Source too.
  if (&Source == this) return;
  Clear();
  // The element size comes over with the data, which is why the point list checks it before
  // reading. It must be set before SetCapacity, which multiplies by it.
  FElementSize = Source.FElementSize;
  SetCapacity(Source.FElementsCount);
  // Elements of size 0 have no buffer to copy from.
  const size_t bytes = size_t(Source.FElementsCount) * size_t(FElementSize);
  if (bytes > 0) std::memcpy(FElementsBuffer.data(), Source.FElementsBuffer.data(), bytes);
  // Set last, so that a failed allocation leaves an empty list rather than a count without
  // elements.
  FElementsCount = Source.FElementsCount;
}

void TElementsList::Pack() {
  // Also leaves lists with elements of size 0 alone, since they have no bytes to trim.
  if (FElementsBuffer.empty()) return;
  SetCapacity(FElementsCount);
  FElementsBuffer.shrink_to_fit();
}

int32_t TElementsList::Add(const void* Item) {
  Insert(FElementsCount, Item);
  // Returns the new count, not the index: the first Add gives 1 for the element at index 0.
  return FElementsCount;
}

void TElementsList::Insert(int32_t Position, const void* Item) {
  if (Position < 0 || Position > FElementsCount) throw Exception(ElementIndexError);
  // Growing may move the buffer, so the address is taken only afterwards.
  GrowIfFull();
  const size_t size = size_t(FElementSize);
  uint8_t* at = ElementAt(Position);
  // Elements of size 0 are merely counted; there are no bytes to move or copy.
  if (size == 0) {
    ++FElementsCount;
    return;
  }
  // The ranges overlap, so memmove is needed. With 5 elements of 12 bytes and Position 2, 36 bytes
  // move up by 12.
  std::memmove(at + size, at, size_t(FElementsCount - Position) * size);
  std::memcpy(at, Item, size);
  ++FElementsCount;
}

void TElementsList::Delete(int32_t Index) {
  CheckIndex(Index);
  const size_t size = size_t(FElementSize);
  if (size > 0) {
    uint8_t* at = ElementAt(Index);
    // Closes the gap; for the last element the length is 0. Capacity is unchanged.
    std::memmove(at, at + size, size_t(FElementsCount - 1 - Index) * size);
  }
  --FElementsCount;
}

// ---- TPointElementsList ----------------------------------------------------

namespace {

// A point list that took another element size through Assign holds no
// points that could be read as such.
void RequirePointSize(int32_t elementSize) {
  if (elementSize != int32_t(sizeof(TPointItem))) throw Exception(ElementIndexError);
}

}  // namespace

TPointItem TPointElementsList::GetPoint(int32_t Index) const {
  CheckIndex(Index);
  RequirePointSize(FElementSize);
  // A copy is returned, so changes to it reach the list only through SetPoint.
  TPointItem p;
  std::memcpy(&p, ElementAt(Index), sizeof p);
  return p;
}

void TPointElementsList::SetPoint(int32_t Index, const TPointItem& Item) {
  CheckIndex(Index);
  RequirePointSize(FElementSize);
  std::memcpy(ElementAt(Index), &Item, sizeof Item);
}

int32_t TPointElementsList::Add(int32_t X, int32_t Y, bool Examined) {
  RequirePointSize(FElementSize);
  TPointItem p{X, Y, Examined};
  return TElementsList::Add(&p);
}

void TPointElementsList::AddPoints(const TPoint* Points, int32_t N) {
  RequirePointSize(FElementSize);
  if (N <= 0) return;
  // Must precede ElementAt, as it may move the buffer. It also checks the sum of count and N, so
  // the addition at the end cannot overflow.
  Reserve(N);
  // One pointer walks the buffer: the stores could otherwise alias the
  // list's own fields, which would be read again for every point.
  uint8_t* at = ElementAt(FElementsCount);
  for (int32_t i = 0; i < N; ++i, at += sizeof(TPointItem)) {
    const TPointItem p{Points[i].X, Points[i].Y, false};
    std::memcpy(at, &p, sizeof p);
  }
  FElementsCount += N;
}

void TPointElementsList::Insert(int32_t Position, int32_t X, int32_t Y, bool Examined) {
  RequirePointSize(FElementSize);
  TPointItem p{X, Y, Examined};
  TElementsList::Insert(Position, &p);
}

int32_t TPointElementsList::Find(int32_t X, int32_t Y) const {
  // An empty list holds nothing to misread, so it answers -1 whatever its element size.
  if (FElementsCount > 0) RequirePointSize(FElementSize);
  for (int32_t i = 0; i < FElementsCount; ++i) {
    TPointItem p;
    std::memcpy(&p, ElementAt(i), sizeof p);
    if (p.X == X && p.Y == Y) return i;
  }
  return -1;
}

bool TPointElementsList::Contains(const TPointElementsList& OtherList) const {
  // Unlike TPointList::Contains, one shared point is enough here, and an empty list on either side
  // gives false.
  if (FElementsCount == 0 || OtherList.FElementsCount == 0) return false;
  for (int32_t i = 0; i < FElementsCount; ++i) {
    TPointItem p = GetPoint(i);
    if (OtherList.Find(p.X, p.Y) >= 0) return true;
  }
  return false;
}

}  // namespace newvcl32
