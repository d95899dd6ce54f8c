// One conversion in a process of its own, as the lame CLI runs: the fresh-process side of the
// conversion benchmark. Usage: wav2mp3_once <in.wav> <out.mp3> <quality>
#include <stdio.h>
#include <stdlib.h>

#include "ZRBase/ZRCodec.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: wav2mp3_once <in.wav> <out.mp3> <quality>\n");
        return 2;
    }
    return ConvertWav2Mp3(argv[1], argv[2], atoi(argv[3])) == 0 ? 0 : 1;
}
