// Everything the base library offers, in one include. A host built for the Microsoft ABI sees
// less of it: locks, threads and the debug print hold or take C++ library types there, and a
// host's C++ library is its own.
#pragma once

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#if !defined(_MSC_VER)
#include "ZRBase/ZRMutex.h"
#endif
#include "ZRBase/ZRObject.h"
#if !defined(_MSC_VER)
#include "ZRBase/ZRPrintf.h"
#endif
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRString.h"
#if !defined(_MSC_VER)
#include "ZRBase/ZRThread.h"
#endif
#include "ZRBase/ZRTypes.h"
