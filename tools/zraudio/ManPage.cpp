// zraudio-manpage OUTPUT DATE: writes the tool's manual page, zraudio(1), from the table its
// --help comes from (Help.h), with a section for each command. The build runs it; it is not
// installed.
#include <stdio.h>

#include <fstream>
#include <string>

#include "Help.h"

namespace {

// Text for roff: a backslash is \e and every dash \- (options and "-" must copy as typed, not
// as a typographic hyphen); a line that would begin with a control character starts with \&.
std::string Roff(const std::string &text)
{
    // Escapes one character at a time: "--help" becomes "\-\-help". Only the start of the whole
    // text gets the \& guard below, so the text is expected to hold no line breaks.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// The font marks go on after Roff has run, which would otherwise escape their backslashes too; for
// the same reason the result must not pass through Roff again. \fR returns to roman, so the two do
// not nest.
std::string Bold(const std::string &text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string &text) { return "\\fI" + Roff(text) + "\\fR"; }

void Paragraphs(std::ostream &out, const std::vector<const char *> &paragraphs)
{
    for (const char *paragraph : paragraphs)
        out << ".PP\n" << Roff(paragraph) << "\n";
}

// A tagged list: the name in bold, its text indented below.
void Items(std::ostream &out, const std::vector<HelpItem> &items)
{
    // .TP takes the next line as the tag and what follows as the indented body, so the name has to
    // fit on one line of source.
    for (const HelpItem &item : items)
        out << ".TP\n" << Bold(item.name) << "\n" << Roff(item.text) << "\n";
}

void Options(std::ostream &out, const std::vector<OptionInfo> &options)
{
    // The whole tag stays on one source line for .TP: a short name h with the long name --help
    // gives "-h, --help" in bold. The short name gets its dash here, while the long one is written
    // as the table holds it. An option without a short name or a value leaves that part out.
    for (const OptionInfo &option : options) {
        out << ".TP\n";
        if (option.shortName)
            out << Bold(std::string("-") + option.shortName) << ", ";
        out << Bold(option.name);
        if (option.valueName)
            out << " " << Italic(option.valueName);
        out << "\n" << Roff(option.help) << "\n";
    }
}

void Write(std::ostream &out, const std::string &version, const std::string &date)
{
    // The date goes into .TH unquoted and unescaped, so it must be a single word. .nh and .ad l
    // turn off hyphenation and justification, which keeps command lines from being split or
    // stretched.
    out << ".TH ZRAUDIO 1 " << date << " \"zraudio " << version << "\" \"User Commands\"\n"
        << ".\\\" Made by zraudio-manpage from the table of the tool's --help: change tools/zraudio/Help.cpp.\n"
        << ".nh\n.ad l\n"
        << ".SH NAME\nzraudio \\- host of the ZRAudio audio module: capture, playback, file streaming, devices "
           "and a demo\n"
        << ".SH SYNOPSIS\n";
    // .B covers its own line only, so the synopsis after it is in roman on the same output line;
    // .br then ends that line before the next command.
    for (const CommandHelp &command : Commands())
        out << ".B zraudio " << command.name << "\n" << Roff(command.synopsis) << "\n.br\n";
    out << ".B zraudio\n" << Bold("--help") << " | " << Bold("--version") << "\n";

    out << ".SH DESCRIPTION\n"
        << Bold("zraudio") << " loads the ZRAudio module (libZRAudio.so) by its file name, as any host does, and "
        << "drives its services: live capture, live playback and file players. Each command below has its own "
        << Bold("--help") << " with what this page says of it.\n";
    Paragraphs(out, kOutputText);

    out << ".SH COMMANDS\n";
    for (const CommandHelp &command : Commands()) {
        out << ".SS " << command.name << "\n"
            << Bold("zraudio " + std::string(command.name)) << " " << Roff(command.synopsis) << "\n";
        Paragraphs(out, command.description);
        // A command with no options of its own gets no heading for them; the common ones are
        // listed once, under OPTIONS.
        if (!command.options.empty()) {
            out << ".PP\nOptions, besides those of every command:\n";
            Options(out, command.options);
        }
        if (!command.json.empty()) {
            out << ".PP\nJSON keys, besides \"ok\" and \"error\":\n";
            Items(out, command.json);
        }
    }

    out << ".SH OPTIONS\nEvery command takes these:\n";
    Options(out, kCommonOptions);
    out << ".SH JSON\n";
    Paragraphs(out, kJsonText);
    out << ".SH \"EXIT STATUS\"\n";
    Items(out, kExitCodes);
    out << ".SH ENVIRONMENT\n";
    Items(out, kEnvironment);
    out << ".SH EXAMPLES\n";
    // A second walk over the same table gathers the examples near the end of the page, in the
    // order of the COMMANDS section.
    for (const CommandHelp &command : Commands()) {
        out << ".SS " << command.name << "\n";
        Items(out, command.examples);
    }
    // .BR alternates bold and roman and joins its arguments without a space, which gives a bold
    // name and a plain "(1),".
    out << ".SH \"SEE ALSO\"\n.BR pactl (1),\n.BR pulseaudio (1),\n.BR sox (1),\n.BR mpg123 (1)\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: zraudio-manpage OUTPUT DATE\n");
        return 2;
    }
    std::ofstream out(argv[1]);
    Write(out, ZRAUDIO_VERSION, argv[2]);
    // Closing flushes what is still buffered, so a full disk may show only here. The stream keeps
    // its failed state, so the one check below covers opening, writing and closing.
    out.close();
    if (!out) {
        fprintf(stderr, "zraudio-manpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
