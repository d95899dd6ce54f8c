// The capture start's anchor in the start-up benchmark: a plain libpulse client that records
// the default source with the simple API, at the module's format and its first packet's size
// (480 samples, 60 ms), and writes one byte to standard output once that first read returns.
//   start_anchor [FRAGMENT_MS]   the server's fragment: 2 (the default) as the module's backend
//                                asks, or more; a fragment of 60 ms lets a sink that renders
//                                ahead hand the whole first read over at once.
#include <pulse/simple.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const unsigned nFragmentMs = argc > 1 ? static_cast<unsigned>(atoi(argv[1])) : 2;
    const pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 16 * nFragmentMs;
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
