// The hidden files a writer keeps beside a file, and their names.
//
//   kHiddenMarker     the word every such name carries, so that no user's
//                     file is taken for one by chance
//   kTemporaryEnd     the end of a temporary's name, after its six letters
//   THiddenKind       the temporary of a whole-file write, the stand-in of a
//                     free name, the undo record of a change in place
//   HiddenPrefix      ".<name>." or, where the folder's name limit leaves no
//                     room, ".<cut-down name>~<hash>."
//   HiddenName        the full name of a hidden file of the file
//   kStandInChoices, StandInName  the names a new file's stand-in may take,
//                     in the order every writer tries them (note 2)
//   UndoRecordName    the name of the undo record of one file (device and
//                     inode) beside one of its names
//   HiddenKindOf      which hidden file of the file a folder entry is, if any
//   FolderOf          the folder part of a path ("." when there is none)
//   BaseOf            the last part of a path
//   FollowLinks       the name a chain of symbolic links ends in, one link
//                     at a time (a bounded number of links)
//
// Notes
//  1. Every hidden name is ".<name>.vantrel-" and a kind: "XXXXXX.tmp" (six
//     letters or digits), "new" or "undo". A name whose hidden names would
//     not fit the folder's limit (pathconf's NAME_MAX) is cut down to its
//     first bytes (never inside a UTF-8 character) and followed by "~" and
//     eight hexadecimal digits of a hash of the whole name, so that two long
//     names that begin alike keep apart. Files of other names, a user's
//     ".name.backup.tmp" or an older writer's ".name.new" among them, are
//     never taken for a writer's. An undo record is named for the file it
//     belongs to as well as for the name: ".<name>.vantrel-undo-<device>-
//     <inode>" (its prefix cut down to leave room for these digits), so a
//     record beside a name that now leads to another file is never taken
//     for that file's. ".<name>.vantrel-undo" is an older writer's record.
//  2. A stand-in's name is ".<name>.vantrel-new"; where something that is
//     no regular file (a link, a pipe, a socket, a folder) stands there and
//     may not be removed (another user's, in a sticky folder), the next of
//     ".<name>.vantrel-new-1" to "-7" serves, so that writers who try them
//     in the same order still meet at one.
#pragma once

#include <cstdint>
#include <string>

namespace vcl {

inline constexpr const char* kHiddenMarker = "vantrel-";
// After mkostemps' "XXXXXX", which is told its length.
inline constexpr const char* kTemporaryEnd = ".tmp";

enum class THiddenKind { None, Temporary, StandIn, UndoRecord };

// The prefix every hidden file of the file at Path begins with (note 1),
// without the folder.
std::string HiddenPrefix(const std::string& Path);
// The path of the hidden file of this kind beside the file; a temporary's
// six letters are "XXXXXX", for mkostemps.
std::string HiddenName(const std::string& Path, THiddenKind Kind);
inline constexpr int kStandInChoices = 8;
// The stand-in's name of choice Choice (0 .. kStandInChoices - 1; note 2)
// beside the file at Path; choice 0 is HiddenName's.
std::string StandInName(const std::string& Path, int Choice);
// The undo record of the file with this device and inode (note 1), in
// the folder of Path.
std::string UndoRecordName(const std::string& Path, uint64_t Device, uint64_t Inode);
// Which hidden file of the file at Path the folder entry Entry is.
THiddenKind HiddenKindOf(const std::string& Entry, const std::string& Path);

std::string FolderOf(const std::string& Path);
std::string BaseOf(const std::string& Path);

// Follows Path while it is a symbolic link, one link at a time, a relative
// link from its own folder, and returns the first name that is not a link:
// the file a save through the link creates or replaces. 0, or ELOOP after
// 40 links, or the errno of a failed readlink.
int FollowLinks(const std::string& Path, std::string& Target);

}  // namespace vcl
