// Symbol visibility of the base library: exported from ZRBase, imported by its users.
#pragma once

#if defined(_WIN32)
#if defined(ZRBASE_BUILD)
#define ZRBASE_API __declspec(dllexport)
#else
#define ZRBASE_API __declspec(dllimport)
#endif
#else
#define ZRBASE_API __attribute__((visibility("default")))
#endif
