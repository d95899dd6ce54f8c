// The capture start's anchor in the start-up benchmark: a plain libpulse client that records
// the default source with the simple API, at the module's format and its first packet's size
// (480 samples, 60 ms), and writes one byte to standard output once that first read returns.
#include <pulse/simple.h>
#include <stdio.h>
#include <unistd.h>

int main()
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 960;
    int error = 0;
    pa_simple *pSimple =
        pa_simple_new(nullptr, "start anchor", PA_STREAM_RECORD, nullptr, "capture", &format, nullptr, &attr, &error);
    if (!pSimple)
        return 1;
    char buffer[960];
    const bool bRead = pa_simple_read(pSimple, buffer, sizeof buffer, &error) == 0;
    const char c = 1;
    const bool bWritten = bRead && write(STDOUT_FILENO, &c, 1) == 1;
    pa_simple_free(pSimple);
    return bWritten ? 0 : 1;
}
