// The worker's checks of a document against the bounds of
// formats/pdf/PdfLimits.h, applied to qpdf's objects (formats/pdf/worker/limits.cpp).
//
//   IsPdfWhite, IsPdfDelimiter   the characters PDF's syntax sets apart
//   TBudgetPipeline      decoded bytes counted (and kept) against a budget
//   CountInnerStages     the output of each filter of a chain but the last
//   DecodeCounted        a stream's data decoded against a budget
//   IntKey               a dictionary's integer, a real clamped to 64 bits
//   CheckPredictors      predictor rows of a stream's filters
//   CheckAnnotationCount a page's annotations, counted before any is read
//   TPageTreeFacts       what the opening's walk of the page tree found
//   CheckDocumentBounds  objects, object streams and the page tree, at load
//   CheckCrossReferenceSections   what qpdf reads of the cross-reference
//                        sections, before it reads them
//   MemorySource, OpenCounted   a document opened by qpdf after that count
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/pdf/PdfLimits.h"

namespace newvcl32 {
namespace pdflimits {

// PDF's white-space characters, and the delimiters that end a run of
// regular ones.
inline bool IsPdfWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
inline bool IsPdfDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// Counts decoded bytes against a budget, keeping them when asked; what
// goes beyond it sets Overflow, is kept as far as it fits, and stops the
// decoding with std::length_error.
class TBudgetPipeline : public Pipeline {
public:
  TBudgetPipeline(TBudget& Budget, std::string* Keep)
      : Pipeline("counted", nullptr), FBudget(Budget), FKeep(Keep) {}
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}
  bool Overflow = false;

private:
  TBudget& FBudget;
  std::string* FKeep;
};

// Adds to Budget the output of every filter of Stream's chain but the last,
// as qpdf decodes it at Level; false once the budget is spent. No chain of
// filters runs with nothing counted: the last stage's output is what its
// caller counts.
bool CountInnerStages(QPDFObjectHandle Stream, qpdf_stream_decode_level_e Level, TBudget& Budget);
// Decodes Stream's data through its generic filters, adding its size and
// that of every stage before the last (CountInnerStages) to Budget (and its
// bytes to Keep when given, as far as they fit); false once the budget is
// spent, the decoding stopped there. Damaged data counts as far as it
// decodes; Decoded tells whether the filters could be undone at all (data
// that cannot is counted as stored).
bool DecodeCounted(QPDFObjectHandle Stream, TBudget& Budget, std::string* Keep, bool* Decoded = nullptr);
// Dict's integer at Key: a real rounded toward zero and clamped to 64 bits,
// Default for anything else (a non-dictionary, a missing key, not a number).
int64_t IntKey(QPDFObjectHandle Dict, const char* Key, int64_t Default);
// Raises EPdfLimit when a predictor of the stream dictionary's filters has
// rows longer than MaxRow bytes (or no rows at all).
void CheckPredictors(QPDFObjectHandle Dict, uint64_t MaxRow);
// Refuses a page (named "Page N", or as Named says) with more than
// kMaxCopiedAnnotations annotations: the drawing checks would walk each
// one's appearance and the copy carry each one.
void CheckAnnotationCount(QPDFObjectHandle Page, const std::string& Named);
// What CheckDocumentBounds's walk of the page tree found. Pages is the
// number of pages qpdf's list of them (QPDF::getAllPages) has, known
// without making it when the tree is one qpdf takes as it stands: every
// node an indirect dictionary of /Type /Pages met once, every page an
// indirect dictionary of /Type /Page without /Kids met once, the root
// without /Parent, and nothing qpdf warned about meanwhile; -1 otherwise
// (the list is to be made to know). The objects read from their object
// streams' data and those qpdf read (formats/pdf/worker/PdfPageTree.h).
struct TPageTreeFacts {
  int64_t Pages = -1;
  uint64_t ReadFromStreams = 0;
  uint64_t ReadByQpdf = 0;
};
// At load, before qpdf walks the document: its objects, object streams and
// page tree, counted (formats/pdf/PdfLimits.h); Tree, when given, takes what
// the walk found of the tree.
void CheckDocumentBounds(QPDF& Document, uint64_t FileSize, TPageTreeFacts* Tree = nullptr);
// Before qpdf opens the document Source holds: its chain of cross-reference
// sections walked as qpdf walks it, and what qpdf would read of it counted
// (formats/pdf/worker/xref_sections.cpp); raises EPdfLimit beyond a count.
// Source is left at its start.
void CheckCrossReferenceSections(std::shared_ptr<InputSource> Source);
// Size bytes at Bytes (which outlive the source) as qpdf's input.
std::shared_ptr<InputSource> MemorySource(const char* Bytes, size_t Size);
// Document opened from Source by qpdf, its sections counted first; every
// byte qpdf (and the count of its sections) reads from Source token by
// token or line by line, then and later, counted against TokenAllowance
// (formats/pdf/worker/PdfCountedSource.h); a counted source given is used
// as it is, with its own allowance. CheckDocumentBounds refuses a document
// whose count went beyond it.
void OpenCounted(QPDF& Document, std::shared_ptr<InputSource> Source, const std::string& Password,
                 uint64_t TokenAllowance = kMaxTokenBytes);

}  // namespace pdflimits
}  // namespace newvcl32
