#include "engine/Listing.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/FtpOperations.h"
#include "engine/ScriptRunContext.h"
#include "engine/ScriptText.h"

namespace brannoc {
namespace {

// Directory lines of MS-DOS style listings (IIS and other Windows servers) mark folders with
// "<DIR>" instead of a leading "d".
bool IsFolderLine(const std::string& line) {
    return line[0] == 'd' || line[0] == 'D' || line.find(" <DIR> ") != std::string::npos;
}

// Where `pattern` first occurs in `text` (npos when nowhere), in time linear in both: a server's
// line may be long, and a plain search could take the square of its length.
size_t FindFirst(std::string_view text, std::string_view pattern) {
    if (pattern.empty())
        return 0;
    std::vector<size_t> border(pattern.size(), 0);
    for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = border[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        border[i] = k;
    }
    for (size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != pattern[k])
            k = border[k - 1];
        if (text[i] == pattern[k])
            ++k;
        if (k == pattern.size())
            return i + 1 - k;
    }
    return std::string_view::npos;
}

bool GoOn(const TKeepGoing& keepGoing) {
    return !keepGoing || keepGoing();
}

}  // namespace

void SplitFirstLine(std::string& buffer, std::string& line) {
    if (buffer.find('\r') == std::string::npos) {
        line = buffer;
        buffer.clear();
        return;
    }
    if (buffer[0] == '\r')
        buffer.erase(0, 1);
    size_t cr = buffer.find('\r');
    line = cr == std::string::npos ? std::string() : buffer.substr(0, cr);
    // The line is taken to end with CR LF: two characters go with it, whatever they are.
    buffer.erase(0, std::min(buffer.size(), line.size() + 2));
}

bool ParseListing(const std::string& piece, TListingTarget target, const TLogLine& log,
                  const TKeepGoing& keepGoing) {
    log("LastCommand = " + target.LastVerb);
    // A piece that completes no line only lengthens the remainder: appended in place, a line that
    // never ends costs no more than its length.
    const size_t firstCr = piece.find('\r');
    const bool crWaits = !target.Remainder.empty() && target.Remainder.back() == '\r';
    if (!crWaits && (firstCr == std::string::npos || firstCr + 1 == piece.size())) {
        target.Remainder += piece;
        return true;
    }
    const std::string buffer = target.Remainder + piece;
    target.Remainder.clear();
    // Lines are cut by position, not by erasing them from the front: a piece may hold a whole
    // folder's listing. Each step does what SplitFirstLine does to the text that is left.
    size_t pos = 0;
    while (pos < buffer.size()) {
        // A CR that ends the piece may be followed by its LF in the next piece: wait for it, so
        // the LF does not become the first character of the next line.
        size_t cr = buffer.find('\r', pos);
        if (cr == std::string::npos || cr == buffer.size() - 1) {
            target.Remainder = buffer.substr(pos);
            return true;
        }
        if (!GoOn(keepGoing))
            return false;
        if (buffer[pos] == '\r')
            ++pos;
        cr = buffer.find('\r', pos);
        std::string line = cr == std::string::npos ? std::string() : buffer.substr(pos, cr - pos);
        // The line is taken to end with CR LF: two characters go with it, whatever they are.
        pos = std::min(buffer.size(), pos + line.size() + 2);
        if (target.LastVerb == "NLST") {
            if (!line.empty()) {
                log("NLST => " + line);
                target.NameList.push_back(std::move(line));
            }
        } else if (target.LastVerb == "LIST") {
            target.FileList.push_back(std::move(line));
        }
    }
    return true;
}

bool BuildFileList(TStringList& fileList, const TStringList& nameList, const TLogLine& log,
                   const TKeepGoing& keepGoing) {
    // A name pairs with a plain-file line when it stands after one of the line's blanks up to the
    // line's end and does not occur earlier in the line. So each line is looked at only after its
    // blanks, and only tails as long as some name are looked up in the index of the names.
    std::unordered_set<std::string_view> names;
    std::unordered_set<size_t> lengths;
    for (const std::string& name : nameList) {
        if (!GoOn(keepGoing)) {
            fileList.clear();
            return false;
        }
        names.insert(name);
        lengths.insert(name.size());
    }
    std::unordered_set<std::string_view> paired;  // views of nameList's names
    for (const std::string& line : fileList) {
        if (!GoOn(keepGoing)) {
            fileList.clear();
            return false;
        }
        if (line.empty() || IsFolderLine(line) || line.find('-') == std::string::npos)
            continue;
        for (size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ', blank + 1)) {
            const size_t length = line.size() - blank - 1;
            if (lengths.count(length) == 0)
                continue;
            const auto name = names.find(std::string_view(line).substr(blank + 1));
            if (name != names.end() && paired.count(*name) == 0 && FindFirst(line, *name) == blank + 1)
                paired.insert(*name);
        }
    }
    fileList.clear();
    for (const std::string& name : nameList) {
        if (!GoOn(keepGoing))
            return false;
        if (paired.count(name) != 0) {
            fileList.push_back(name);
            log("File List=> " + name);
        }
    }
    return true;
}

std::string NameExtension(const std::string& text) {
    size_t dot = text.find('.');
    return LowerCase(dot == std::string::npos ? text : text.substr(dot + 1));
}

bool WildcardMatch(const std::string& pattern, const std::string& text) {
    if (pattern.size() > text.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*')
            return true;
        if (pattern[i] != '?' && pattern[i] != text[i])
            return false;
    }
    return true;
}

bool MatchesMask(const std::string& mask, const std::string& name) {
    if (mask == "*.*")
        return true;
    std::string file = name;
    if (file.find('\\') != std::string::npos)
        file = file.substr(file.find_last_of("\\:") + 1);
    auto base = [](const std::string& text) {
        size_t dot = text.find('.');
        return dot == std::string::npos ? std::string() : LowerCase(text.substr(0, dot));
    };
    std::string maskBase = base(mask), maskExt = NameExtension(mask);
    if (maskBase != "*" && !WildcardMatch(maskBase, base(file)))
        return false;
    if (maskExt != "*" && !WildcardMatch(maskExt, NameExtension(file)))
        return false;
    return true;
}

std::string RemoteFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPlainLocalName(const std::string& name) {
    if (name.find_first_of("/\\:") != std::string::npos)
        return false;
    return name.find_first_not_of(". ") != std::string::npos;
}

void TFtpOperations::ParseListing(const std::string& Piece) {
    brannoc::ParseListing(
        Piece, {LastVerb, ListRemainder, NameList, FileList},
        [this](const std::string& line) { LogStatus(line); }, [this] { return ListingGoesOn(true); });
}

void TFtpOperations::BuildFileList() {
    brannoc::BuildFileList(
        FileList, NameList, [this](const std::string& line) { LogStatus(line); },
        [this] { return ListingGoesOn(false); });
}

bool TFtpOperations::FilesAvailable(const std::string& Mask) {
    bool result = PerformFTPFunc(fFILESAVAILABLE, Mask, "");
    if (!result) {
        return false;
    }
    FileList.clear();
    result = PerformFTPFunc(fLISTDIR, "", "");
    // A cancel during the listing is reported as such, not as an empty folder; a listing over its
    // bounds has its own failure.
    if (host_.CheckRunState() || ListingTooLarge) {
        return false;
    }
    BuildFileList();
    for (const std::string& entry : FileList) {
        if (host_.RunCancelled()) {
            host_.CheckRunState();
            return false;
        }
        if (MatchesMask(Mask, entry)) {
            return result;
        }
    }
    if (host_.CheckRunState()) {
        return false;
    }
    State().SetResult(0, "");
    host_.FinishWithMessage("No files found.");
    LogStatus("Exiting with No Files Found");
    return false;
}

bool TFtpOperations::ListingGoesOn(bool CountEntry) {
    if (ListingStopped) {
        return false;
    }
    if (CountEntry && ++ListedEntries > MaxListingEntries) {
        RefuseListing("Listing too large - more than " + std::to_string(MaxListingEntries) + " entries");
        return false;
    }
    const bool cancelled = host_.RunCancelled();
    const bool late = Waiting.load() && DeadlinePassed();
    if (!cancelled && !late) {
        return true;
    }
    // The result fields are set as by the wait of the operation; the component stops listing.
    if (cancelled) {
        host_.CheckRunState();
    } else {
        CheckTimeout();
    }
    ListingStopped = true;
    ListRemainder.clear();
    if (Waiting.load()) {
        FTP->Abort();
    }
    return false;
}

void TFtpOperations::RefuseListing(const std::string& Text) {
    LogStatus("*ERROR* " + Text);
    State().SetResult(-1, Text);
    ListingTooLarge = true;
    ListingStopped = true;
    ListRemainder.clear();
    FTP->Abort();
}

}  // namespace brannoc
