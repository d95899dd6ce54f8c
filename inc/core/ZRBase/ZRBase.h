/// @file
/// Everything the base library offers, in one include. A host built for the Microsoft ABI sees
/// less of it: locks and threads hold C++ library types, and a host's C++ library is its own;
/// of the debug print it has the sink alone (ZRBase/ZRPrintf.h).
#pragma once

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#if !defined(_MSC_VER)
#include "ZRBase/ZRMutex.h"
#endif
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRPrintf.h"
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRString.h"
#if !defined(_MSC_VER)
#include "ZRBase/ZRThread.h"
#endif
#include "ZRBase/ZRTypes.h"
