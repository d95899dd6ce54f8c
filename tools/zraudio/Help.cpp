/*
 * Builds the help text of the tool and of each command as strings; nothing here prints. Tables of
 * options, JSON keys, exit codes and environment variables are the data, and ToolHelpText and
 * CommandHelpText join them under headings. Options go through OptionItems, which makes plain
 * name-and-text items of them, then Items sets these in two columns and Wrap breaks their text
 * into lines; prose goes through Paragraphs to the same Wrap. What these helpers return for
 * non-empty input ends in a newline, so one more newline before a heading makes a blank line. The
 * tables at namespace scope are built in the order they are defined, and one of them depends on
 * that.
 */
#include "Help.h"

#include <string.h>

#include "AudioCodec.h"
#include "SoundFile.h"

namespace {

// --help is read on a terminal of at least 80 columns; the manual page fits its reader's.
constexpr size_t kWidth = 80;
// Where an item's text starts: after "  -c, --codec CODEC" and two spaces at least.
constexpr size_t kItemColumn = 24;

// Shared by capture and loopback, whose defaults differ (5 and 10 seconds), so each command's
// description gives the default and this text does not.
constexpr OptionInfo kSeconds = {"--seconds", 's', "N", "how long, in whole seconds (1 to 86400)"};
// Shared by play and loopback. The 0 means no short form: OptionItems then puts four spaces where
// "-s, " would stand, so the long names stay aligned.
constexpr OptionInfo kVolume = {"--volume", 0, "0-100", "playback volume (default 100)"};

// Where Module.cpp looks for the module, in its order: the installed tree keeps the module in
// its library folder, which ZRAUDIO_BIN_TO_LIB names from the program's; a build tree in ../lib.
std::string ModuleSearch()
{
    // The macro is a path relative to the program's folder. Were it "../lib/x", the text would
    // read "libZRAudio.so in ../lib/x from this program's folder, then in ../lib, then
    // libZRAudio.so wherever ..."; were it "../lib", the middle part would drop out.
    std::string places = std::string("libZRAudio.so in ") + ZRAUDIO_BIN_TO_LIB + " from this program's folder";
    // strcmp compares the characters, where != on two literals would compare their addresses. The
    // match is exact, so another spelling of the same folder, such as "../lib/", would have both
    // places listed.
    if (strcmp(ZRAUDIO_BIN_TO_LIB, "../lib") != 0)
        places += ", then in ../lib";
    // Begins in lower case and ends without a full stop, as the other item texts do, because it
    // becomes the text of ZRAUDIO_MODULE in kEnvironment.
    return "the module to load when --module is not given. Without either, zraudio loads " + places +
           ", then libZRAudio.so wherever the dynamic loader finds it (LD_LIBRARY_PATH, the system's library folders)";
}
// Has to stay above kEnvironment, which takes its c_str() while it is being built: objects in one
// source file are constructed in the order of their definitions, so below it the pointer would
// come from a string that does not exist yet. It is also a named object, not a temporary, so that
// its characters last as long as the program.
const std::string kModuleSearch = ModuleSearch();

// Lines of at most `width` columns; the first starts at `first` columns in (where an item's
// name ended), the others at `indent`.
std::string Wrap(const std::string &text, size_t first, size_t indent, size_t width = kWidth)
{
    // `out` holds the finished lines and `line` the words of the current one, without its indent.
    // `at` is the column where the current line's words start, so `at + line.size()` is the column
    // reached so far. Widths are counted in bytes, which equal columns only for ASCII text.
    std::string out, line;
    size_t at = first;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        // The last word has no space after it and ends at the text's end; `start` then becomes
        // size + 1, which ends the loop. An empty text never enters the loop and gives a lone
        // newline.
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        // The 1 is the space before the word. For an item, `at` is 24, which leaves 56 columns:
        // with 50 in the line, a word of 5 reaches 24 + 50 + 1 + 5 = 80 and stays, and a word of 6
        // makes 81 and moves down. The test for an empty line lets a word wider than the whole
        // column through uncut, and avoids a blank line before it.
        if (!line.empty() && at + line.size() + 1 + word.size() > width) {
            // The indent of the next line is written at once, into `out`; from here on `at` has to
            // count it, since `line` starts again empty. The first line's indent or item name is
            // the caller's to write.
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            at = indent;
        }
        // Two spaces in a row give an empty word, which adds one more space inside a line and
        // nothing at the start of one.
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is still in `line`, because the loop moves a line to `out` only when a further
    // word does not fit.
    return out + line + "\n";
}

// Sets each paragraph two columns in, with a blank line between paragraphs. An empty list gives an
// empty string, without a newline.
std::string Paragraphs(const std::vector<const char *> &paragraphs)
{
    std::string out;
    // Wrap has already ended the paragraph before with a newline, so a single one here makes the
    // blank line; the first paragraph gets none. The two spaces are written here because Wrap
    // indents only from its second line on.
    for (const char *paragraph : paragraphs)
        out += (out.empty() ? "" : "\n") + std::string(2, ' ') + Wrap(paragraph, 2, 2);
    return out;
}

// "  NAME  text", the text in its column, or on the next line when the name reaches it.
std::string Items(const std::vector<HelpItem> &items)
{
    std::string out;
    for (const HelpItem &item : items) {
        std::string left = std::string("  ") + item.name;
        // Two spaces at least have to part the name from its text, so a name of up to 20
        // characters shares the line. ZRAUDIO_WAVE_BACKEND has 20: 2 + 20 + 2 = 24, just in.
        // ZRAUDIO_ALSA_PLAYBACK has 21 and stands alone, with its text below. The test also keeps
        // the subtraction in the other branch from going below zero, which for size_t would wrap
        // to a huge count of spaces.
        if (left.size() + 2 > kItemColumn)
            out += left + "\n" + std::string(kItemColumn, ' ');
        else
            out += left + std::string(kItemColumn - left.size(), ' ');
        out += Wrap(item.text, kItemColumn, kItemColumn);
    }
    return out;
}

// Makes one name of an option's short form, long form and value, then leaves the columns to Items.
// "-o, --output FILE" has 17 characters, so Items adds 5 spaces after it; "--volume 0-100", with
// four spaces for its missing short form, has 18 and gets 4.
std::string OptionItems(const std::vector<OptionInfo> &options)
{
    std::vector<std::string> names;
    for (const OptionInfo &option : options) {
        std::string name = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
        name += option.name;
        // A null value name marks a flag, which takes no value and shows none.
        if (option.valueName)
            name += std::string(" ") + option.valueName;
        names.push_back(name);
    }
    std::vector<HelpItem> items;
    // A second loop, run once `names` is complete: a vector that grows moves its strings, and the
    // characters of a short string move with it, so a c_str() taken while names were still being
    // added could dangle. For the same reason `names` has to outlive the call to Items.
    for (size_t i = 0; i < options.size(); ++i)
        items.push_back({names[i].c_str(), options[i].help});
    return Items(items);
}

// What every command's help ends with.
std::string CommonText()
{
    // Goes from one kind of block to the other, prose by Paragraphs and two-column lists by Items.
    // The first block has no heading, so the caller writes the blank line before it.
    return Paragraphs(kOutputText) + "\nExit codes:\n" + Items(kExitCodes) + "\n" + Paragraphs(kJsonText) +
           "\nEnvironment:\n" + Items(kEnvironment);
}

} // namespace

// AllOptions adds these after a command's own options and does not look for repeats, so the
// letters q, h and V have to stay out of the commands' tables for a help text to be unambiguous.
const std::vector<OptionInfo> kCommonOptions = {
    {"--quiet", 'q', nullptr, "print nothing but errors (data on standard output is still written)"},
    {"--json", 0, nullptr, "print one JSON object on standard output at the end"},
    {"--module", 0, "PATH", "the module to load (see ZRAUDIO_MODULE)"},
    {"--help", 'h', nullptr, "show this help"},
    {"--version", 'V', nullptr, "show the version"},
};

// Literals side by side join into one paragraph; a comma between them would start another. Joining
// adds no space, so each piece but the last ends with its own.
const std::vector<const char *> kOutputText = {
    "Standard output carries only data (a recording with -o -, a stream with -o -, the list of devices) and "
    "the JSON object of --json; progress, results and errors go to standard error. Progress, with a level "
    "meter, is drawn only on a terminal.",
};

// These rules hold for the keys in the commands' tables: a new key that has a unit ends in one of
// these suffixes, as duration_s and level_dbfs do.
const std::vector<const char *> kJsonText = {
    "JSON: one object with \"ok\" (true or false), \"error\" (text, only when not ok) and the command's results "
    "(its help lists their keys). A unit ends the name of a key that has one (_s seconds, _ms milliseconds, "
    "_dbfs dB of full scale, _kbps kbit/s, _hz hertz, _percent); null is unknown. Names of files that are not "
    "UTF-8 show U+FFFD for the bytes that are not.",
};

// The three figures are 128 plus the signal's number: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
const std::vector<HelpItem> kExitCodes = {
    {"0", "done"},
    {"1", "failed; the message says what to do"},
    {"2", "bad usage"},
    {"128+N", "interrupted by signal N: 130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP; a recording keeps what it "
              "had"},
};

// Sorted by name. The text of ZRAUDIO_WAVE_BACKEND restates the order in which Choose() in
// DeviceBackend.cpp decides, so a change there needs one here; when neither a server answers nor
// ALSA's PCM opens, Choose() settles on the sound server.
const std::vector<HelpItem> kEnvironment = {
    {"PULSE_SERVER", "the sound server, e.g. unix:/run/user/1000/pulse/native (default: the user's)"},
    {"PULSE_SINK", "the sink to play to when -d is not given (-d sets it)"},
    {"PULSE_SOURCE", "the source to record from when -d (capture) or --source (loopback) is not given; they set it"},
    {"TMPDIR", "where stream converts a WAV file, and where demo keeps its private sound server (default /tmp)"},
    {"ZRAUDIO_ALSA_CAPTURE", "under ALSA, the PCM to record from when -d (capture) or --source (loopback) is not "
                             "given (default \"default\"; they set it)"},
    {"ZRAUDIO_ALSA_PLAYBACK", "under ALSA, the PCM to play to when -d is not given (default \"default\"; -d sets it)"},
    {"ZRAUDIO_MODULE", kModuleSearch.c_str()},
    {"ZRAUDIO_WAVE_BACKEND", "the module's devices: \"pulse\" the sound server's; \"alsa\" ALSA's PCMs, no sound server "
                             "needed (-d and --source then name PCMs, such as default, hw:1,0 or plughw:1,0); "
                             "\"virtual\" simulated devices, none named (-d and --source are not used). Unset, or "
                             "anything else: the sound server when one answers, else ALSA when its playback PCM opens"},
};

// Built once, on the first call, and never changed after that, so references and pointers into it
// stay good for the rest of the run. The order of the entries is the order in which the tool's
// help lists the commands.
const std::vector<CommandHelp> &Commands()
{
    // The fields go by position: name, summary, synopsis, description, options, JSON keys,
    // examples. A command without options of its own, such as demo, still needs the empty braces,
    // or its JSON keys would land in the place of its options. The keys are only text here and
    // have to match what the command reports: those of devices are the names that ReportDevices
    // passes to JsonResult.
    static const std::vector<CommandHelp> commands = {
        {"capture",
         "record the sound input",
         "[options] -o FILE|-",
         {"Records N seconds (default 5) of the source through the capture service, encoded with the codec, into "
          "FILE as it records: the file is a valid WAV at every moment, and Ctrl-C, SIGTERM and SIGHUP end the "
          "recording with the file complete.",
          "FILE.wav (and - for standard output) gets 16-bit PCM, or A-law or mu-law with --keep-codec; --raw, or a "
          "name ending in .raw, .al/.alaw, .ul/.ulaw/.mu or .pcm/.s16, gets the packets' bytes as they came (the "
          "name's codec, when it has one, is the codec recorded).",
          "-o is needed: a recording is kept only in a file. To watch the input's level and keep nothing, record "
          "raw bytes to /dev/null."},
         {{"--codec", 'c', kRecordedCodecs, "the codec recorded (default pcma)"},
          kSeconds,
          {"--output", 'o', "FILE", "where to write (- for standard output)"},
          {"--keep-codec", 'k', nullptr, "a WAV file in A-law or mu-law as recorded"},
          {"--raw", 'r', nullptr, "write the packets' bytes, without a header"},
          {"--device", 'd', "SOURCE", "the source (under ALSA the PCM) to record from (zraudio devices lists them)"}},
         {{"output", "the file written (- for standard output)"},
          {"codec", "the codec recorded"},
          {"packets", "packets recorded, of 480 bytes each"},
          {"duration_s", "seconds of sound recorded"},
          {"level_dbfs", "the recording's level (RMS against full scale; -99 for silence)"}},
         {{"zraudio capture -o take.wav", "records 5 seconds of the default source into take.wav, 16-bit PCM at "
                                          "8000 Hz"},
          {"zraudio capture -s 60 -c pcmu -k -o call.wav", "records a minute into a mu-law WAV file, the bytes as "
                                                           "the capture service gave them"},
          {"zraudio capture -s 10 -o - | sox -t wav - take.flac", "hands the recording to another program as it "
                                                                 "comes"},
          {"zraudio capture --raw -o /dev/null -s 3 --json", "measures the input's level for 3 seconds and keeps "
                                                             "nothing"}}},
        {"play",
         "play a sound file or raw codec bytes",
         "[options] FILE|-",
         {"A sound file (WAV or any layout libsndfile reads; - for standard input) is resampled to 8 kHz mono, "
          "encoded with the codec and fed to the playback service in real time.",
          "Raw codec bytes are known by their name: .al/.alaw A-law, .ul/.ulaw/.mu mu-law, .g726 G.726-32, "
          ".pcm/.s16 16-bit PCM, all at 8 kHz mono. They are played as they are, so any other raw name (.raw), or "
          "--raw, needs --codec to say what they hold.",
          "Raw PCM of another layout (a .pcm, .s16 or .raw name, or --raw) is described with --rate, --channels "
          "and --format: it is then read as a sound file is, resampled and encoded with the codec."},
         {{"--codec", 'c', kPlayedCodecs, "the codec played (default pcma); for raw codec bytes, the one they hold"},
          kVolume,
          {"--raw", 'r', nullptr, "the input is raw bytes, whatever its name"},
          {"--rate", 0, "HZ", "raw PCM's sample rate (default 8000)"},
          {"--channels", 0, "N", "raw PCM's channels, interleaved (default 1)"},
          {"--format", 0, kRawFormats, "raw PCM's samples (default s16le): signed or unsigned, of 8 to 32 bits, "
                                       "little- or big-endian, f32le 32-bit float"},
          {"--device", 'd', "SINK", "the sink (under ALSA the PCM) to play to (zraudio devices lists them)"}},
         {{"file", "the file played (- for standard input)"},
          {"codec", "the codec the playback service was given"},
          {"packets", "packets handed to the playback service, of 60 ms each"},
          {"duration_s", "seconds of sound played"},
          {"volume_percent", "the volume played at"}},
         {{"zraudio play song.wav", "plays a WAV file, resampled to 8 kHz mono, through A-law"},
          {"zraudio play -c g726 --volume 50 voice.flac", "plays a FLAC file through G.726-32 at half volume"},
          {"zraudio play call.ul", "plays mu-law bytes as they are"},
          {"zraudio play --rate 44100 --channels 2 music.s16", "plays raw CD audio: 16-bit stereo at 44.1 kHz"},
          {"arecord -f FLOAT_LE -r 48000 -t raw | zraudio play --raw --format f32le --rate 48000 -",
           "plays what another program records, as it comes"},
          {"zraudio play -d alsa_output.usb-headset.analog-stereo ring.wav", "plays to a sink other than the "
                                                                             "default"}}},
        {"stream",
         "stream an MP3 or WAV file through a file player",
         "[options] FILE.mp3|FILE.wav",
         {"Runs a file player over the file (a WAV file is converted to MP3 first, in a temporary folder) and "
          "reports packets, bitrate and time. OUT gets the stream as it comes: the file's first frame header, "
          "which the player does not send, then the packets' bytes, so OUT decodes from its first frame.",
          "The player paces every file by its first frame's bitrate: a VBR file takes longer or shorter than its "
          "duration, and a note says so."},
         {{"--output", 'o', "OUT", "where to write the stream (- for standard output)"}},
         {{"file", "the file streamed"},
          {"output", "where the stream was written, when -o was given"},
          {"packets", "packets the player sent, of 40 ms each"},
          {"packet_bytes", "bytes in each packet"},
          {"bitrate_kbps", "the pace: a packet's bits over its 40 ms"},
          {"vbr", "whether the file's bitrate varies"},
          {"duration_s", "the file's duration, as libmpg123 counts it"},
          {"elapsed_s", "how long the stream took"}},
         {{"zraudio stream song.mp3", "streams an MP3 file and reports its packets and pace"},
          {"zraudio stream -o voice.mp3 voice.wav", "converts a WAV file to MP3 and keeps the stream"},
          {"zraudio stream -o - song.mp3 | mpg123 -", "plays the stream as it comes"}}},
        {"loopback",
         "feed capture into playback live",
         "[options]",
         {"Plays what the input records, packet by packet, for N seconds (default 10)."},
         {{"--codec", 'c', kRecordedCodecs, "the codec the packets travel in (default pcma)"},
          kSeconds,
          kVolume,
          {"--device", 'd', "SINK", "the sink (under ALSA the PCM) to play to (zraudio devices lists them)"},
          {"--source", 0, "SOURCE", "the source (under ALSA the PCM) to record from"}},
         {{"codec", "the codec the packets travelled in"},
          {"packets", "packets captured and handed to playback"},
          {"refused_packets", "of those, the ones the playback service refused"},
          {"duration_s", "seconds of sound that went round"},
          {"volume_percent", "the volume played at"}},
         {{"zraudio loopback -s 30", "plays the default source to the default sink for 30 seconds"},
          {"zraudio loopback --source alsa_input.usb-headset.mono -d alsa_output.usb-headset.analog-stereo",
           "hears a headset's microphone in its earpiece"}}},
        {"demo",
         "play a tone, hear it back, stream a file, report",
         "[options]",
         {"Plays a tone through the playback service, records it back from the sink's monitor through the capture "
          "service, streams a generated WAV file through a file player and reports. Works on any machine: without "
          "a reachable sound server it starts a private one with a null sink for the demo. Exits 0 only when "
          "every part worked."},
         {},
         {{"sound_server", "\"existing\", or \"private (started for the demo)\""},
          {"tone_found", "whether the tone came back whole and clean"},
          {"tone_level_dbfs", "the level it came back at"},
          {"latency_ms", "from the tone handed to playback to the captured packet that holds its start"},
          {"tone_rounds", "the rounds played until one came back whole (1 to 3)"},
          {"packets_streamed", "packets the file player sent"},
          {"packets_expected", "packets the file holds"},
          {"result", "\"every part worked\", or what failed"}},
         {{"zraudio demo", "the tour, for people"},
          {"zraudio demo --quiet && echo works", "the verdict in the exit code alone"}}},
        {"devices",
         "list the devices that -d and --source name",
         "[options]",
         {"Lists the sound server's sinks, which play's and loopback's -d name, and its sources, which capture's "
          "-d and loopback's --source name: one a line on standard output, with its kind, its name, its sample "
          "format and the server's description of it, and \"(default)\" after the defaults. With --json the same "
          "is in the object, under keys that stay.",
          "Under ALSA (see ZRAUDIO_WAVE_BACKEND) it lists the PCMs that ALSA's configuration describes, as aplay -L "
          "does: those that play as sinks, those that record as sources, the ones opened without -d first. A PCM "
          "has no sample format of its own (ALSA PCM stands there, null in JSON); hw:CARD,DEV and plughw:CARD,DEV "
          "name a card's devices too."},
         {},
         {{"server", "the sound server's name and version, or the ALSA library's"},
          {"default_sink", "the sink played to when -d is not given"},
          {"default_source", "the source recorded from when -d is not given"},
          {"sinks", "each sink: name, description, sample_format (as the server names it: s16le, float32le ...), "
                    "rate_hz, channels and default (true for the default sink)"},
          {"sources", "each source, with the same keys, and monitor_of: the sink it hears, or null for an input"}},
         {{"zraudio devices", "lists the sinks and sources"},
          {"zraudio devices --json | jq -r '.sinks[].name'", "the sinks' names alone"}}},
    };
    return commands;
}

// Matches the whole name, case included; an abbreviation finds nothing. The result points into the
// table of Commands(), so the caller does not free it, but has to check for null, the answer for
// an unknown name.
const CommandHelp *FindCommand(const std::string &name)
{
    for (const CommandHelp &command : Commands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// Works on a copy, so the command's own table stays as it is. The command's options come first:
// capture has 6, which with the 5 common ones makes 11, while demo has the common 5 alone.
std::vector<OptionInfo> AllOptions(const CommandHelp &command)
{
    std::vector<OptionInfo> options = command.options;
    options.insert(options.end(), kCommonOptions.begin(), kCommonOptions.end());
    return options;
}

// Ends without a newline, so the caller adds what should follow. For capture it gives "usage:
// zraudio capture [options] -o FILE|-".
std::string UsageLine(const CommandHelp &command)
{
    return std::string("usage: zraudio ") + command.name + " " + command.synopsis;
}

// Lists the commands by summary alone; their options and keys are left to CommandHelpText. A
// command added to the table of Commands() appears here by itself.
std::string ToolHelpText()
{
    std::string out = "usage: zraudio COMMAND [options]   (zraudio COMMAND --help for more)\n\ncommands:\n";
    std::vector<HelpItem> commands;
    for (const CommandHelp &command : Commands())
        commands.push_back({command.name, command.summary});
    out += Items(commands);
    return out + "\noptions of every command:\n" + OptionItems(kCommonOptions) + "\n" + CommonText();
}

std::string CommandHelpText(const CommandHelp &command)
{
    std::string out = UsageLine(command) + "\n\n" + Paragraphs(command.description);
    // This heading needs no test for an empty list, since AllOptions adds the common options to
    // every command.
    out += "\noptions:\n" + OptionItems(AllOptions(command));
    // A command without keys of its own gets no heading, rather than one with nothing under it.
    if (!command.json.empty())
        out += "\nJSON keys besides \"ok\" and \"error\":\n" + Items(command.json);
    out += "\nexamples:\n";
    // Examples do not go through Items: a command line is mostly wider than the name column, and
    // it has to stay on one line, even past 80 columns, to be pasted as it stands. Only the
    // explanation under it, six columns in, is wrapped.
    for (const HelpItem &example : command.examples)
        out += std::string("  ") + example.name + "\n" + std::string(6, ' ') + Wrap(example.text, 6, 6);
    return out + "\n" + CommonText();
}
