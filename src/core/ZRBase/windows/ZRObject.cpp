// CZRObject's slot 0 in the GCC view on Windows (ZRBase/ZRObject.h).
#include "ZRBase/ZRObject.h"

// A class that is destroyed through the table fills the slot with its own; reached here, the
// object is of a class that never meant to be, and destroying only this root's part of it
// would leave the rest half torn down. So nothing happens, and null says so.
void *CZRObject::ZRDestroy(unsigned int /*nFlags*/) { return nullptr; }
