#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.hpp"

namespace zorvik {

// A process described but not started: the program found for the command's first element,
// the whole command as its argument list, and whether it gets a process group of its own.
struct Command {
    enum class Group { Inherit, New };

    std::vector<std::string> args;
    std::string path;
    Result<> lookup;  // a failed program lookup, reported when the command is started
    Group group = Group::Inherit;
};

// Describes a command to be started in a new process group whose number is its own pid.
Command ExecNohup(const std::vector<std::string>& command);
enum class Wait { No, ForExit };
// Starts the command in a new process group; with Wait::ForExit, waits for its end as
// runCommand does.
Result<> ExecNohupStart(Wait wait, const std::vector<std::string>& command);
// Runs the command in the program's own process group to its end: no failure for exit
// status 0; "exit status N" or "signal: NAME" otherwise.
Result<> runCommand(const std::vector<std::string>& command);

// The program lookup: a name with "/" is used as it is; a bare name is searched on PATH.
Result<std::string> lookPath(const std::string& name);

}  // namespace zorvik
