// Everything the base library offers, in one include.
#pragma once

#include "Packet.h"
#include "ZRCodec.h"
#include "ZRMutex.h"
#include "ZRObject.h"
#include "ZRPrintf.h"
#include "ZRSignal.h"
#include "ZRString.h"
#include "ZRThread.h"
#include "ZRTypes.h"
