// A document written as qpdf read it, for a reader that must see exactly
// what was read and checked.
//
//   WrittenAsRead   the whole document in memory: every object resolved (so
//                   every object stream parsed and every repair made),
//                   written with a plain cross-reference table, no object
//                   streams, stream data as stored, no encryption
#pragma once

#include <string>

#include <qpdf/QPDF.hh>

namespace newvcl32 {
namespace pdfasread {

// Raises what qpdf raises when the document cannot be written.
std::string WrittenAsRead(QPDF& Document);

}  // namespace pdfasread
}  // namespace newvcl32
