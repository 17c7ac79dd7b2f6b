// A list of text lines.
//
//   TStringList   Add, Insert, Delete, Clear, Count, Strings (index access,
//                 EListError outside the list), IndexOf, Text (the lines
//                 each followed by CRLF) and SetText (splits at CR, LF or CRLF)
//   TStrings      the same class under the name the writers' parameters use
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

class TStringList {
public:
  TStringList() = default;
  virtual ~TStringList() = default;

  int32_t Add(const std::string& S);  // index of the new line
  void Insert(int32_t Index, const std::string& S);
  void Delete(int32_t Index);
  void Clear() { FLines.clear(); }
  int32_t Count() const { return int32_t(FLines.size()); }

  const std::string& Strings(int32_t Index) const;
  void SetStrings(int32_t Index, const std::string& S);
  const std::string& operator[](int32_t Index) const { return Strings(Index); }

  // Exact comparison; -1 when absent.
  int32_t IndexOf(const std::string& S) const;

  std::string Text() const;
  void SetText(const std::string& Value);

private:
  void CheckIndex(int32_t Index, int32_t Last) const;
  std::vector<std::string> FLines;
};

using TStrings = TStringList;

}  // namespace vcl
