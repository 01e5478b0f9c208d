/*
 * Exports library symbols while ONTOBASE_BUILDING is defined on Windows, otherwise imports them.
 */
#pragma once

#if defined(_WIN32)
#if defined(ONTOBASE_BUILDING)
#define ONTOBASE_EXPORT __declspec(dllexport)
#else
#define ONTOBASE_EXPORT __declspec(dllimport)
#endif
#else
#define ONTOBASE_EXPORT __attribute__((visibility("default")))
#endif
