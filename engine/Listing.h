// Remote folder listings: the listing text arrives in pieces; complete lines are filed by the
// command that produced them (NLST names, LIST lines), and the two listings are paired into the
// list of plain files the multi-file commands work on. File-name masks such as "*.*" and "ACH*.edi"
// are matched character by character, without regard to the case of A to Z.
#pragma once

#include <functional>
#include <string>

#include "engine/RunRecords.h"

namespace brannoc {

// Receives one status-log line.
using TLogLine = std::function<void(const std::string&)>;
// Asked before each listing entry is handled; false stops the loop (cancel, time-out, size bound).
using TKeepGoing = std::function<bool()>;

// Where the listing text goes; the script thread's own fields.
struct TListingTarget {
    const std::string& LastVerb;  // verb of the last command the component sent
    std::string& Remainder;       // text not yet ended by a line break
    TStringList& NameList;        // names of name listings
    TStringList& FileList;        // lines of directory listings
};

// Cuts the complete lines off `piece` (after the remainder of earlier pieces) and files them by
// `LastVerb`: "NLST" names into NameList, "LIST" lines into FileList, anything else is dropped.
// When `keepGoing` says stop, the rest of the text is dropped (the remainder too) and false is returned.
bool ParseListing(const std::string& piece, TListingTarget target, const TLogLine& log,
                  const TKeepGoing& keepGoing = nullptr);

// Cuts the first line (meant to end with CR LF) off `buffer`.
void SplitFirstLine(std::string& buffer, std::string& line);

// Rebuilds `fileList` from its directory-listing lines and the names of `nameList`: the names, in
// name-listing order, that stand as plain entries at the end of a listing line. Linear in the size of
// the two listings. When `keepGoing` says stop, the list holds the names paired so far and false is
// returned.
bool BuildFileList(TStringList& fileList, const TStringList& nameList, const TLogLine& log,
                   const TKeepGoing& keepGoing = nullptr);

bool MatchesMask(const std::string& mask, const std::string& name);
bool WildcardMatch(const std::string& pattern, const std::string& text);
// The lower-cased text after the first "." (the whole text lower-cased when it has none).
std::string NameExtension(const std::string& text);
// The part of a remote path after its last "/".
std::string RemoteFileName(const std::string& path);

// Whether a remote file name may be used as one local file name inside a chosen folder: it must
// not be empty, hold a path separator or drive colon, or consist only of dots and blanks ("..").
bool IsPlainLocalName(const std::string& name);

}  // namespace brannoc
