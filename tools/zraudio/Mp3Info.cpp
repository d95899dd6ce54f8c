/*
 * Reads a file twice through libmpg123. The first pass walks the frames for the first header, its
 * offset and any change of bitrate, and decides whether the call succeeds. The second works out
 * the duration and may fail without failing the call.
 */
#include "Mp3Info.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <memory>

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle *handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// The flags are added to the handle's defaults. On failure the unique_ptr frees a handle already
// made, and the caller gets null.
Handle Open(const std::string &path, long flags)
{
    int failure = 0;
    Handle handle(mpg123_new(nullptr, &failure));
    if (!handle || mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | flags, 0) != MPG123_OK ||
        mpg123_open(handle.get(), path.c_str()) != MPG123_OK)
        return nullptr;
    return handle;
}

} // namespace

bool ReadMp3Info(const std::string &path, Mp3Info &info, std::string &error)
{
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot open " + path;
        return false;
    }
    info.size = static_cast<uint64_t>(st.st_size);
    // Frame by frame, without decoding, and with a LAME/Xing info frame taken as the frame it
    // is: the player streams it too, and its header is the one that paces the stream.
    Handle frames = Open(path, MPG123_IGNORE_INFOFRAME);
    if (!frames) {
        error = path + ": libmpg123 cannot open it";
        return false;
    }
    uint64_t count = 0;
    // MPG123_NEW_FORMAT also comes with a frame, as the first one does, so it must not end the
    // loop; any other code does.
    for (int rc; (rc = mpg123_framebyframe_next(frames.get())) == MPG123_OK || rc == MPG123_NEW_FORMAT;) {
        mpg123_frameinfo2 frame{};
        mpg123_info2(frames.get(), &frame);
        if (count == 0) {
            unsigned long header = 0;
            unsigned char *body = nullptr;
            size_t bodyBytes = 0;
            mpg123_framedata(frames.get(), &header, &body, &bodyBytes);
            // Highest byte first, as in the file: 0xFFFB9064 is stored as FF FB 90 64.
            for (int i = 0; i < 4; ++i)
                info.header[i] = static_cast<uint8_t>(header >> (24 - 8 * i));
            info.frameOffset = static_cast<uint64_t>(mpg123_framepos(frames.get()));
            info.firstBitrateKbps = frame.bitrate;
        } else if (frame.bitrate != info.firstBitrateKbps) {
            // Set but never cleared here, so the caller passes a fresh Mp3Info.
            info.vbr = true;
        }
        ++count;
    }
    if (count == 0) {
        error = path + " is not an MP3 file (libmpg123 finds no MPEG audio frame in it)";
        return false;
    }
    // The true duration: every frame counted, the encoder's delay and padding taken off.
    Handle sound = Open(path, 0);
    long rate = 0;
    int channels = 0, encoding = 0;
    // The scan makes the length exact rather than an estimate: 441000 samples at 44100 Hz give 10
    // s. If a step fails, durationSeconds keeps its earlier value.
    if (sound && mpg123_scan(sound.get()) == MPG123_OK &&
        mpg123_getformat(sound.get(), &rate, &channels, &encoding) == MPG123_OK && rate > 0) {
        off_t samples = mpg123_length(sound.get());
        if (samples > 0)
            info.durationSeconds = static_cast<double>(samples) / static_cast<double>(rate);
    }
    return true;
}
