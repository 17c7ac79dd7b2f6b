// The calling program's side of a loaded document: every reading is a
// question to the worker (formats/pdf/PdfQueries.h), whose answers come as
// numbers, texts and bytes, each checked before it is used.
//
//   TPdfComponent   TakeFileTurn, Ask, PageFacts, ImageFacts, Information,
//                   Outlines, Refused
//   ReadAnswer      an answer's bytes, read from its memory file
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "formats/pdf/PdfClientState.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"

namespace newvcl32 {

// Read, not mapped: the worker could shrink a mapped file under the reader.
void ReadAnswer(int Fd, uint64_t Bytes, char* To, uint64_t At) {
  uint64_t done = 0;
  while (done < Bytes) {
    const ssize_t n = ::pread(Fd, To + done, size_t(Bytes - done), off_t(At + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("The PDF worker's answer could not be read");
    done += uint64_t(n);
  }
}

namespace {

// Whether a number of an answer is one the question can have.
bool Within(double Value, double Least, double Most) { return Value >= Least && Value <= Most; }

// Whether a number of an answer is a whole one the question can have.
bool WholeWithin(double Value, double Least, double Most) {
  return Within(Value, Least, Most) && Value == std::floor(Value);
}

std::string AnswerText(int Fd, uint64_t Bytes, uint64_t Most) {
  if (Bytes > Most) throw std::runtime_error("The PDF worker's answer is larger than any it gives");
  std::string text(size_t(Bytes), '\0');
  ReadAnswer(Fd, Bytes, text.data());
  return text;
}

}  // namespace

bool TPdfComponent::Refused() const { return FImpl->Refusal != 0; }

int32_t TPdfComponent::TakeFileTurn(std::optional<vcl::TKnownFileReading>& Turn) {
  if (!FImpl->KnownFile || !FImpl->Shared.InFile()) return 1;
  std::string error;
  const int fd = FImpl->Shared.Fd(error);
  if (fd < 0) return Fail(pdfErrOpenInput, error);
  Turn.emplace(fd, FImpl->Known);
  if (Turn->Code() == 0) return 1;
  const std::string text = "Cannot open file \"" + FImpl->FileName + "\". " + Turn->Reason();
  Turn.reset();
  return Fail(pdfErrOpenInput, text);
}

int32_t TPdfComponent::Ask(uint32_t Query, int32_t Page, int32_t Image, double* Values,
                           const std::function<void(int, uint64_t)>& Take, std::string* Text) {
  if (FImpl->Refusal != 0) return Fail(FImpl->Refusal, FImpl->RefusalText);
  std::optional<vcl::TKnownFileReading> turn;
  if (TakeFileTurn(turn) == 0) return 0;
  pdfrender::TAnswer answer;
  try {
    // The image, its file or its resolution: the bounds of image data.
    const bool decodes = Query == pdfquery::qImageFile || Query == pdfquery::qImageBlock ||
                         Query == pdfquery::qImageFacts;
    // The answer's numbers reach Values before its bytes are taken: they
    // say what the bytes are.
    pdfrender::TTakeBytes take;
    if (Take)
      take = [&](int Fd, uint64_t Bytes, const double* Numbers) {
        if (Values) std::memcpy(Values, Numbers, sizeof answer.Values);
        Take(Fd, Bytes);
      };
    answer = pdfrender::QueryInWorker(FImpl->Shared, FImpl->Password, Query, Page, Image, decodes, take);
  } catch (const std::bad_alloc&) {
    return Fail(pdfErrImage, "Not enough memory for the PDF worker's answer");
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  // A worker that could not be used says nothing of the document: the
  // next call may find one that can.
  if (answer.Refused && !answer.WorkersFault) {
    FImpl->Refusal = answer.Code;
    FImpl->RefusalText = answer.Text;
  }
  if (answer.Code != 0) return Fail(answer.Code, answer.Text, answer.WorkersFault);
  if (Values) std::memcpy(Values, answer.Values, sizeof answer.Values);
  if (Text) *Text = answer.Text;
  return Succeed();
}

bool TPdfComponent::PageFacts(int32_t Page, const double*& Facts) {
  auto found = FImpl->PageFacts.find(Page);
  if (found == FImpl->PageFacts.end()) {
    double values[4] = {};
    if (Ask(pdfquery::qPage, Page, 0, values) != 1) return false;
    const double r = values[0];
    if (!(r == 0 || r == 90 || r == 180 || r == 270) || !Within(values[1], 0, 1e9) || !Within(values[2], 0, 1e9)) {
      Fail(pdfErrDamaged, "The PDF worker's page size is not one");
      return false;
    }
    found = FImpl->PageFacts.emplace(Page, std::array<double, 3>{values[0], values[1], values[2]}).first;
  }
  Facts = found->second.data();
  return true;
}

bool TPdfComponent::ImageFacts(int32_t Image, const double*& Facts) {
  auto found = FImpl->ImageFacts.find(Image);
  if (found == FImpl->ImageFacts.end()) {
    double values[4] = {};
    if (Ask(pdfquery::qImageFacts, 0, Image, values) != 1) return false;
    if (!Within(values[0], 0, 1) || !Within(values[1], 0, INT32_MAX) || !Within(values[2], 0, INT32_MAX)) {
      Fail(pdfErrDamaged, "The PDF worker's image facts are not any");
      return false;
    }
    found = FImpl->ImageFacts.emplace(Image, std::array<double, 3>{values[0], values[1], values[2]}).first;
  }
  Facts = found->second.data();
  return true;
}

bool TPdfComponent::Information() {
  if (FImpl->InformationKnown) return true;
  double values[4] = {};
  std::string texts[7];
  std::string metadataText;
  // Six keys and a metadata packet of at most 16 MiB, each with its length.
  const uint64_t most = pdflimits::kMaxMetadataBytes + (uint64_t(64) << 20);
  const int32_t asked = Ask(pdfquery::qInformation, 0, 0, values, [&](int Fd, uint64_t Bytes) {
    const std::string all = AnswerText(Fd, Bytes, most);
    size_t at = 0;
    for (std::string& text : texts) {
      uint32_t size = 0;
      if (all.size() - at < 4) throw std::runtime_error("The PDF worker's answer is cut short");
      std::memcpy(&size, all.data() + at, 4);
      at += 4;
      if (all.size() - at < size) throw std::runtime_error("The PDF worker's answer is cut short");
      text.assign(all, at, size);
      at += size;
    }
  }, &metadataText);
  if (asked != 1) return false;
  // The metadata's failure is a code of the component's: a number beyond
  // them is no answer, and is not cast to one.
  if (!WholeWithin(values[0], 0, 999)) {
    Fail(pdfErrDamaged, "The PDF worker's answer about the metadata is not one", true);
    return false;
  }
  for (int i = 0; i < 7; ++i) FImpl->Information[i] = std::move(texts[i]);
  FImpl->MetadataCode = int32_t(values[0]);
  FImpl->MetadataText = std::move(metadataText);
  FImpl->InformationKnown = true;
  return true;
}

bool TPdfComponent::Outlines() {
  if (FImpl->OutlinesKnown) return true;
  std::vector<TImpl::TOutline> outlines;
  double values[4] = {};
  if (FImpl->Loaded) {
    if (FImpl->Refusal != 0) return Fail(FImpl->Refusal, FImpl->RefusalText) == 1;
    // At most the walk's bookmarks, each with two IDs and its title.
    const uint64_t most = pdflimits::kMaxOutlinesWalked * 12 + pdflimits::kMaxOutlineTitleBytes;
    const int32_t asked = Ask(pdfquery::qOutlines, 0, 0, values, [&](int Fd, uint64_t Bytes) {
      const std::string all = AnswerText(Fd, Bytes, most);
      size_t at = 0;
      while (at < all.size()) {
        if (all.size() - at < 12) throw std::runtime_error("The PDF worker's answer is cut short");
        TImpl::TOutline item;
        uint32_t size = 0;
        std::memcpy(&item.First, all.data() + at, 4);
        std::memcpy(&item.Next, all.data() + at + 4, 4);
        std::memcpy(&size, all.data() + at + 8, 4);
        at += 12;
        if (all.size() - at < size) throw std::runtime_error("The PDF worker's answer is cut short");
        item.Title.assign(all, at, size);
        at += size;
        outlines.push_back(std::move(item));
      }
    });
    if (asked != 1) return false;
  }
  // Every ID names one of the bookmarks, or none.
  const double count = double(outlines.size());
  bool valid = !FImpl->Loaded || (values[0] == count && WholeWithin(values[1], 0, count) &&
                                  count <= double(pdflimits::kMaxOutlinesWalked));
  for (const TImpl::TOutline& item : outlines)
    valid = valid && Within(item.First, 0, count) && Within(item.Next, 0, count);
  if (!valid) {
    Fail(pdfErrDamaged, "The PDF worker's bookmarks are not any", true);
    return false;
  }
  FImpl->Outlines = std::move(outlines);
  FImpl->FirstOutline = int32_t(values[1]);
  FImpl->OutlinesKnown = true;
  return true;
}

}  // namespace newvcl32
