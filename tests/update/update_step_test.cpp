/*
 * Checks a single update step on its own: whether it applies to this platform, whether it installs
 * anything, how its placeholders are filled in and which destinations it refuses. The steps are
 * built field by field, without a manifest. Commands go through PreRunLocally by way of
 * preparedCommand, while the destination test calls ResolvePlaceholders directly and compares its
 * failure text. The last test changes the process-wide bootstrapFile and has to put it back, since
 * later tests in the same process share it.
 */
#include "update/update_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/env.hpp"
#include "platform/platform_tags.hpp"
#include "update/update_source.hpp"

namespace zorvik {
namespace {

bool eligible(std::vector<std::string> ifos) {
    UpdateStep step;
    step.IfOS = std::move(ifos);
    return step.IsEligible();
}

TEST(UpdateStep, IsEligibleWhenATagOfThisBuildMatches) {
    // at() throws when platformTags has no entry for this build, so a platform missing from the
    // table fails the test.
    const std::vector<std::string>& tags = platformTags.at(OSArch());
    // An empty list sets no condition on the platform.
    EXPECT_TRUE(eligible({}));
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(eligible({tag}));
        // One matching tag is enough, wherever it stands among tags that do not match.
        EXPECT_TRUE(eligible({"windows", "nowhere", tag}));
    }
    // Other platforms' tags, platform keys and other cases or lengths match nothing.
    std::vector<std::string> others;
    // Platform keys are added unconditionally, this build's own included, so none of them may
    // equal one of its tags. Tags that other platforms share with this build are left out, because
    // they do match.
    for (const auto& [key, keyTags] : platformTags) {
        others.push_back(key);
        for (const std::string& tag : keyTags)
            if (std::ranges::find(tags, tag) == tags.end()) others.push_back(tag);
    }
    for (const std::string& tag : tags) {
        std::string upper = tag;
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        // A tag "linux" gives "Linux", "linux ", "linu" and "". These are not compared with the
        // build's other tags, so a tag that equals another one with its last character cut off
        // would make the test fail.
        others.insert(others.end(), {upper, tag + " ", tag.substr(0, tag.size() - 1), ""});
    }
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(eligible({other}));
    }
    // The whole list together must not match either, unlike the list above in which one tag did.
    EXPECT_FALSE(eligible(others));
}

TEST(UpdateStep, IsInstallNeedsSourceAndDestination) {
    struct Case {
        const char* src;
        const char* dst;
        bool want;
    };
    // Only emptiness counts: a single space in both fields still makes an install, so nothing is
    // trimmed.
    for (const Case c : {Case{"https://h/p", "%INSTALLDIR%/p", true}, Case{" ", " ", true},
                         Case{"https://h/p", "", false}, Case{"", "p", false}, Case{"", "", false}}) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        UpdateStep step;
        step.Src = c.src;
        step.Dst = c.dst;
        EXPECT_EQ(step.IsInstall(), c.want);
    }
}

// A step without a destination prepares without the network or the disk.
std::vector<std::string> preparedCommand(std::vector<std::string> command, const UpdateSource& source) {
    UpdateStep step;
    step.Command = std::move(command);
    const Result<bool> prepared = step.PreRunLocally("/home/p/zorvik", source);
    EXPECT_TRUE(prepared.has_value()) << prepared.error().text;
    // The value tells whether a signature has to be fetched. With value_or(true) a failed
    // preparation fails here as well, instead of reading a value that is not there.
    EXPECT_FALSE(prepared.value_or(true)) << "no signature to fetch";
    return step.Command;
}

TEST(UpdateStep, PreparingReplacesThePlaceholdersWithTheSourcesBootstrapFile) {
    // The space in the path shows that a replaced argument stays one argument.
    // "%BOOTSTRAP%:%INSTALLDIR%" becomes "/opt/zorvik client/bootstrap:/home/p/zorvik", and the
    // unknown "%x%" stays as written.
    const std::string bootstrap = "/opt/zorvik client/bootstrap";
    EXPECT_EQ(preparedCommand({"%INSTALLDIR%/bin/start", "--from", "%BOOTSTRAP%", "%BOOTSTRAP%:%INSTALLDIR%", "%x%"},
                              {.bootstrapFile = &bootstrap}),
              (std::vector<std::string>{"/home/p/zorvik/bin/start", "--from", bootstrap, bootstrap + ":/home/p/zorvik",
                                        "%x%"}));
}

// The program's own files in the install folder, in any case and however the path is written,
// are no destination; names that only resemble them, or lie elsewhere, are.
TEST(UpdateStep, ResolvePlaceholdersRefusesTheProgramsOwnFiles) {
    const std::string installDir = "/home/p/zorvik";
    struct Case {
        const char* dst;
        const char* refused;  // the path the failure names; empty: accepted
    };
    // A relative destination is taken from the install folder, and the path is normalized before
    // it is judged: "%INSTALLDIR%//lib/..//./Bootstrap.SERIAL" is refused as
    // "/home/p/zorvik/Bootstrap.SERIAL", its letter case kept. "%INSTALLDIR%2/bootstrap.serial"
    // becomes "/home/p/zorvik2/bootstrap.serial", a neighbouring folder, which a bare prefix
    // comparison would take for the install folder.
    for (const Case c : {
             Case{"%INSTALLDIR%/bootstrap.serial", "/home/p/zorvik/bootstrap.serial"},
             Case{"bootstrap.lock", "/home/p/zorvik/bootstrap.lock"},
             Case{"Bootstrap.Keys", "/home/p/zorvik/Bootstrap.Keys"},
             Case{"%INSTALLDIR%/bootstrap.keys.1767225600000000000",
                  "/home/p/zorvik/bootstrap.keys.1767225600000000000"},
             Case{"%INSTALLDIR%/bootstrap.log", "/home/p/zorvik/bootstrap.log"},
             Case{"%INSTALLDIR%/bootstrap.log.1", "/home/p/zorvik/bootstrap.log.1"},
             Case{"%INSTALLDIR%/bootstrap.manifest.yml", "/home/p/zorvik/bootstrap.manifest.yml"},
             Case{"%INSTALLDIR%/bootstrap.manifest.yml.gpg", "/home/p/zorvik/bootstrap.manifest.yml.gpg"},
             Case{"%INSTALLDIR%/bootstrap.serial.1767225600000000000",
                  "/home/p/zorvik/bootstrap.serial.1767225600000000000"},
             Case{"%INSTALLDIR%/bootstrap.lock.0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                  "/home/p/zorvik/bootstrap.lock.0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
             Case{"%INSTALLDIR%/bootstrap.serial/x", "/home/p/zorvik/bootstrap.serial/x"},
             Case{"%INSTALLDIR%//lib/..//./Bootstrap.SERIAL", "/home/p/zorvik/Bootstrap.SERIAL"},
             Case{"/home/p/zorvik/bootstrap.lock", "/home/p/zorvik/bootstrap.lock"},
             Case{"%INSTALLDIR%/bootstrap.serial.txt", ""},
             Case{"%INSTALLDIR%/bootstrap.locked", ""},
             Case{"%INSTALLDIR%/lib/bootstrap.serial", ""},
             Case{"%INSTALLDIR%/../bootstrap.serial", ""},
             Case{"%INSTALLDIR%2/bootstrap.serial", ""},
             Case{"%BOOTSTRAP%", ""},
         }) {
        SCOPED_TRACE(c.dst);
        UpdateStep step;
        step.Src = "https://h/p";
        step.Dst = c.dst;
        const Result<> resolved = step.ResolvePlaceholders(installDir, "/opt/zorvik client/bootstrap");
        // Success is turned into an empty text on both sides, so one comparison covers accepted
        // and refused rows.
        EXPECT_EQ(resolved ? "" : resolved.error().text,
                  *c.refused ? std::string("destination is one of the program's own files: ") + c.refused : "");
    }
}

// The entry sets the process-wide path at start-up: a source made before must see it.
TEST(UpdateStep, TheDefaultBootstrapFileIsReadWhenTheStepIsPrepared) {
    // The source has to be made before the exchange below; made after it, a source that copied the
    // path early would pass too.
    const UpdateSource source;
    const std::string before = std::exchange(bootstrapFile, "/usr/bin/zorvik-bootstrap");
    const std::vector<std::string> command = preparedCommand({"%BOOTSTRAP%"}, source);
    // Restored before the expectation. preparedCommand uses only EXPECT checks, so a failed one
    // does not skip this line.
    bootstrapFile = before;
    EXPECT_EQ(command, (std::vector<std::string>{"/usr/bin/zorvik-bootstrap"}));
}

}  // namespace
}  // namespace zorvik
