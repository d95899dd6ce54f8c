// The module's objects in the interfaces' tables, which on Windows are laid out as Microsoft's
// C++ ABI lays them out (see ZRAudio/IZRAudio.h): what an implementation class adds there, and
// how it takes the file player's path. Apart from ZRAudioSystem.h, the one other place where the
// module's code differs by system; it brings no system header with it.
#pragma once

#include "ZRBase/ZRString.h"

// Slot 0 of each of the module's objects (ZRBase/ZRObject.h): on Windows it destroys the object
// as its own `delete` does, freeing it when bit 0 of `nFlags` is set, for a host whose `delete`
// goes there; elsewhere the destructor is virtual and takes that part.
#if defined(_WIN32)
#define ZR_TABLE_DESTRUCTOR(Class)                                                             \
    void *ZRDestroy(unsigned int nFlags) override                                              \
    {                                                                                          \
        if (nFlags & 1u)                                                                       \
            delete this;                                                                       \
        else                                                                                   \
            this->~Class();                                                                    \
        return this;                                                                           \
    }
#else
#define ZR_TABLE_DESTRUCTOR(Class)
#endif

// The file player's path as the interface passes it: by reference on Windows, where the two
// ABIs pass a class with a destructor by value differently; by value elsewhere.
#if defined(_WIN32)
typedef const CZRString &ZRPathArgument;
#else
typedef CZRString ZRPathArgument;
#endif
