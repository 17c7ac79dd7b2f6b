// TStringList: a list of text lines.
#include "platform/StringList.h"

#include "platform/Exceptions.h"

namespace vcl {

// Last is inclusive: Insert passes Count(), so it can append, while the others pass Count() - 1,
// which is -1 for an empty list and refuses every index.
void TStringList::CheckIndex(int32_t Index, int32_t Last) const {
  if (Index < 0 || Index > Last) throw EListError(Format("List index out of bounds (%d)", Index));
}

int32_t TStringList::Add(const std::string& S) {
  FLines.push_back(S);
  return Count() - 1;
}

void TStringList::Insert(int32_t Index, const std::string& S) {
  CheckIndex(Index, Count());
  FLines.insert(FLines.begin() + Index, S);
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index, Count() - 1);
  FLines.erase(FLines.begin() + Index);
}

const std::string& TStringList::Strings(int32_t Index) const {
  CheckIndex(Index, Count() - 1);
  return FLines[size_t(Index)];
}

void TStringList::SetStrings(int32_t Index, const std::string& S) {
  CheckIndex(Index, Count() - 1);
  FLines[size_t(Index)] = S;
}

int32_t TStringList::IndexOf(const std::string& S) const {
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i] == S) return int32_t(i);
  return -1;
}

// The last line gets its CR LF too, so SetText restores the same list, empty lines included,
// unless a line itself holds a CR or LF.
std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : FLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(const std::string& Value) {
  FLines.clear();
  size_t start = 0;
  // A break at the very end adds no empty line: "a\r\n" gives one line, "a\n\nb" three.
  while (start < Value.size()) {
    size_t end = Value.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      FLines.push_back(Value.substr(start));
      break;
    }
    FLines.push_back(Value.substr(start, end - start));
    // Steps over CR LF as one break, but "\n\r" counts as two.
    start = end + ((Value[end] == '\r' && end + 1 < Value.size() && Value[end + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace vcl
