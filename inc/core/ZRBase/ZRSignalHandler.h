/// @file
/// A signal handler on Windows, where hosts built by Microsoft's compiler and the DLLs built by
/// GCC meet. A handler is a member function of the receiving object, but the two ABIs make
/// different pointers of one: GCC's is two words, the function's address (or, for a virtual
/// function, 1 plus its offset in the table) and an adjustment of the receiver's address;
/// Microsoft's, for a class of single inheritance such as CZRObject, is one code address (for a
/// virtual function that of a thunk that calls through the table, which an incrementally linked
/// host may place at an odd address). So the handler crosses the interfaces as this record,
/// laid out alike by both compilers and passed alike by both (a record of more than 8 bytes:
/// by address on x64, copied onto the stack on i686), which says which form it holds. The
/// module calls either form correctly and refuses, with ERR_INVALID_ARG, one it cannot call.
/// A host writes what every host writes: ZR_HANDLER(&CListener::OnFrame).
///
/// On Linux this header declares nothing: a handler there is the member function pointer
/// itself (ZRBase/ZRSignal.h).
#pragma once

#if defined(_WIN32)
#include <stdint.h>

#include "ZRBase/ZRObject.h"

/// A handler as this compiler makes member function pointers: what ZR_HANDLER casts to before
/// it makes the record.
typedef int (CZRObject::*ZRHandlerMember)(CZRObject *pSender, uint32_t nEvent, void *pParam1, void *pParam2);

/// A handler as it crosses the interfaces on Windows: a member function pointer of either
/// compiler's form, with the form named.
///
/// The module refuses, with `ERR_INVALID_ARG` from Attach, a record it cannot call, never
/// crashing: a null one, one whose code address is not executable memory, or one of no known
/// form. A host makes it with ZR_HANDLER and reads none of its fields.
struct ZRSignalHandler {
    /// Which compiler's member function pointer the record holds. Not small numbers, so that
    /// bytes that were never such a record (a host built against another header) are refused
    /// rather than called.
    enum : uintptr_t {
        kFormNone = 0,               ///< No handler.
        kFormItanium = 0x5A524731,   ///< "ZRG1": GCC's two words.
        kFormMicrosoft = 0x5A524D31, ///< "ZRM1": a code address.
    };

    uintptr_t nFunction = 0;     ///< The code address, or GCC's first word.
    intptr_t nAdjust = 0;        ///< GCC's adjustment of the receiver; 0 in the Microsoft form.
    uintptr_t nForm = kFormNone; ///< The form: one of the values above.

    /// No handler.
    ZRSignalHandler() = default;
    /// No handler, as `nullptr` is written.
    ZRSignalHandler(decltype(nullptr)) {}
    /// The record of `pfnMember`, in this compiler's form (none for a null pointer).
    ZRSignalHandler(ZRHandlerMember pfnMember)
    {
        if (!pfnMember)
            return;
#if defined(_MSC_VER)
        static_assert(sizeof(pfnMember) == sizeof(uintptr_t), "CZRObject's member pointers are one code address");
        nFunction = __builtin_bit_cast(uintptr_t, pfnMember);
        nForm = kFormMicrosoft;
#else
        struct Words {
            uintptr_t nPtr;
            intptr_t nAdj;
        };
        static_assert(sizeof(pfnMember) == sizeof(Words), "GCC's member pointers are two words");
        const Words words = __builtin_bit_cast(Words, pfnMember);
        nFunction = words.nPtr;
        nAdjust = words.nAdj;
        nForm = kFormItanium;
#endif
    }

    /// Whether the record holds a handler.
    explicit operator bool() const { return nFunction != 0; }
    /// The same handler in the same form: how Attach finds a pair attached twice and Detach
    /// finds the pair to detach.
    bool operator==(const ZRSignalHandler &other) const
    {
        return nFunction == other.nFunction && nAdjust == other.nAdjust && nForm == other.nForm;
    }
    /// Not the same handler: the opposite of operator==.
    bool operator!=(const ZRSignalHandler &other) const { return !(*this == other); }
};

/// Casts a handler of a class derived from CZRObject (first or alone among its bases) to the
/// signal's handler type, the record:
/// `capture->Attach(&listener, ZR_HANDLER(&CListener::OnFrame))`.
#define ZR_HANDLER(member) (ZRSignalHandler(static_cast<ZRHandlerMember>(member)))
#endif
