// The Windows build's converter. The real one (convert/) stands on libsndfile and LAME, and
// the Windows cross build has neither: Debian packages no Windows build of them, and building
// them from source is not this project's business. Until the Windows build gets them, a WAV
// file cannot become MP3 there: the file player streams MP3 files only, and for a WAV file it
// streams nothing, as for one that fails to convert.
#include "ZRCodec.h"
#include "ZRTypes.h"

int ConvertWav2Mp3(const char *wavPath, const char *mp3Path, int quality)
{
    (void)wavPath;
    (void)mp3Path;
    (void)quality;
    return ERR_NOT_SUPPORTED;
}
