#include "RecordingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ModuleFormat.h"
#include "ZRBase/ZRTypes.h"

namespace {

// RIFF sizes are 32 bits; a pipe's header says "unknown" with the largest.
constexpr uint32_t kStreamingSize = 0xFFFFFFFF;
// WAVE_FORMAT_* tags of the fmt chunk.
constexpr uint16_t kFormatPcm = 1, kFormatAlaw = 6, kFormatMulaw = 7;

void Put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutTag(std::vector<uint8_t> &out, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

// The header for `dataBytes` of audio (kStreamingSize: unknown).
std::vector<uint8_t> WavHeader(uint16_t format, uint16_t bytesPerSample, uint64_t dataBytes)
{
    bool pcm = format == kFormatPcm;
    size_t headerBytes = pcm ? 44 : 58;
    auto size32 = [](uint64_t v) { return v > kStreamingSize ? kStreamingSize : static_cast<uint32_t>(v); };
    uint32_t data = dataBytes == kStreamingSize ? kStreamingSize : size32(dataBytes);
    uint32_t riff = dataBytes == kStreamingSize ? kStreamingSize : size32(headerBytes - 8 + dataBytes);
    std::vector<uint8_t> h;
    PutTag(h, "RIFF");
    Put32(h, riff);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    Put32(h, pcm ? 16 : 18);
    Put16(h, format);
    Put16(h, 1); // mono
    Put32(h, static_cast<uint32_t>(kModuleRate));
    Put32(h, static_cast<uint32_t>(kModuleRate) * bytesPerSample);
    Put16(h, bytesPerSample);
    Put16(h, static_cast<uint16_t>(bytesPerSample * 8));
    if (!pcm) {
        // Formats other than PCM carry an extension size and the count of samples.
        Put16(h, 0);
        PutTag(h, "fact");
        Put32(h, 4);
        Put32(h, data == kStreamingSize ? kStreamingSize : data / bytesPerSample);
    }
    PutTag(h, "data");
    Put32(h, data);
    return h;
}

uint16_t FormatOf(uint16_t codecId)
{
    return codecId == CODEC_PCMA ? kFormatAlaw : codecId == CODEC_PCMU ? kFormatMulaw : kFormatPcm;
}

} // namespace

RecordingFile::~RecordingFile()
{
    std::string ignored;
    Close(ignored);
}

bool RecordingFile::Open(const std::string &path, Layout layout, uint16_t codecId, std::string &error)
{
    m_path = path;
    m_layout = layout;
    m_bytesPerSample = codecId == CODEC_PCM ? 2 : 1;
    m_fd = path == "-" ? dup(STDOUT_FILENO) : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st = {};
    m_seekable = fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(m_fd, 0, SEEK_CUR) >= 0;
    if (layout == Layout::Raw)
        return true;
    // The header of a file opened here starts it; standard output redirected to a file may
    // already hold something, so its header goes where the file is now.
    std::vector<uint8_t> header = WavHeader(FormatOf(codecId), m_bytesPerSample, m_seekable ? 0 : kStreamingSize);
    m_headerAt = m_seekable ? lseek(m_fd, 0, SEEK_CUR) : 0;
    m_format = FormatOf(codecId);
    if (!WriteAll(header.data(), header.size())) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool RecordingFile::Append(const uint8_t *data, size_t bytes, std::string &error)
{
    if (m_fd < 0) {
        error = "cannot write " + m_path + ": it is closed";
        return false;
    }
    if (!WriteAll(data, bytes)) {
        error = "cannot write " + m_path + ": " + strerror(errno);
        return false;
    }
    m_dataBytes += bytes;
    // The data are written before the header counts them: the header never claims more.
    if (!PatchHeader()) {
        error = "cannot update the header of " + m_path + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool RecordingFile::Close(std::string &error)
{
    if (m_fd < 0)
        return true;
    bool ok = true;
    // A chunk of an odd length is followed by a pad byte that its size does not count.
    if (m_layout == Layout::Wav && m_dataBytes % 2 != 0) {
        uint8_t pad = 0;
        ok = WriteAll(&pad, 1);
    }
    ok = PatchHeader() && ok;
    ok = close(m_fd) == 0 && ok;
    m_fd = -1;
    if (!ok)
        error = "cannot finish " + m_path + ": " + strerror(errno);
    return ok;
}

bool RecordingFile::WriteAll(const uint8_t *data, size_t bytes)
{
    while (bytes > 0) {
        ssize_t n = write(m_fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue; // a signal that ends the recording still lets this write finish
        if (n <= 0)
            return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool RecordingFile::PatchHeader()
{
    if (m_layout != Layout::Wav || !m_seekable)
        return true;
    std::vector<uint8_t> header = WavHeader(m_format, m_bytesPerSample, m_dataBytes);
    return pwrite(m_fd, header.data(), header.size(), m_headerAt) == static_cast<ssize_t>(header.size());
}
