// The scripting facility runs "do shell script" for real through /bin/sh, after the administrator
// prompt when the script asks for administrator privileges.
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSAppleScript.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Stands in for the administrator prompt: records every prompt text it is asked to show and
// returns its fixed answer.
class Prompt : public foundation::AdministratorAuthority {
public:
    explicit Prompt(Answer a)
        : answer(a) {}
    Answer authorize(const std::string& prompt) override {
        shown.push_back(prompt);
        return answer;
    }
    Answer answer;
    std::vector<std::string> shown;
};

struct Failure {
    long number = 0;
    std::string message;
};

// Runs a script; the failure's number and message when it fails.
std::pair<std::optional<std::string>, Failure> run(const std::string& source) {
    auto script = NSAppleScript::withSource(source);
    // A source that does not compile fails the test, and run then returns no result with a zero
    // failure.
    if (!script)
        ADD_FAILURE() << "not compiled: " << source;
    if (!script)
        return {};
    CFDictionaryRef info = nullptr;
    auto result = script->executeAndReturnError(&info);
    Failure failure;
    // The error info comes back owned, so the Ref releases it after the number and message are
    // read.
    if (info != nullptr) {
        cf::Ref<CFDictionaryRef> owned(info);
        auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(info, NSAppleScriptErrorNumber));
        CFNumberGetValue(number, kCFNumberLongType, &failure.number);
        failure.message =
            cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(info, NSAppleScriptErrorMessage)))
                .value_or("");
    }
    // A run has either a result or error info, never both and never neither.
    EXPECT_EQ(result.has_value(), info == nullptr);
    return {result, failure};
}

class AppleScript : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix gives each test its own folder.
        folder = fs::temp_directory_path() / ("tolvi-applescript-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Uninstalling the authority keeps one test's prompt from answering the next.
        foundation::installAdministratorAuthority(nullptr);
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(AppleScript, OnlyTheShellScriptStatementCompiles) {
    struct Case {
        const char* source;
        bool compiles;
        const char* command;
    };
    const Case cases[] = {
        {R"(do shell script "true")", true, "true"},
        {R"(  do   shell script "a \"b\" c\\d" with administrator privileges  )", true, R"(a "b" c\d)"},
        {R"(do shell script "x" with administrator privileges with prompt "Why")", true, "x"},
        {R"(do shell script "x" with prompt "Why" with administrator privileges)", true, "x"},
        {R"(do shell script "tab\there\nline")", true, "tab\there\nline"},
        {R"(do shell script "x" with prompt "a" with prompt "b")", false, ""},
        {R"(do shell script "x" with administrator privileges with administrator privileges)", false, ""},
        {R"(do shell script "unterminated)", false, ""},
        {R"(do shell script "bad \q escape")", false, ""},
        {R"(do shell scripts "x")", false, ""},
        {R"(display dialog "x")", false, ""},
        {R"(do shell script "x" and more)", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        auto script = NSAppleScript::withSource(c.source);
        EXPECT_EQ(script != nullptr, c.compiles) << c.source;
        if (script && c.compiles) {
            EXPECT_EQ(script->command(), c.command) << c.source;
        }
    }
}

TEST_F(AppleScript, TheCommandsOutputIsTheResultAndAFailureCarriesItsStatusAndErrorText) {
    // The output's trailing newline is trimmed; a failing command gives its exit status as the
    // number and its trimmed standard error as the message.
    auto [out, none] = run(R"(do shell script "printf 'one\ntwo\n'")");
    EXPECT_EQ(out, "one\ntwo");
    auto [failed, failure] = run(R"(do shell script "echo 'it broke' >&2; exit 3")");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failure.number, 3);
    EXPECT_EQ(failure.message, "it broke");
}

// Both streams get 300000 bytes, so the command finishes only if both pipes are read while it
// runs; the script's '\\0' reaches the shell as \0, turning each zero byte into a.
TEST_F(AppleScript, AnOutputLargerThanAPipeDoesNotStallTheCommand) {
    auto [out, failure] =
        run(R"(do shell script "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero >&2")");
    ASSERT_TRUE(out) << failure.message;
    EXPECT_EQ(out->size(), 300000u);
}

TEST_F(AppleScript, AdministratorPrivilegesAskThePromptFirstAndRunOnlyWhenApproved) {
    using Answer = foundation::AdministratorAuthority::Answer;
    struct Case {
        Answer answer;
        long number; // 0: ran
    };
    // Approved runs the command and creates the marker; cancelled and failed each give their own
    // error number and leave no marker, and every answer shows the prompt exactly once.
    for (const Case c : {Case{Answer::approved, 0}, Case{Answer::cancelled, NSAppleScriptUserCanceledError},
                         Case{Answer::failed, NSAppleScriptAuthorizationFailedError}}) {
        auto prompt = std::make_shared<Prompt>(c.answer);
        foundation::installAdministratorAuthority(prompt);
        const fs::path marker = folder / "ran";
        // Removing the marker first makes its presence afterward prove this iteration ran the
        // command.
        fs::remove(marker);
        auto [out, failure] =
            run("do shell script \"touch '" + marker.string() +
                "'\" with prompt \"TOLVI Router wants to remove itself.\" with administrator "
                "privileges");
        EXPECT_EQ(failure.number, c.number);
        EXPECT_EQ(fs::exists(marker), c.number == 0);
        EXPECT_EQ(prompt->shown, std::vector<std::string>{"TOLVI Router wants to remove itself."});
    }
    // With no authority installed, a privileged script fails authorization instead of running.
    foundation::installAdministratorAuthority(nullptr);
    auto [out, failure] = run(R"(do shell script "true" with administrator privileges)");
    EXPECT_EQ(failure.number, NSAppleScriptAuthorizationFailedError) << "no prompt, no administrator";
}

TEST_F(AppleScript, APlainScriptDoesNotAskThePrompt) {
    // The prompt would cancel, so getting "hi" with no prompt shown proves a plain script never
    // consults it.
    auto prompt = std::make_shared<Prompt>(foundation::AdministratorAuthority::Answer::cancelled);
    foundation::installAdministratorAuthority(prompt);
    auto [out, failure] = run(R"(do shell script "echo hi")");
    EXPECT_EQ(out, "hi");
    EXPECT_TRUE(prompt->shown.empty());
}

} // namespace
