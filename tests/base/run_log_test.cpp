// The run's log file: stamped lines, the bound on its size, and writes that cannot fail.
#include "base/run_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// "YYYY/MM/DD HH:MM:SS " before each line.
constexpr std::size_t stampSize = 20;

std::string unstamped(const std::string& log) {
    static const std::regex stamp(R"((^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
    return std::regex_replace(log, stamp, "$1");
}

TEST(RunLog, AppendsOneStampedLinePerEventWithLineBreaksEscaped) {
    const test::TempDir dir;
    test::writeFile(dir / "run.log", "kept from before\n");
    const RunLog log(dir / "run.log");
    log.write("start");
    log.write("error: exec: \"a\nb\": no\r");
    const std::string written = test::readFile(dir / "run.log");
    EXPECT_EQ(unstamped(written), "kept from before\nstart\nerror: exec: \"a\\nb\": no\\r\n");
    EXPECT_EQ(written.size(), 17 + 2 * stampSize + 6 + 26) << "each line stamped once";
}

// A player may show the log in a terminal: what a server chose must not drive it, and one run's
// long lines must not push the earlier runs out of the log.
TEST(RunLog, ControlCharactersAreEscapedAndALongLineIsCut) {
    const std::string full(maxRunLogLineBytes, 'a');
    struct Case {
        const char* name;
        std::string line;
        std::string want;
    } const cases[] = {
        {"terminal sequences in a Location", "GET /\x1b[2K\x1b]0;title\a: bad path",
         "GET /\\x1b[2K\\x1b]0;title\\a: bad path"},
        {"C1 controls, DEL and bytes that are not UTF-8",
         "a\xc2\x9b"
         "31m\x7f\x9b",
         "a\\u009b31m\\x7f\\x9b"},
        {"escapes already in a failure's text are not escaped again", "run \"a\\\"\\\\b\": exit status 1",
         "run \"a\\\"\\\\b\": exit status 1"},
        {"a line as long as the bound stays whole", full, full},
        {"a longer one is cut and marked", full + "b", full + "..."},
        {"the bound counts the bytes, not their escapes", full.substr(1) + "\x1b\x1b", full.substr(1) + "\\x1b..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        RunLog(dir / "run.log").write(c.line);
        EXPECT_EQ(unstamped(test::readFile(dir / "run.log")), c.want + "\n");
    }
}

TEST(RunLog, ALineThatWouldPassTheBoundStartsANewFileAndKeepsOneOlder) {
    struct Case {
        const char* name;
        std::int64_t room;  // what the full log leaves free
        bool moved;
    } const cases[] = {
        {"a line that fills the log exactly stays", 10, false},
        {"one byte more moves the log aside", 9, true},
    };
    const std::string line = "123456789";  // with its stamp and line feed: 30 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const RunLog log(dir / "bootstrap.log");
        test::writeFile(dir / "bootstrap.log.1", "an older log\n");
        const std::string full(maxRunLogBytes - stampSize - c.room, 'x');
        test::writeFile(dir / "bootstrap.log", full);
        log.write(line);
        if (c.moved) {
            EXPECT_EQ(test::readFile(dir / "bootstrap.log.1"), full) << "the older log is replaced";
            EXPECT_EQ(unstamped(test::readFile(dir / "bootstrap.log")), line + "\n");
        } else {
            EXPECT_EQ(fs::file_size(dir / "bootstrap.log"), static_cast<std::uintmax_t>(maxRunLogBytes));
            EXPECT_EQ(test::readFile(dir / "bootstrap.log.1"), "an older log\n");
        }
    }
}

TEST(RunLog, WhatCannotBeWrittenIsLeftOut) {
    const test::TempDir dir;
    fs::create_directories(dir / "folder");
    test::writeFile(dir / "file", "");
    struct Case {
        const char* name;
        std::string path;
    } const cases[] = {
        {"no such folder", dir / "missing/bootstrap.log"},
        {"a folder in the way", dir / "folder"},
        {"a file for a folder", dir / "file/bootstrap.log"},
        {"no path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLog(c.path).write("start");
    }
    EXPECT_EQ(test::readFile(dir / "file"), "");

    // A full log that cannot be moved aside takes no more lines.
    fs::create_directories(dir / "full.log.1/inside");
    const std::string full(maxRunLogBytes, 'x');
    test::writeFile(dir / "full.log", full);
    RunLog(dir / "full.log").write("start");
    EXPECT_EQ(test::readFile(dir / "full.log"), full);
}

}  // namespace
}  // namespace zorvik
