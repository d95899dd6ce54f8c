/// @file
/// CZRObject, the root class: a signal handler is a member function of a CZRObject, and every
/// object of the base library and the module derives from it. Three views: Linux's; GCC's on
/// Windows, in which the DLLs are built; and the Microsoft C++ ABI's, as MSVC and clang-cl
/// hosts see it. They differ only in how slot 0 of a table destroys the object.
#pragma once

#include "ZRBase/ZRBaseExport.h"

#if defined(_MSC_VER)
// The Microsoft C++ ABI's view (MSVC, clang-cl, clang for *-windows-msvc): a host's own classes
// derive from this one, so it is the host's code entirely. Its virtual destructor takes slot 0
// of every table, as the module's tables have it (the GCC view below). __single_inheritance
// keeps a member function pointer of CZRObject one code address, whatever /vm option the host
// builds with: the form that ZRSignalHandler takes over (ZRSignal.h).
class __single_inheritance CZRObject;
class CZRObject {
public:
    CZRObject() {}
    virtual ~CZRObject() {}
};
#elif defined(_WIN32)
/// The root in the view of GCC and of clang for *-windows-gnu on Windows, which build the DLLs.
///
/// Windows hosts are built with Microsoft's compiler, so the module's tables are laid out as
/// that ABI lays them out, for every compiler: slot 0 is Microsoft's scalar deleting
/// destructor, then the operations in the order the interfaces fix. The Itanium ABI of GCC
/// gives a virtual destructor two slots, so here slot 0 is an operation of that meaning and the
/// destructor is not virtual; a class that is destroyed through the table fills slot 0 (the
/// module's objects do). Every other operation keeps its slot. A host's handler class derives
/// from CZRObject alone or first.
///
/// In the Microsoft ABI's view, CZRObject is the host's own class with a virtual destructor in
/// slot 0, so that `delete` of a file player calls the module's slot 0.
class ZRBASE_API CZRObject {
public:
    /// Makes the root; it holds nothing but the table.
    CZRObject() = default;
    /// Slot 0: destroys the whole object, frees it when bit 0 of `nFlags` is set, returns this;
    /// the same function as a Microsoft-ABI caller's `delete`. This root's own fills it for no
    /// class: it destroys nothing and returns null.
    /// @param nFlags Bit 0: free the object's storage too.
    /// @return This object's address (null from the root's own).
    virtual void *ZRDestroy(unsigned int nFlags);
    /// Not virtual (see above): an object is never destroyed through a CZRObject pointer, which
    /// GCC reports (-Wdelete-non-virtual-dtor).
    ~CZRObject();
};
#else
/// Root of every class of the base library and the module: signal handlers are member
/// functions of a CZRObject, and every object can be destroyed through this base.
///
/// A host's class that receives packets derives from it (alone or first among its bases, so
/// that its handlers convert to ZRSignalHandler).
class ZRBASE_API CZRObject {
public:
    /// Makes the root; it holds nothing but the table.
    CZRObject() = default;
    /// Virtual, so that an object is destroyed whole through any of its bases.
    virtual ~CZRObject();
};
#endif

/// @def ZR_OBJECT_DESTRUCTOR
/// Declares the destructor of a class derived from CZRObject: an override of the root's virtual
/// one, or in the GCC view on Windows, where the root's is not virtual, a virtual destructor of
/// the class's own, after slot 0 (the base library's classes are no interfaces: only their own
/// users call through their tables, so `delete` of one works as everywhere).
#if defined(_WIN32) && !defined(_MSC_VER)
#define ZR_OBJECT_DESTRUCTOR(Class) virtual ~Class()
#else
#define ZR_OBJECT_DESTRUCTOR(Class) ~Class() override
#endif
