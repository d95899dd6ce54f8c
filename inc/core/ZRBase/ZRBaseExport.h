/// @file
/// Symbol visibility of the base library: exported from ZRBase, imported by its users.
#pragma once

/// @def ZRBASE_API
/// Marks what the base library exports: its classes and C functions. Exported when the library
/// itself is built (`ZRBASE_BUILD`), imported by every other user; on Linux the library shows
/// only what carries it.
#if defined(_WIN32)
#if defined(ZRBASE_BUILD)
#define ZRBASE_API __declspec(dllexport)
#else
#define ZRBASE_API __declspec(dllimport)
#endif
#else
#define ZRBASE_API __attribute__((visibility("default")))
#endif
