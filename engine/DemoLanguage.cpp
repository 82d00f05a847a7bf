// The demo replay's readers and evaluation. Words, argument texts, variable references and
// parameter lines follow the script thread's rules; quoting, the second argument and the
// substitution of parameter names in braces follow the replay's own, simpler rules.
#include "engine/DemoThread.h"
#include "engine/ScriptText.h"

namespace brannoc {

namespace {

constexpr size_t npos = std::string::npos;

// The first "=", else the first ",".
size_t DemoSeparator(const std::string& t) {
    const size_t eq = t.find('=');
    return eq != npos ? eq : t.find(',');
}

}  // namespace

bool TFTPDemoThread::UnquoteString(std::string& Text) {
    std::string t = Trim(Text);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        const size_t close = t.find('"', 1);
        Text = t.substr(1, close - 1);
        return close == t.size() - 1;
    }
    Text = std::move(t);
    return false;
}

// No fallback to the download path: a name that matches no parameter line gives nothing.
std::string TFTPDemoThread::LookupParam(const std::string& Name) const {
    return TFTPScriptThread::FindParam(Settings.ParamList, Name);
}

std::string TFTPDemoThread::SubstituteBraces(const std::string& Text) const {
    return TFTPScriptThread::SubstituteBracesWith(
        Text, [this](const std::string& name) { return LookupParam(name); });
}

void TFTPDemoThread::Evaluate(std::string& Text) const {
    const bool hasRef = Text.find('$') != npos || Text.find('{') != npos;
    if (hasRef && Text.find('+') != npos) {
        Text = TFTPScriptThread::JoinPlusTerms(Text, [this](std::string term) {
            return UnquoteString(term) ? term : SubstituteBraces(ResolveVar(term));
        });
        return;
    }
    // One term is not looked up as a variable, and its substitution replaces it even when empty.
    Text = SubstituteBraces(Text);
}

std::string TFTPDemoThread::GetArgEval(const std::string& Line, int Index, bool& Quoted) const {
    Quoted = false;
    const std::string whole = TFTPScriptThread::GetCommandArgs(Line);
    std::string t = whole;
    const bool quoted = UnquoteString(t);
    if (whole.empty() || t.empty()) {
        return {};
    }
    if (Index == 1) {
        if (quoted) {
            Quoted = true;
            return t;
        }
        if (t[0] == '"') {
            const size_t close = t.find('"', 1);
            Quoted = true;
            return close == npos ? std::string() : t.substr(1, close - 1);
        }
        std::string a = t.substr(0, DemoSeparator(t));
        Evaluate(a);
        return Trim(a);
    }
    if (quoted) {
        return {};
    }
    if (t[0] == '"') {
        t.erase(0, 1);
    }
    const size_t sep = DemoSeparator(t);
    if (sep == npos) {
        return {};
    }
    std::string u = Trim(t.substr(sep + 1));
    if (UnquoteString(u)) {
        Quoted = true;
        return u;
    }
    Evaluate(u);
    return u;
}

std::string TFTPDemoThread::GetArgValue(const std::string& Line, int Index) const {
    bool quoted = false;
    std::string v = GetArgEval(Line, Index, quoted);
    return quoted ? v : ResolveVar(v);
}

}  // namespace brannoc
