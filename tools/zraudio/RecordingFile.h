// A recording written as it comes: a WAV file whose header is brought up to date after every
// write, so that the file is valid at every moment (a reader may open it while it grows, and a
// process killed outright leaves what it had recorded), or raw bytes. On a pipe, where the
// header cannot be patched, the WAV header gives the streaming sizes (0xFFFFFFFF) that readers
// take as "until the end".
#pragma once

#include <stdint.h>

#include <string>

class RecordingFile {
public:
    enum class Layout { Wav, Raw };

    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    // Creates `path` ("-" for standard output) and writes the header. `codecId` is the WAV's
    // sample format: CODEC_PCM (16-bit), CODEC_PCMA or CODEC_PCMU (8-bit). False with `error`
    // set when it cannot be created.
    bool Open(const std::string &path, Layout layout, uint16_t codecId, std::string &error);
    // Appends bytes in the file's sample format; false with `error` set when they could not all
    // be written (disk full, a reader that went away).
    bool Append(const uint8_t *data, size_t bytes, std::string &error);
    // Final header and close; false with `error` set when the file may be incomplete.
    bool Close(std::string &error);

    uint64_t DataBytes() const { return m_dataBytes; }

private:
    bool WriteAll(const uint8_t *data, size_t bytes);
    bool PatchHeader();

    int m_fd = -1;
    std::string m_path;
    Layout m_layout = Layout::Raw;
    bool m_seekable = false;
    uint16_t m_bytesPerSample = 2;
    uint16_t m_format = 0;      // the fmt chunk's format tag
    long m_headerAt = 0;        // where the header starts in the file
    uint64_t m_dataBytes = 0;
};
