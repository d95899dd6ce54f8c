// Everything the base library offers, in one include.
#pragma once

#include "ZRBase/Packet.h"
#include "ZRBase/ZRCodec.h"
#include "ZRBase/ZRMutex.h"
#include "ZRBase/ZRObject.h"
#include "ZRBase/ZRPrintf.h"
#include "ZRBase/ZRSignal.h"
#include "ZRBase/ZRString.h"
#include "ZRBase/ZRThread.h"
#include "ZRBase/ZRTypes.h"
