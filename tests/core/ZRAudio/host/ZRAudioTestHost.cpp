// A minimal host: loads the module by file name, asks the factory for each service, prints
// what it got and gives every reference back.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "testkit/ModuleLoader.h"

int main(int argc, char **argv)
{
    std::string path = argc > 1 ? argv[1] : zrtest::CModuleLoader::DefaultPath();
    if (argc <= 1 && !getenv("ZR_BIN_DIR")) {
        // Next to this program: bin/ and lib/ share a parent in the build tree.
        std::string self = argv[0];
        size_t slash = self.rfind('/');
        path = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../lib/libZRAudio.so";
    }
    zrtest::CModuleLoader module(path);
    if (!module.Loaded()) {
        fprintf(stderr, "cannot load %s: %s\n", path.c_str(), module.Error().c_str());
        return 1;
    }
    int failures = 0;
    for (const char *name : {"IZRAudioCapture", "IZRAudioPlay", "IZRAudioWavPlay"}) {
        IZRInterface *object = module.Get(name);
        if (!object) {
            printf("%-16s unavailable\n", name);
            ++failures;
            continue;
        }
        std::string module_name = object->GetModuleName();
        printf("%-16s interface %s, module %s\n", name, object->GetInterfaceName(), module_name.c_str());
        if (object->Release() > 0)
            ++failures;
        // File players are not destroyed by Release; the holder deletes them.
        if (module_name == "audioMp3")
            delete object;
    }
    return failures == 0 ? 0 : 1;
}
