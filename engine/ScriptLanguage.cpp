// Script line syntax and evaluation: command words, argument texts, quoting, "+" joining, the
// variables $0 to $64 and the substitution of parameter values named in braces.
#include <algorithm>

#include "engine/ScriptText.h"
#include "engine/ScriptThread.h"
#include "platform/StrConv.h"

namespace brannoc {

namespace {

constexpr size_t npos = std::string::npos;

// The separator of an argument text: the first "=" when it counts, else the first "," when it
// counts. `counts` is the reader's quote rule.
template <typename Counts>
size_t FindSeparator(const std::string& a, Counts counts) {
    // Only the first "=" and the first "," are tried, and a later one of either is never looked
    // at.
    const size_t eq = a.find('=');
    if (eq != npos && counts(eq)) {
        return eq;
    }
    const size_t comma = a.find(',');
    if (comma != npos && counts(comma)) {
        return comma;
    }
    return npos;
}

// A separator standing after the first double quote does not count.
size_t SeparatorBeforeQuote(const std::string& a) {
    const size_t quote = a.find('"');
    // Example: in a="x,y" the "=" at 1 stands before the quote at 2 and separates; in "a=b"
    // nothing counts, because the quote stands first.
    return FindSeparator(a, [quote](size_t p) { return quote == npos || p < quote; });
}

// For a text whose opening quote has been dropped: a separator before the closing quote does not
// count.
size_t SeparatorAfterQuote(const std::string& r) {
    const size_t quote = r.find('"');
    // Example: for "ab",c the reader passes ab",c, whose closing quote at 2 stands before the ","
    // at 3, so 3 is returned.
    return FindSeparator(r, [quote](size_t p) { return quote == npos || p > quote; });
}

// A line starting with a digit loses everything up to its first dot, so "10. GET x" becomes "GET
// x"; a line without a dot stays whole.
std::string StripLineNumber(const std::string& line) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        const size_t dot = line.find('.');
        if (dot != npos) {
            return Trim(line.substr(dot + 1));
        }
    }
    return line;
}

}  // namespace

std::string TFTPScriptThread::GetCommandWord(const std::string& Line) {
    const std::string text = StripLineNumber(Line);
    // A leading blank gives an empty word, and a line without a blank is all word.
    return UpperCase(text.substr(0, text.find(' ')));
}

std::string TFTPScriptThread::GetCommandArgs(const std::string& Line) {
    const std::string text = StripLineNumber(Line);
    const size_t blank = text.find(' ');
    return blank == npos ? std::string() : Trim(text.substr(blank + 1));
}

// A closed leading quote gives the text inside it and true, and drops what follows, so "a b" x
// gives a b; otherwise Text is only trimmed.
bool TFTPScriptThread::UnquoteString(std::string& Text) {
    std::string t = Trim(Text);
    if (!t.empty() && t[0] == '"') {
        const size_t close = t.find('"', 1);
        if (close != npos) {
            Text = t.substr(1, close - 1);
            return true;
        }
    }
    Text = std::move(t);
    return false;
}

void TFTPScriptThread::SplitPlus(const std::string& Text, std::string& Rest, std::string& Head) {
    const size_t plus = Text.find('+');
    if (plus == npos) {
        Head = Text;
        Rest.clear();
        return;
    }
    Head = Trim(Text.substr(0, plus));
    Rest = Trim(Text.substr(plus + 1));
}

void TFTPScriptThread::ParseParam(const std::string& Line, std::string& Name, std::string& Value) {
    const size_t dash = Line.find('-');
    const size_t eq = Line.find('=');
    const size_t start = dash == npos ? 0 : dash + 1;
    // Name lies between the first "-" and the first "=", upper-cased and untrimmed, so -Host=ftp
    // gives HOST and ftp; with no "=", or one before the "-", Name is empty and Value is the whole
    // line.
    Name = (eq == npos || eq < start) ? std::string() : UpperCase(Line.substr(start, eq - start));
    Value = eq == npos ? Line : Line.substr(eq + 1);
    if (!Value.empty() && Value.back() == '\r') {
        Value.pop_back();
    }
}

std::string TFTPScriptThread::FindParam(const TStringListRef& Params, const std::string& Name) {
    if (Params) {
        for (const std::string& line : *Params) {
            if (line.empty()) {
                continue;
            }
            std::string name, v;
            ParseParam(line, name, v);
            // The name is matched exactly against the upper-cased one, so Name must be upper-case;
            // the first match wins, and an empty value looks like a missing name.
            if (name == Name) {
                return v;
            }
        }
    }
    return {};
}

std::string TFTPScriptThread::LookupParam(const std::string& Name) const {
    std::string value = FindParam(Settings.ParamList, Name);
    // A name holding DOWNLOAD falls back to the download path when the list gives nothing.
    if (value.empty() && Name.find("DOWNLOAD") != npos && !Settings.Info.DownloadPath.empty()) {
        value = Settings.Info.DownloadPath;
    }
    return value;
}

std::string TFTPScriptThread::SubstituteBraces(const std::string& Text) const {
    return SubstituteBracesWith(Text, [this](const std::string& name) { return LookupParam(name); });
}

std::string TFTPScriptThread::SubstituteBracesWith(
    const std::string& Text, const std::function<std::string(const std::string&)>& Lookup) {
    const size_t open = Text.find('{');
    if (open == npos) {
        return Text;
    }
    const size_t close = Text.find('}', open + 1);
    const std::string name =
        close == npos ? std::string() : UpperCase(Text.substr(open + 1, close - open - 1));
    return Text.substr(0, open) + Lookup(name);
}

void TFTPScriptThread::Evaluate(std::string& Text) const {
    // Example: with $1 holding a.txt, "log_" + $1 gives log_a.txt; without a "$" or "{" a "+"
    // stays in the text.
    const bool hasRef = Text.find('$') != npos || Text.find('{') != npos;
    if (hasRef && Text.find('+') != npos) {
        Text = JoinPlusTerms(Text, [this](std::string term) {
            return UnquoteString(term) ? term : SubstituteBraces(ResolveVar(term));
        });
        return;
    }
    // An empty result keeps Text as it was, so "$3" with $3 empty stays $3.
    std::string v = SubstituteBraces(ResolveVar(Text));
    if (!v.empty()) {
        Text = std::move(v);
    }
}

std::string TFTPScriptThread::JoinPlusTerms(const std::string& Text,
                                            const std::function<std::string(std::string)>& Term) {
    // Quotes do not protect a "+": every "+" cuts a term.
    const std::string whole = Trim(Text);
    std::string result;
    size_t from = 0;
    while (true) {
        const size_t plus = whole.find('+', from);
        // Terms go out untrimmed, and a "+" at either end adds an empty term.
        result += Term(whole.substr(from, plus == npos ? npos : plus - from));
        if (plus == npos) {
            return result;
        }
        from = plus + 1;
    }
}

std::string TFTPScriptThread::GetArgRaw(const std::string& Line) {
    const std::string a = GetCommandArgs(Line);
    if (a.empty()) {
        return {};
    }
    // Nothing is evaluated: the result is the text inside a closed leading quote, empty for an
    // unclosed one, or else the text before the first "=" or ",", so SETX abc=def gives abc.
    std::string literal = a;
    if (UnquoteString(literal)) {
        return literal;
    }
    if (a[0] == '"') {
        return {};
    }
    const size_t sep = FindSeparator(a, [](size_t) { return true; });
    return sep == npos ? a : Trim(a.substr(0, sep));
}

std::string TFTPScriptThread::GetArgEval(const std::string& Line, int Index, bool& Quoted) const {
    Quoted = false;
    const std::string a = GetCommandArgs(Line);
    if (a.empty()) {
        return {};
    }
    if (Index == 1) {
        std::string literal = a;
        if (UnquoteString(literal)) {
            Quoted = true;
            return literal;
        }
        if (a[0] == '"') {
            Quoted = true;
            return {};
        }
        const size_t sep = SeparatorBeforeQuote(a);
        std::string t = sep == npos ? a : a.substr(0, sep);
        Evaluate(t);
        // With no separator Quoted is set, so GetArgValue does not resolve the already evaluated
        // argument again.
        Quoted = sep == npos;
        return Trim(t);
    }
    // Argument 2.
    if (a.size() > 2 && a.front() == '"' && a.back() == '"') {
        return {};
    }
    std::string t;
    if (a[0] == '"') {
        // Example: for "a b", $2 the rest is a b", $2; the "," after the closing quote separates,
        // so $2 is evaluated.
        const std::string r = a.substr(1);
        const size_t sep = SeparatorAfterQuote(r);
        if (sep == npos) {
            return {};
        }
        t = Trim(r.substr(sep + 1));
    } else {
        const size_t sep = FindSeparator(a, [](size_t) { return true; });
        if (sep == npos) {
            return {};
        }
        t = Trim(a.substr(sep + 1));
    }
    if (UnquoteString(t)) {
        Quoted = true;
        return t;
    }
    Evaluate(t);
    return t;
}

std::string TFTPScriptThread::GetArgEval(const std::string& Line, int Index) const {
    bool quoted = false;
    return GetArgEval(Line, Index, quoted);
}

std::string TFTPScriptThread::GetSubArg(const std::string& Text, int Index, bool& Quoted) const {
    Quoted = false;
    // Splits a given text into up to three parts, each evaluated unless quoted; a quoted first
    // part is the text between its first two quotes.
    const std::string a = Trim(Text);
    if (a.empty()) {
        return {};
    }
    std::string s;
    if (Index == 1) {
        if (a[0] == '"') {
            const size_t close = a.find('"', 1);
            Quoted = true;
            return close == npos ? std::string() : a.substr(1, close - 1);
        }
        const size_t sep = SeparatorBeforeQuote(a);
        std::string t = sep == npos ? a : a.substr(0, sep);
        Evaluate(t);
        return Trim(t);
    }
    if (Index == 2) {
        if (a[0] == '"') {
            const std::string r = a.substr(1);
            const size_t sep = SeparatorAfterQuote(r);
            if (sep == npos) {
                return {};
            }
            s = Trim(r.substr(sep + 1));
        } else {
            const size_t sep = SeparatorBeforeQuote(a);
            if (sep == npos) {
                return {};
            }
            s = Trim(a.substr(sep + 1));
            // Part 2 ends at the next copy of the character that split off part 1, so a,b,c gives
            // b but x=1,2 gives 1,2, because only "=" cuts it.
            const size_t again = s.find(a[sep]);
            if (again != npos) {
                s = Trim(s.substr(0, again));
            }
        }
    } else {
        const size_t sep = SeparatorBeforeQuote(a);
        if (sep == npos) {
            return {};
        }
        s = Trim(a.substr(sep + 1));
        // Part 3 is what follows that second copy, so a,b,c gives c, and a,b, which has none,
        // gives b again.
        const size_t again = s.find(a[sep]);
        if (again != npos) {
            s = Trim(s.substr(again + 1));
        }
    }
    if (UnquoteString(s)) {
        Quoted = true;
        return s;
    }
    Evaluate(s);
    return s;
}

std::string TFTPScriptThread::GetArgValue(const std::string& Line, int Index) const {
    bool quoted = false;
    std::string v = GetArgEval(Line, Index, quoted);
    return quoted ? v : ResolveVar(v);
}

int32_t TFTPScriptThread::VarIndex(const std::string& Text) {
    // The first character is dropped whatever it is and the text is cut at "=", so $12=abc gives
    // 12; text that is no number gives 0.
    std::string t = Text.empty() ? std::string() : Text.substr(1);
    const size_t eq = t.find('=');
    if (eq != npos) {
        t = t.substr(0, eq);
    }
    return platform::StrToIntDef(Trim(t), 0);
}

}  // namespace brannoc
