#include "ZRBase/ZRObject.h"

// Out of line, so that the vtable and type information live in the library once.
CZRObject::~CZRObject() = default;
