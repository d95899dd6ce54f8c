// The WAV reader and the converter: any bytes as a ".wav" file. A conversion either succeeds and
// leaves an MP3 file that begins with a frame header, or fails and leaves the folder as it was;
// it never crashes, never reads out of bounds, and a refused input is refused before any output.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ZRBase/ZRCodec.h"
#include "testkit/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, in memory where the system offers it.
const fs::path &WorkDir()
{
    static const fs::path dir = [] {
        std::string error;
        const std::string made = zrtest::MakeTempDir("zr-wav-fuzz", error, fs::exists("/dev/shm") ? "/dev/shm" : "");
        if (made.empty()) {
            fprintf(stderr, "wav conversion: %s\n", error.c_str());
            abort();
        }
        atexit([] { fs::remove_all(WorkDir()); });
        return fs::path(made);
    }();
    return dir;
}

void Fail(const char *pszWhat)
{
    fprintf(stderr, "wav conversion: %s\n", pszWhat);
    abort();
}

size_t EntryCount(const fs::path &dir)
{
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fs::path in = WorkDir() / "in.wav";
    const fs::path out = WorkDir() / "out.mp3";
    FILE *pFile = fopen(in.c_str(), "wb");
    if (!pFile || fwrite(data, 1, size, pFile) != size || fclose(pFile) != 0)
        Fail("cannot write the input");

    const int nResult = ConvertWav2Mp3(in.c_str(), out.c_str(), 7);
    if (nResult == 0) {
        uint8_t h[2] = {};
        FILE *pOut = fopen(out.c_str(), "rb");
        if (!pOut || fread(h, 1, 2, pOut) != 2 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
            Fail("a successful conversion left no MP3 frame at the start of its output");
        fclose(pOut);
        fs::remove(out);
    } else if (fs::exists(out)) {
        Fail("a failed conversion left an output");
    }
    // The input alone: no temporary file of the conversion stays behind.
    if (EntryCount(WorkDir()) != 1)
        Fail("a conversion left a file behind");
    return 0;
}
