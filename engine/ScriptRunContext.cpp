/*
 * Implements the run context: variable access with a range check that turns a bad number into
 * EVarRangeError, results that every accessor reads or writes only under ResultsMutex, and
 * SHOWFILE's opener, which prefers an opener set for tests to the platform shell.
 */
#include "engine/ScriptRunContext.h"

#include "platform/Shell.h"
#include "platform/StrConv.h"

namespace brannoc {

std::string& TScriptRunContext::Var(int32_t n) {
    if (n < 0 || n >= kVarCount) {
        throw EVarRangeError("Variable $" + std::to_string(n) + " is outside $0 to $64");
    }
    return Vars[static_cast<size_t>(n)];
}

const std::string& TScriptRunContext::Var(int32_t n) const {
    // The const overload goes through the non-const one only to share its range check, and changes
    // nothing.
    return const_cast<TScriptRunContext*>(this)->Var(n);
}

std::string TScriptRunContext::ResolveVar(const std::string& Text) const {
    if (Text.empty() || Text[0] != '$') {
        return Text;
    }
    // After the "$", text that is no number reads as $0 through StrToIntDef's default, so "$x"
    // gives $0's value, while $65 or more raises EVarRangeError.
    return Var(platform::StrToIntDef(Text.substr(1), 0));
}

int32_t TScriptRunContext::GetResultCode() const {
    std::lock_guard lock(ResultsMutex);
    return Results.ResultCode;
}

std::string TScriptRunContext::GetResultText() const {
    std::lock_guard lock(ResultsMutex);
    return Results.ResultText;
}

void TScriptRunContext::SetResultCode(int32_t Code) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultCode = Code;
}

void TScriptRunContext::SetResultText(const std::string& Text) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultText = Text;
}

void TScriptRunContext::SetResult(int32_t Code, const std::string& Text) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultCode = Code;
    Results.ResultText = Text;
}

void TScriptRunContext::FailKeepingFirstText(const std::string& Text) {
    std::lock_guard lock(ResultsMutex);
    Results.ResultCode = -1;
    // Example: a first failure sets code -1 with its text, and a second failure only sets the code
    // again and keeps that text.
    if (Results.ResultText.empty()) {
        Results.ResultText = Text;
    }
}

void TScriptRunContext::UpdateResults(const std::function<void(TTestResults&)>& Change) {
    std::lock_guard lock(ResultsMutex);
    Change(Results);
}

TTestResults TScriptRunContext::CopyResults() const {
    std::lock_guard lock(ResultsMutex);
    return Results;
}

void TScriptRunContext::OpenWithShell(const std::string& Path) const {
    if (ShellOpener) {
        ShellOpener(Path);
    } else {
        platform::ShellOpen(Path);
    }
}

}  // namespace brannoc
