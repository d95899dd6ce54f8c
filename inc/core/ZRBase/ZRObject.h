#pragma once

#include "ZRBase/ZRBaseExport.h"

// Root of every class of the base library and the module: signal handlers are member functions
// of a CZRObject, and every object can be destroyed through this base.
class ZRBASE_API CZRObject {
public:
    CZRObject() = default;
    virtual ~CZRObject();
};
