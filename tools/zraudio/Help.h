// What the tool says of itself: each command's usage, options, JSON keys and examples, and what
// every command shares (exit codes, the JSON object, the environment). One table feeds --help
// and the manual page (ManPage.cpp), so the two never disagree; the shell completion reads
// --help in turn.
#pragma once

#include <string>
#include <vector>

#include "Args.h"

struct HelpItem {
    const char *name; // a JSON key, a command line, an exit code, a variable
    const char *text;
};

struct CommandHelp {
    const char *name;
    const char *summary;  // one line, lower case, for the list of commands
    const char *synopsis; // what follows "zraudio NAME": "[options] FILE|-"
    // Paragraphs, unwrapped: --help wraps them to its width, the manual page to the reader's.
    std::vector<const char *> description;
    std::vector<OptionInfo> options; // the command's own; every command takes kCommonOptions too
    std::vector<HelpItem> json;      // its keys besides "ok" and "error"
    std::vector<HelpItem> examples;  // a command line and what it does
};

const std::vector<CommandHelp> &Commands();
// Null for a name that is no command.
const CommandHelp *FindCommand(const std::string &name);

extern const std::vector<OptionInfo> kCommonOptions;
// The paragraphs on standard output and error, and on the JSON object.
extern const std::vector<const char *> kOutputText;
extern const std::vector<const char *> kJsonText;
extern const std::vector<HelpItem> kExitCodes;
extern const std::vector<HelpItem> kEnvironment;

// The command's options and the common ones, as its command line takes them.
std::vector<OptionInfo> AllOptions(const CommandHelp &command);
// `zraudio --help` and `zraudio COMMAND --help`.
std::string ToolHelpText();
std::string CommandHelpText(const CommandHelp &command);
// "usage: zraudio NAME SYNOPSIS", the first line of the help and of a usage error.
std::string UsageLine(const CommandHelp &command);
